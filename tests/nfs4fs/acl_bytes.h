// The file system's own view of the ACL attributes' bytes, as a server
// would have it: whether a value is one it stores, and the trivial ACL that
// a new object gets for its mode. The numeric "system.nfs4_acl_xdr" form is
// checked here byte by byte, independently of the tool's codec; the
// string-who forms of the Linux NFS client are read with the tool's codec
// and their principals checked here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nfs4fs {

// The encodings an ACL attribute of the mount can hold.
enum class AclEncoding {
  kXdr,     // "system.nfs4_acl_xdr": numeric ids
  kAcl40,   // "system.nfs4_acl": fattr4_acl, every type of entry
  kDacl41,  // "system.nfs4_dacl": nfsacl41 of allow and deny entries
  kSacl41,  // "system.nfs4_sacl": nfsacl41 of audit and alarm entries
};

// 8 + 20 * n bytes, count word n, special 0 or 1, special who 1 to 3, type
// at most 3.
bool is_well_formed_acl(std::span<const uint8_t> bytes);

// What a server takes for a string-who attribute: a value that decodes
// exactly, entries of the types the attribute holds, and principals it can
// parse (is_parsable_who). Not for kXdr.
bool is_acceptable_client_value(AclEncoding encoding, std::span<const uint8_t> bytes);

// OWNER@, GROUP@, EVERYONE@ and the other special names, "name@domain"
// (something on both sides of the last "@"), or a decimal id.
bool is_parsable_who(std::string_view who);

// owner@, group@ and everyone@ allow entries carrying the mode's read, write
// and execute bits on top of what every principal may always do, in the
// given encoding; for kSacl41 the empty list, with a flag word of 0.
std::vector<uint8_t> trivial_acl_for_mode(mode_t mode, AclEncoding encoding = AclEncoding::kXdr);

}  // namespace nfs4fs
