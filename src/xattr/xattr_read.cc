#include "xattr/xattr_read.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "xattr/acl_nfs4_xattr_pack.h"
#include "xattr/xattr_access.h"

namespace {

// An attribute that grows between every length query and read is not
// chased for ever.
constexpr int kReadAttempts = 8;

// The attribute's bytes, or false with errno.
bool read_attribute(const char* path, std::vector<uint8_t>* bytes) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const ssize_t length = getxattr(path, NFS4_ACL_XATTR, nullptr, 0);
    if (length < 0) return false;
    bytes->resize(static_cast<size_t>(length));
    // A read of size 0 would be another length query: an empty value is
    // simply empty.
    if (length == 0) return true;
    const ssize_t read = getxattr(path, NFS4_ACL_XATTR, bytes->data(), bytes->size());
    if (read >= 0) {
      bytes->resize(static_cast<size_t>(read));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew, ask for the length again
  }
  return false;
}

AclRead failure(AclReadStep step, int error) { return {nullptr, step, error}; }

}  // namespace

AclRead acl_nfs4_read_path(const char* path) {
  if (path == nullptr) return failure(AclReadStep::read, EINVAL);
  std::vector<uint8_t> bytes;
  try {
    if (!read_attribute(path, &bytes)) return failure(AclReadStep::read, errno);
  } catch (const std::bad_alloc&) {
    return failure(AclReadStep::read, ENOMEM);
  }
  struct stat st {};
  if (stat(path, &st) != 0) return failure(AclReadStep::stat, errno);
  // The decoder is never handed a size it would print a message about.
  if (const int error = acl_nfs4_xattr_size_error(bytes.size()); error != 0) {
    return failure(AclReadStep::decode, error);
  }
  const int is_directory = acl_nfs4_mode_is_directory(st.st_mode);
  AclPtr acl(acl_nfs4_xattr_unpack(std::span<const uint8_t>(bytes), is_directory));
  if (!acl) return failure(AclReadStep::decode, errno);
  return {std::move(acl), AclReadStep::read, 0, st};
}
