/*
 * Connects ACL records with the bytes a store holds for an object, and words the warnings when
 * that fails. Loading runs from the store's read through the decoder for the encoding the store
 * names; storing checks the ACL, encodes it and writes only if the bytes changed. The bytes got by
 * a read are meant to be handed back as held, which serves both the encoder and the comparison.
 * Callers decide by errno, so it is kept across the warnings.
 */
#include "xattr/acl_store.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/errno_keeper.h"
#include "common/escape.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/acl_attribute.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

class SystemAclStore final : public AclStore {
 public:
  bool read(AclObject object, std::vector<uint8_t>* bytes) override {
    // The encoding found by the read is dropped; callers ask encoding() for it separately.
    AclEncoding ignored = AclEncoding::xdr;
    return acl_attribute_read(object, bytes, 1, &ignored);
  }
  int write(AclObject object, std::span<const uint8_t> bytes) override {
    return write_changes(object, bytes, nullptr);
  }
  AclEncoding encoding(AclObject object) override { return acl_attribute_of(object); }
  int write_changes(AclObject object, std::span<const uint8_t> bytes, const std::vector<uint8_t>* held) override {
    return acl_attribute_write(encoding(object), object, bytes, held);
  }
};

// "NAME: REASON" before a warning that names neither.
void name_the_object(const char* name, const char* reason) {
  if (name) warn_msg("%s: %s", escape_control_characters(name).c_str(), reason);
}

}  // namespace

AclStore& system_acl_store() {
  // Constructed on first use. The object has no data members, so sharing one instance shares no
  // state.
  static SystemAclStore store;
  return store;
}

bool acl_store_wants_held(AclStore& store, AclObject object) { return store.encoding(object) == AclEncoding::nfs41; }

bool acl_read_stored(AclStore& store, AclObject object, std::vector<uint8_t>* bytes, const char* name) {
  const auto read = [&] {
    if (store.read(object, bytes)) return true;
    // A file without an ACL is an answer, not a failure.
    if (errno != ENODATA) {
      // acl_read_to_act looks at errno after this returns, so printing must not change it.
      ErrnoKeeper keep;
      const bool unreachable = errno == ACL_OBJECT_UNREACHABLE;
      name_the_object(name, unreachable ? "/proc/self/fd is not available" : std::strerror(errno));
      warn_msg(unreachable ? "Failed to get NFSv4 ACL: /proc/self/fd is not available" : "Failed to get NFSv4 ACL");
    }
    return false;
  };
  const auto report_no_memory = [name] {
    name_the_object(name, std::strerror(ENOMEM));
    warn_msg("Failed to allocate memory");
    return false;
  };
  return or_enomem_with(report_no_memory, read);
}

nfs4_acl* acl_decode_stored(std::span<const uint8_t> bytes, int is_directory, AclEncoding encoding, const char* name) {
  nfs4_acl* acl = acl_encoding_decode(encoding, bytes, is_directory, false);
  if (acl == nullptr) {
    ErrnoKeeper keep;
    if (name) {
      warn_msg("%s: stored ACL cannot be read: %s", escape_control_characters(name).c_str(),
               acl_refusal_reason(errno));
    }
    warn_msg("acl_nfs4_xattr_load() failed");
  }
  return acl;
}

bool acl_read_to_act(AclStore& store, AclObject object, std::vector<uint8_t>* bytes, const char* name) {
  if (acl_read_stored(store, object, bytes, name)) return true;
  // No ACL is an answer to the read, but nothing to act on.
  if (errno == ENODATA) {
    const ErrnoKeeper keep;
    name_the_object(name, "no ACL is stored");
  }
  return false;
}

nfs4_acl* acl_load(AclStore& store, AclObject object, int is_directory, std::vector<uint8_t>* stored,
                   const char* name) {
  std::vector<uint8_t> own;
  // The decoder gets only a view of these bytes, so the local buffer has to live until decoding is
  // done.
  std::vector<uint8_t>& bytes = stored ? *stored : own;
  if (!acl_read_to_act(store, object, &bytes, name)) return nullptr;
  return acl_decode_stored(bytes, is_directory, store.encoding(object), name);
}

const char* acl_refusal_reason(int error) {
  // The system's own text for E2BIG speaks of an argument list, which would mislead here.
  if (error == E2BIG) return "an ACL holds at most 128 entries";
  return std::strerror(error);
}

const char* acl_unstorable_reason(const nfs4_acl* acl) {
  // Asking for the reason leaves the caller's errno as it was.
  const ErrnoKeeper keep;
  if (acl_nfs4_is_storable(acl)) return nullptr;
  if (errno == E2BIG) return acl_refusal_reason(E2BIG);
  // With E2BIG dealt with, the entry count alone separates the two remaining reasons. A new kind
  // of refusal in acl_nfs4_is_storable needs a branch of its own, or it would be reported as
  // inheritance flags.
  if (acl->naces == 0) return "an ACL without entries cannot be stored";
  return "a file's ACL cannot hold inheritance flags";
}

int acl_encode_for_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
                         std::vector<uint8_t>* encoded) {
  if (!acl_nfs4_is_storable(acl)) return -1;
  // Without held bytes the encoder is given an empty span.
  const std::span<const uint8_t> prior = held ? std::span<const uint8_t>(*held) : std::span<const uint8_t>();
  const ssize_t length = acl_encoding_encode(store.encoding(object), acl, prior, encoded);
  if (length < 0) return -1;
  encoded->resize(static_cast<size_t>(length));
  return 0;
}

std::string acl_store_refusal(AclStore& store, const nfs4_acl* acl, AclObject object) {
  // The general check goes first, so the encoding is only asked about an ACL that passes it.
  if (const char* unstorable = acl_unstorable_reason(acl)) return unstorable;
  return or_enomem(std::string(), [&] { return acl_encoding_refusal(store.encoding(object), acl); });
}

int acl_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
              bool* written) {
  *written = false;
  std::vector<uint8_t> encoded;
  if (acl_encode_for_store(store, acl, object, held, &encoded) != 0) return -1;
  // What is already stored is not written again: a write costs a round trip
  // and changes the object's ctime.
  if (held && encoded == *held) return 0;
  // Without held bytes there is nothing to compare, so the write is always made. *written becomes
  // true only after the write has succeeded.
  if (store.write_changes(object, encoded, held) != 0) return -1;
  *written = true;
  return 0;
}
