/*
 * Loads and stores an NFSv4 ACL kept in a file's extended attribute, named by path or by
 * descriptor. The path forms open the path, hand the new descriptor to the object functions and
 * close it again; the descriptor forms pass on the caller's own, which stays open. Two further
 * functions split loading into fetching raw bytes and decoding them. Errno is guarded around
 * warnings and close(), so the failing step's value reaches the caller.
 */
#include "xattr/xattr_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "common/errno_keeper.h"
#include "common/escape.h"
#include "common/messages.h"
#include "xattr/acl_nfs4_xattr_pack.h"
#include "xattr/object_acl.h"

namespace {

// The path form's object: the path opened once, links followed; the read's
// warning when even that fails, as a failed read of the path would give.
int open_for_load(const char* path) {
  const int fd = acl_object_open(AT_FDCWD, path, true);
  if (fd < 0) {
    ErrnoKeeper keep;
    warn_msg("Failed to get NFSv4 ACL");
  }
  return fd;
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
      warn_msg("%s: stat() failed", escape_control_characters(path).c_str());
      return nullptr;
    }
  } else if (fstat(fd, &st) != 0) {
    ErrnoKeeper keep;
    warn_msg("fstat() failed");
    return nullptr;
  }
  // The decoder needs the type because inheritance flags are valid in a directory's ACL and
  // refused in a file's.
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
  const int fd = open_for_load(path);
  if (fd < 0) return nullptr;
  nfs4_acl* acl = acl_nfs4_load_object({fd, true}, -1, path);
  // Declared after the load and before close(), so that a failed load's errno outlives the close.
  ErrnoKeeper keep;
  close(fd);
  return acl;
}

nfs4_acl* acl_nfs4_load_fd(int fd) {
  // Written before the descriptor is checked, so a call with -1 prints this line too.
  print_error("namespace: %s\n", NFS4_ACL_XATTR);
  if (fd == -1) {
    errno = EINVAL;
    return nullptr;
  }
  return acl_nfs4_load_object(acl_object_of_fd(fd), -1, nullptr);
}

int acl_nfs4_store_path(const nfs4_acl* acl, const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Opened directly and not with open_for_load(), whose warning would break the rule that stores
  // print nothing.
  const int fd = acl_object_open(AT_FDCWD, path, true);
  if (fd < 0) return -1;
  const int result = acl_nfs4_store_object(acl, {fd, true});
  ErrnoKeeper keep;
  close(fd);
  return result;
}

int acl_nfs4_store_fd(const nfs4_acl* acl, int fd) { return acl_nfs4_store_object(acl, acl_object_of_fd(fd)); }
