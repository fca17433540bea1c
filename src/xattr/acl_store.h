// Where the ACL of a held object is read from and written to: the attribute
// calls behind a small interface, so that the actions can be run on a fake.
// acl_load and acl_store do the decoding, encoding and warnings around any
// store; the store itself moves bytes, held bytes in the encoding it names
// for the object (xattr/acl_encoding.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "xattr/acl_encoding.h"
#include "xattr/object_acl.h"

class AclStore {
 public:
  virtual ~AclStore() = default;
  // The object's stored bytes into *bytes: true, or false with errno
  // (ENODATA for an object without an ACL).
  virtual bool read(AclObject object, std::vector<uint8_t>* bytes) = 0;
  // Replaces the object's stored bytes: 0, or -1 with errno.
  virtual int write(AclObject object, std::span<const uint8_t> bytes) = 0;
  // The encoding of the object's bytes.
  virtual AclEncoding encoding(AclObject /*object*/) { return AclEncoding::xdr; }
  // Replaces the stored bytes that differ from held (what read gave, when
  // given): 0, or -1 with errno.
  virtual int write_changes(AclObject object, std::span<const uint8_t> bytes, const std::vector<uint8_t>* /*held*/) {
    return write(object, bytes);
  }
};

// The attribute of the object's file system (xattr/acl_attribute.h)
// through the calls of xattr/object_acl.h.
AclStore& system_acl_store();

// Whether a store on the object needs the bytes it holds even when the new
// ACL replaces the whole of it: true for the NFSv4.1 pair, whose sacl keeps a
// flag word of its own and whose second write, when it fails, is undone
// from what was read.
bool acl_store_wants_held(AclStore& store, AclObject object);

// The read and the decoding of acl_load, one by one: true, or false after
// the read's warning; a new record, or NULL after the decoder's. With a
// name, each warning is preceded by "NAME: REASON" (the name escaped).
bool acl_read_stored(AclStore& store, AclObject object, std::vector<uint8_t>* bytes, const char* name = nullptr);
nfs4_acl* acl_decode_stored(std::span<const uint8_t> bytes, int is_directory, AclEncoding encoding = AclEncoding::xdr,
                            const char* name = nullptr);

// acl_read_stored for an action that needs what is stored: an object without
// an ACL (ENODATA) is said too ("NAME: no ACL is stored"), when name is given.
bool acl_read_to_act(AclStore& store, AclObject object, std::vector<uint8_t>* bytes, const char* name);

// The object's ACL decoded for an object of the given kind (0 or 1), a new
// record owned by the caller, with the bytes it came from in *stored when
// given; NULL after the warnings of acl_nfs4_load_object ("Failed to get
// NFSv4 ACL" for a failed read other than ENODATA, the decoder's), each
// after a "NAME: REASON" line when name is given, and for ENODATA that line
// alone ("NAME: no ACL is stored"); errno kept.
nfs4_acl* acl_load(AclStore& store, AclObject object, int is_directory, std::vector<uint8_t>* stored,
                   const char* name = nullptr);

// Why an ACL was refused, for a message: the words for E2BIG ("an ACL holds
// at most 128 entries"), else strerror(error). A static string.
const char* acl_refusal_reason(int error);

// What acl_nfs4_is_storable refuses acl for, in words, or NULL when it may
// be stored.
const char* acl_unstorable_reason(const nfs4_acl* acl);

// Why acl cannot be stored on the object, as a message's tail, or "": what
// acl_nfs4_is_storable refuses, then what the store's attribute cannot hold
// ("entry 2 (user:bob@other.example) cannot be stored in
// system.nfs4_acl_xdr, which holds only ids").
std::string acl_store_refusal(AclStore& store, const nfs4_acl* acl, AclObject object);

// acl's bytes as they would be stored on the object, given the bytes it
// holds (when read): 0, or -1 with errno as acl_store.
int acl_encode_for_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
                         std::vector<uint8_t>* encoded);

// Stores acl on the object unless its encoding equals *held (when given):
// 0 with *written telling whether a write was made, or -1 with errno and no
// message (EINVAL or E2BIG for what acl_nfs4_is_storable refuses, EINVAL
// for what the encoding cannot hold, ENOMEM, the write's errno).
int acl_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
              bool* written);
