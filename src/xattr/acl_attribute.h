// Which attribute holds the ACL on an object's file system, found once per
// device and remembered for the process: "system.nfs4_acl_xdr" where the
// file system supports it; where that gives EOPNOTSUPP, "system.nfs4_dacl"
// with "system.nfs4_sacl"; otherwise "system.nfs4_acl". The first object of
// a device is read in that order until one is supported, so the search costs
// only the failed requests of that object. --xattr (acl_attribute_force) or
// the environment setting RAVLEN_ACL_XATTR names one instead. Safe to call
// from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "xattr/acl_encoding.h"
#include "xattr/object_acl.h"

inline constexpr char ACL_XATTR_ENV[] = "RAVLEN_ACL_XATTR";

// Forces the attribute for the rest of the process (nullopt: back to the
// environment setting, then the search).
void acl_attribute_force(std::optional<AclEncoding> encoding);

// The forced attribute: acl_attribute_force's, else RAVLEN_ACL_XATTR's
// (an unknown name there is reported once and ignored), else nullopt.
std::optional<AclEncoding> acl_attribute_forced();

// Forgets what was found per device, for a test that mounts anew.
void acl_attribute_forget();

// The held bytes of the object (xattr/acl_encoding.h) into *held, read as
// acl_object_read_named reads (length_queries as there), from the
// attribute of its file system, which *encoding receives (on failure too).
// True, or false with errno (ENODATA: no ACL; EOPNOTSUPP: no attribute of
// the three).
bool acl_attribute_read(AclObject object, std::vector<uint8_t>* held, int length_queries, AclEncoding* encoding);

// The encoding of the object's file system, found with length queries when
// no object of it was read yet.
AclEncoding acl_attribute_of(AclObject object);

// Stores held bytes in the encoding's attributes: only the NFSv4.1
// attribute whose bytes differ from prior (when given) is written, and an
// empty sacl is not made where none was. When the sacl's write fails after
// the dacl's, the dacl is put back as prior holds it (without prior, as
// after -s, it keeps the new one). 0, or -1 with the failed write's errno.
int acl_attribute_write(AclEncoding encoding, AclObject object, std::span<const uint8_t> held,
                        const std::vector<uint8_t>* prior);
