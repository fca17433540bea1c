#include "xattr/xattr_access.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <new>
#include <vector>

#include "common/messages.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

// Keeps the errno of the failing step across the warning printed about it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

// Only what the loader can read back may be stored: one to 128 entries, and
// inheritance flags only in a directory's ACL. errno says why not.
bool is_storable(const nfs4_acl* acl) {
  if (acl == nullptr) {
    errno = EINVAL;
    return false;
  }
  uint32_t count = 0;
  bool inherits = false;
  for (const nfs4_ace& ace : aces(acl)) {
    ++count;
    inherits = inherits || (ace.flags & ACE4_INHERITANCE_FLAGS) != 0;
  }
  if (count == 0) {
    errno = EINVAL;
    return false;
  }
  if (count > ACL_XATTR_MAX_ACES) {
    errno = E2BIG;
    return false;
  }
  if (inherits && !acl->is_directory) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// Length query, read, decode; path when given, else fd.
nfs4_acl* load(const char* path, int fd) {
  ssize_t length = acl_nfs4_xattr_get(path, fd, nullptr, 0);
  if (length < 0) return nullptr;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    warn_msg("Failed to allocate memory");
    errno = ENOMEM;
    return nullptr;
  }
  // A second call with size 0 would be another length query, not a read:
  // an empty attribute goes to the decoder as it is.
  if (length > 0) {
    length = acl_nfs4_xattr_get(path, fd, bytes.data(), bytes.size());
    if (length < 0) return nullptr;
  }
  return acl_nfs4_xattr_load(path, fd, std::span<const uint8_t>(bytes.data(), static_cast<size_t>(length)));
}

// Encodes and replaces; path when given, else fd.
int store(const nfs4_acl* acl, const char* path, int fd) {
  if (!is_storable(acl)) return -1;
  std::vector<uint8_t> buffer;
  ssize_t length = acl_nfs4_xattr_pack(acl, &buffer);
  if (length < 0) return -1;
  if (length < static_cast<ssize_t>(ACL_XATTR_MIN_SIZE)) {
    errno = EINVAL;
    return -1;
  }
  size_t size = static_cast<size_t>(length);
  if (path != nullptr) return setxattr(path, NFS4_ACL_XATTR, buffer.data(), size, XATTR_REPLACE);
  return fsetxattr(fd, NFS4_ACL_XATTR, buffer.data(), size, XATTR_REPLACE);
}

}  // namespace

ssize_t acl_nfs4_xattr_get(const char* path, int fd, void* buffer, size_t size) {
  ssize_t result;
  if (path != nullptr) {
    result = getxattr(path, NFS4_ACL_XATTR, buffer, size);
  } else if (fd == -1) {
    errno = EINVAL;
    return -1;
  } else {
    result = fgetxattr(fd, NFS4_ACL_XATTR, buffer, size);
  }
  // A file without an ACL is an answer, not a failure.
  if (result < 0 && errno != ENODATA) {
    ErrnoKeeper keep;
    warn_msg("Failed to get NFSv4 ACL");
  }
  return result;
}

nfs4_acl* acl_nfs4_xattr_load(const char* path, int fd, std::span<const uint8_t> bytes) {
  struct stat st {};
  if (path != nullptr) {
    if (stat(path, &st) != 0) {
      ErrnoKeeper keep;
      warn_msg("%s: stat() failed", path);
      return nullptr;
    }
  } else if (fstat(fd, &st) != 0) {
    ErrnoKeeper keep;
    warn_msg("fstat() failed");
    return nullptr;
  }
  const int is_directory = acl_nfs4_mode_is_directory(st.st_mode);
  nfs4_acl* acl = acl_nfs4_xattr_unpack(bytes, is_directory);
  if (acl == nullptr) {
    ErrnoKeeper keep;
    warn_msg("acl_nfs4_xattr_load() failed");
  }
  return acl;
}

nfs4_acl* acl_nfs4_load_path(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return load(path, -1);
}

nfs4_acl* acl_nfs4_load_fd(int fd) {
  print_error("namespace: %s\n", NFS4_ACL_XATTR);
  return load(nullptr, fd);
}

int acl_nfs4_store_path(const nfs4_acl* acl, const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return store(acl, path, -1);
}

int acl_nfs4_store_fd(const nfs4_acl* acl, int fd) { return store(acl, nullptr, fd); }

bool acl_nfs4_is_storable(const nfs4_acl* acl) { return is_storable(acl); }
