#include "xattr/acl_store.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/errno_keeper.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

class SystemAclStore final : public AclStore {
 public:
  bool read(AclObject object, std::vector<uint8_t>* bytes) override {
    return acl_object_read_bytes(object, bytes, 1);
  }
  int write(AclObject object, std::span<const uint8_t> bytes) override {
    return acl_object_setxattr(object, bytes.data(), bytes.size(), XATTR_REPLACE);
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

nfs4_acl* acl_decode_stored(std::span<const uint8_t> bytes, int is_directory) {
  nfs4_acl* acl = acl_nfs4_xattr_unpack(bytes, is_directory);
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
  return acl_decode_stored(bytes, is_directory);
}

int acl_store(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held,
              bool* written) {
  *written = false;
  if (!acl_nfs4_is_storable(acl)) return -1;
  std::vector<uint8_t> buffer;
  const ssize_t length = acl_nfs4_xattr_pack(acl, &buffer);
  if (length < 0) return -1;
  if (length < static_cast<ssize_t>(ACL_XATTR_MIN_SIZE)) {
    errno = EINVAL;
    return -1;
  }
  const std::span<const uint8_t> encoded(buffer.data(), static_cast<size_t>(length));
  // What is already stored is not written again: a write costs a round trip
  // and changes the object's ctime.
  if (held && std::ranges::equal(encoded, *held)) return 0;
  if (store.write(object, encoded) != 0) return -1;
  *written = true;
  return 0;
}
