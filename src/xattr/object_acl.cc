#include "xattr/object_acl.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "common/errno_keeper.h"
#include "common/escape.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/acl_nfs4_xattr_pack.h"
#include "xattr/acl_store.h"
#include "xattr/xattr_access.h"

namespace {

// "/proc/self/fd/N": room for any descriptor number.
using ProcPath = std::array<char, 32>;

ProcPath proc_path_of(int fd) {
  ProcPath path{};
  std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
  return path;
}

// A /proc path that fails with ENOENT may mean that /proc is missing or
// hidden; the descriptor itself is open, so a real /proc would have its
// entry.
int unreachable_or(int error) {
  if (error != ENOENT) return error;
  struct statfs fs {};
  const bool is_proc = statfs("/proc/self/fd", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  return is_proc ? error : ACL_OBJECT_UNREACHABLE;
}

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

// The type for the decoder: the caller's, or the object's own.
int directory_flag(AclObject object, int is_directory, const char* name) {
  if (is_directory >= 0) return is_directory;
  struct stat st {};
  if (acl_object_status(object.fd, &st) != 0) {
    ErrnoKeeper keep;
    if (name != nullptr) {
      warn_msg("%s: stat() failed", escape_control_characters(name).c_str());
    } else {
      warn_msg("fstat() failed");
    }
    return -1;
  }
  return acl_nfs4_mode_is_directory(st.st_mode);
}

}  // namespace

int acl_object_status(int fd, struct stat* st) {
  struct statx status {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kWanted, &status) != 0) {
    // A kernel or file system without statx: the plain status.
    if (errno == ENOSYS) return fstat(fd, st);
    return -1;
  }
  *st = {};
  st->st_mode = status.stx_mode;
  st->st_uid = status.stx_uid;
  st->st_gid = status.stx_gid;
  st->st_ino = status.stx_ino;
  st->st_dev = makedev(status.stx_dev_major, status.stx_dev_minor);
  return 0;
}

AclObject acl_object_of_fd(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return {fd, flags != -1 && (flags & O_PATH) != 0};
}

int acl_object_open(int dirfd, const char* name, bool follow) {
  return openat(dirfd, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

int acl_object_open_directory(int held) {
  const ProcPath path = proc_path_of(held);
  const int fd = open(path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) errno = unreachable_or(errno);
  return fd;
}

ssize_t acl_object_getxattr_named(AclObject object, const char* name, void* buffer, size_t size) {
  if (!object.o_path) return fgetxattr(object.fd, name, buffer, size);
  const ProcPath path = proc_path_of(object.fd);
  const ssize_t result = getxattr(path.data(), name, buffer, size);
  if (result < 0) errno = unreachable_or(errno);
  return result;
}

int acl_object_setxattr_named(AclObject object, const char* name, const void* bytes, size_t size, int flags) {
  if (!object.o_path) return fsetxattr(object.fd, name, bytes, size, flags);
  const ProcPath path = proc_path_of(object.fd);
  const int result = setxattr(path.data(), name, bytes, size, flags);
  if (result < 0) errno = unreachable_or(errno);
  return result;
}

ssize_t acl_object_getxattr(AclObject object, void* buffer, size_t size) {
  return acl_object_getxattr_named(object, NFS4_ACL_XATTR, buffer, size);
}

int acl_object_setxattr(AclObject object, const void* bytes, size_t size, int flags) {
  return acl_object_setxattr_named(object, NFS4_ACL_XATTR, bytes, size, flags);
}

bool acl_object_read_bytes(AclObject object, std::vector<uint8_t>* bytes, int length_queries) {
  return acl_object_read_named(object, NFS4_ACL_XATTR, bytes, length_queries);
}

bool acl_object_read_named(AclObject object, const char* name, std::vector<uint8_t>* bytes, int length_queries) {
  // Most values fit the largest ACL there is: one request, no length query.
  bytes->resize(ACL_XATTR_MAX_SIZE);
  ssize_t read = acl_object_getxattr_named(object, name, bytes->data(), bytes->size());
  for (int query = 0; read < 0 && errno == ERANGE && query < length_queries; ++query) {
    // Larger than any ACL: its length, then all of it, so that the decoder
    // sees the size it refuses.
    const ssize_t length = acl_object_getxattr_named(object, name, nullptr, 0);
    if (length < 0) return false;
    bytes->resize(static_cast<size_t>(length));
    // A read of size 0 would be another length query: an empty value is
    // simply empty.
    if (length == 0) return true;
    read = acl_object_getxattr_named(object, name, bytes->data(), bytes->size());
  }
  if (read < 0) return false;
  bytes->resize(static_cast<size_t>(read));
  return true;
}

nfs4_acl* acl_nfs4_load_object(AclObject object, int is_directory, const char* name) {
  std::vector<uint8_t> bytes;
  AclStore& store = system_acl_store();
  if (!acl_read_stored(store, object, &bytes)) return nullptr;
  // The type only after a read that succeeded: a failed read says so alone.
  const int directory = directory_flag(object, is_directory, name);
  if (directory < 0) return nullptr;
  return acl_decode_stored(bytes, directory, store.encoding(object));
}

int acl_nfs4_store_object(const nfs4_acl* acl, AclObject object) {
  bool written = false;
  return acl_store(system_acl_store(), acl, object, nullptr, &written);
}

bool acl_nfs4_is_storable(const nfs4_acl* acl) { return is_storable(acl); }
