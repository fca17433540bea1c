#include "xattr/acl_store.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/errno_keeper.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/acl_attribute.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

class SystemAclStore final : public AclStore {
 public:
  bool read(AclObject object, std::vector<uint8_t>* bytes) override {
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

}  // namespace

AclStore& system_acl_store() {
  static SystemAclStore store;
  return store;
}

bool acl_read_stored(AclStore& store, AclObject object, std::vector<uint8_t>* bytes) {
  const auto read = [&] {
    if (store.read(object, bytes)) return true;
    // A file without an ACL is an answer, not a failure.
    if (errno != ENODATA) {
      ErrnoKeeper keep;
      warn_msg(errno == ACL_OBJECT_UNREACHABLE ? "Failed to get NFSv4 ACL: /proc/self/fd is not available"
                                               : "Failed to get NFSv4 ACL");
    }
    return false;
  };
  const auto report_no_memory = [] {
    warn_msg("Failed to allocate memory");
    return false;
  };
  return or_enomem_with(report_no_memory, read);
}

nfs4_acl* acl_decode_stored(std::span<const uint8_t> bytes, int is_directory, AclEncoding encoding) {
  nfs4_acl* acl = acl_encoding_decode(encoding, bytes, is_directory, false);
  if (acl == nullptr) {
    ErrnoKeeper keep;
    warn_msg("acl_nfs4_xattr_load() failed");
  }
  return acl;
}

nfs4_acl* acl_load(AclStore& store, AclObject object, int is_directory, std::vector<uint8_t>* stored) {
  std::vector<uint8_t> own;
  std::vector<uint8_t>& bytes = stored ? *stored : own;
  if (!acl_read_stored(store, object, &bytes)) return nullptr;
  return acl_decode_stored(bytes, is_directory, store.encoding(object));
}

std::string acl_store_refusal(AclStore& store, const nfs4_acl* acl, AclObject object) {
  return or_enomem(std::string(), [&] { return acl_encoding_refusal(store.encoding(object), acl); });
}

int acl_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
              bool* written) {
  *written = false;
  if (!acl_nfs4_is_storable(acl)) return -1;
  std::vector<uint8_t> buffer;
  const std::span<const uint8_t> prior = held ? std::span<const uint8_t>(*held) : std::span<const uint8_t>();
  const ssize_t length = acl_encoding_encode(store.encoding(object), acl, prior, &buffer);
  if (length < 0) return -1;
  const std::span<const uint8_t> encoded(buffer.data(), static_cast<size_t>(length));
  // What is already stored is not written again: a write costs a round trip
  // and changes the object's ctime.
  if (held && std::ranges::equal(encoded, *held)) return 0;
  if (store.write_changes(object, encoded, held) != 0) return -1;
  *written = true;
  return 0;
}
