// Names, attributes and data of the backing directory, passed through. Every
// new object is owned by the process that made it, as on a server.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filesystem.h"
#include "request_gate.h"

namespace nfs4fs {
namespace {

// Timeouts of 0: the kernel asks again every time, so a test that changes
// the backing store sees the change at once.
constexpr double kNoCaching = 0.0;

// State of one open directory, kept across the readdir calls on it. op_opendir allocates it and
// op_releasedir deletes it, which also closes the stream.
struct DirHandle {
  DIR* dir = nullptr;
  // Position the next request is expected to ask for: the d_off of the last entry handed out. A
  // request for another offset makes op_readdir seek.
  off_t offset = 0;
  // Points into memory owned by dir, so it stays valid only until the next readdir on that stream.
  // op_readdir reads a new entry only while this is null.
  struct dirent* pending = nullptr;  // read but not yet handed to the kernel
  unsigned names_given = 0;          // entries other than "." and ".." handed out
  ~DirHandle() {
    if (dir != nullptr) closedir(dir);
  }
};

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Only for directories: op_opendir stores a pointer in fh, whereas op_open and op_create store a
// file descriptor there. The pointer is valid until op_releasedir.
DirHandle* dir_handle(fuse_file_info* fi) { return reinterpret_cast<DirHandle*>(static_cast<uintptr_t>(fi->fh)); }

// The result may hold an error instead of a descriptor, so callers test it, mostly with usable(),
// before calling get().
NodeFd fd_of(fuse_req_t req, fuse_ino_t id) { return filesystem_of(req).inodes.open(inode_of(req, id)); }

// Replies with the errno of a descriptor that could not be had; false then.
bool usable(fuse_req_t req, const NodeFd& fd) {
  // After false the request has been answered, and the caller must return without a second reply.
  if (fd) return true;
  fuse_reply_err(req, fd.error());
  return false;
}

// The empty path with AT_EMPTY_PATH stats the descriptor itself, which also works for O_PATH
// descriptors and for one that refers to a symlink.
int stat_fd(int fd, struct stat* st) { return fstatat(fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW); }

// Looks name up below parent and fills the kernel's entry; 0 or an errno.
int make_entry(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_entry_param* entry) {
  *entry = fuse_entry_param{};
  NodeFd parent_fd = fd_of(req, parent);
  if (!parent_fd) return parent_fd.error();
  // O_PATH needs no read permission on the object and does not really open it, so a FIFO or device
  // causes no side effects. With O_NOFOLLOW a symlink yields a descriptor of the link itself.
  int fd = openat(parent_fd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (stat_fd(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    close(fd);
    return error;
  }
  // On success the descriptor is passed to the inode table and not closed here; only the failure
  // path above closes it.
  entry->ino = filesystem_of(req).inodes.remember(fd, st);
  entry->attr = st;
  entry->attr_timeout = kNoCaching;
  entry->entry_timeout = kNoCaching;
  return 0;
}

void reply_entry_or_error(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_entry_param entry;
  int error = make_entry(req, parent, name, &entry);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    // A successful entry reply gives the kernel one more lookup reference on the node, which it
    // later returns through op_forget or op_forget_multi.
    fuse_reply_entry(req, &entry);
  }
}

// Accepts a descriptor that could not be had as well: usable() then sends the error, so callers
// need no check of their own.
void reply_attr_of(fuse_req_t req, const NodeFd& fd) {
  if (!usable(req, fd)) return;
  struct stat st {};
  if (stat_fd(fd.get(), &st) != 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_attr(req, &st, kNoCaching);
  }
}

// Hands a new object below parent to its creator.
int give_to_caller(fuse_req_t req, const NodeFd& parent_fd, const char* name) {
  const fuse_ctx* ctx = fuse_req_ctx(req);
  // Without AT_SYMLINK_NOFOLLOW a new symlink would pass the ownership change on to its target.
  if (fchownat(parent_fd.get(), name, ctx->uid, ctx->gid, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

void give_default_acl_below(fuse_req_t req, const NodeFd& parent_fd, const char* name) {
  // give_default_acl works on a descriptor, and mkdirat returns none, so the new object is opened
  // by name for the call.
  int fd = openat(parent_fd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  give_default_acl(filesystem_of(req), fd);
  close(fd);
}

// A request on the node id: counted, its swap trigger fired, the latency
// waited for.
Filesystem& counted(fuse_req_t req, Request kind, fuse_ino_t id) {
  Filesystem& fs = filesystem_of(req);
  begin_request(fs, kind, fs.inodes.get(id));
  return fs;
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Filesystem& fs = filesystem_of(req);
  // Lookups go through begin_lookup rather than counted() because the name is passed along with
  // the parent.
  begin_lookup(fs, fs.inodes.get(parent), name);
  reply_entry_or_error(req, parent, name);
}

// The kernel waits for no answer to a forget: only counted.
Filesystem& counted_forget(fuse_req_t req) {
  Filesystem& fs = filesystem_of(req);
  fs.control.count(Request::Forget);
  return fs;
}

void op_forget(fuse_req_t req, fuse_ino_t id, uint64_t nlookup) {
  // The kernel returns nlookup references at once, not one per request.
  counted_forget(req).inodes.forget(id, nlookup);
  // Sends nothing, but the request must still be finished so that libfuse can free it.
  fuse_reply_none(req);
}

void op_forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  Filesystem& fs = counted_forget(req);
  // The whole batch was counted as a single Forget, however many nodes it names.
  for (size_t i = 0; i < count; ++i) fs.inodes.forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void op_getattr(fuse_req_t req, fuse_ino_t id, fuse_file_info* fi) {
  counted(req, Request::Getattr, id);
  // An open file answers through its descriptor, also once it is unlinked.
  if (fi != nullptr && S_ISREG(inode_of(req, id).type)) {
    reply_attr_of(req, NodeFd::borrowed(static_cast<int>(fi->fh)));
    return;
  }
  reply_attr_of(req, fd_of(req, id));
}

// Returns 0, or -1 with errno set. Both times start as UTIME_OMIT, so a request for the mtime
// alone leaves the atime untouched. The NOW flag is tested first and wins when the plain flag is
// set too.
int set_times(const Inode& node, int fd, const struct stat* attr, int to_set, fuse_file_info* fi) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (to_set & FUSE_SET_ATTR_ATIME_NOW) {
    times[0].tv_nsec = UTIME_NOW;
  } else if (to_set & FUSE_SET_ATTR_ATIME) {
    times[0] = attr->st_atim;
  }
  if (to_set & FUSE_SET_ATTR_MTIME_NOW) {
    times[1].tv_nsec = UTIME_NOW;
  } else if (to_set & FUSE_SET_ATTR_MTIME) {
    times[1] = attr->st_mtim;
  }
  if (fi != nullptr) return futimens(static_cast<int>(fi->fh), times);
  // A symlink is addressed through its own descriptor, so the times change on the link and not on
  // its target.
  if (S_ISLNK(node.type)) return utimensat(fd, "", times, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  // The path under /proc also works for an O_PATH descriptor, which futimens would reject with
  // EBADF.
  return utimensat(AT_FDCWD, proc_path(fd).c_str(), times, 0);
}

// 0 or an errno, for each change the kernel asked for in turn.
int apply_setattr(const Inode& node, int fd, const struct stat* attr, int to_set, fuse_file_info* fi) {
  if (to_set & FUSE_SET_ATTR_MODE) {
    int rc = fi != nullptr ? fchmod(static_cast<int>(fi->fh), attr->st_mode)
                           : chmod(proc_path(fd).c_str(), attr->st_mode);
    if (rc != 0) return errno;
  }
  if (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
    // An id of -1 tells fchownat to leave that one as it is, so a change of group alone keeps the
    // owner.
    uid_t uid = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
    gid_t gid = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
    if (fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  }
  if (to_set & FUSE_SET_ATTR_SIZE) {
    int rc = fi != nullptr ? ftruncate(static_cast<int>(fi->fh), attr->st_size)
                           : truncate(proc_path(fd).c_str(), attr->st_size);
    if (rc != 0) return errno;
  }
  // Times come last because truncation updates the mtime: set earlier, a requested mtime would be
  // overwritten by the size change.
  if (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW)) {
    if (set_times(node, fd, attr, to_set, fi) != 0) return errno;
  }
  return 0;
}

void op_setattr(fuse_req_t req, fuse_ino_t id, struct stat* attr, int to_set, fuse_file_info* fi) {
  counted(req, Request::Setattr, id);
  const Inode& node = inode_of(req, id);
  NodeFd fd = fd_of(req, id);
  if (!usable(req, fd)) return;
  int error = apply_setattr(node, fd.get(), attr, to_set, fi);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    // The attributes are read back from the backing object, so the kernel sees what was really
    // stored.
    reply_attr_of(req, fd);
  }
}

void op_readlink(fuse_req_t req, fuse_ino_t id) {
  counted(req, Request::Readlink, id);
  NodeFd fd = fd_of(req, id);
  if (!usable(req, fd)) return;
  // readlinkat writes no terminator; the extra byte leaves room for it even when n is PATH_MAX.
  char target[PATH_MAX + 1];
  ssize_t n = readlinkat(fd.get(), "", target, PATH_MAX);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  target[n] = '\0';
  fuse_reply_readlink(req, target);
}

void op_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  counted(req, Request::Mkdir, parent);
  NodeFd parent_fd = fd_of(req, parent);
  if (!usable(req, parent_fd)) return;
  if (mkdirat(parent_fd.get(), name, mode) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  // Owner and ACL are set before the entry is made, so the attributes in the reply already reflect
  // both.
  give_to_caller(req, parent_fd, name);
  give_default_acl_below(req, parent_fd, name);
  reply_entry_or_error(req, parent, name);
}

void op_symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  counted(req, Request::Symlink, parent);
  NodeFd parent_fd = fd_of(req, parent);
  if (!usable(req, parent_fd)) return;
  if (symlinkat(target, parent_fd.get(), name) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  // No default ACL step here, unlike op_mkdir and op_create: Linux symlinks carry no POSIX ACL.
  give_to_caller(req, parent_fd, name);
  reply_entry_or_error(req, parent, name);
}

void op_link(fuse_req_t req, fuse_ino_t id, fuse_ino_t new_parent, const char* new_name) {
  counted(req, Request::Link, id);
  NodeFd fd = fd_of(req, id);
  NodeFd parent_fd = fd_of(req, new_parent);
  // The || stops at the first bad descriptor, so the request gets one error reply even if both are
  // unusable.
  if (!usable(req, fd) || !usable(req, parent_fd)) return;
  // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the object behind it. Without it
  // the call would try to link the /proc entry itself, which lies on another filesystem.
  if (linkat(AT_FDCWD, proc_path(fd.get()).c_str(), parent_fd.get(), new_name, AT_SYMLINK_FOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  reply_entry_or_error(req, new_parent, new_name);
}

// Removes name; an object that goes with its last name takes its injected
// failures along, so that a new object reusing its number starts clean.
void remove_entry(fuse_req_t req, fuse_ino_t parent, const char* name, int flags) {
  NodeFd parent_fd = fd_of(req, parent);
  if (!usable(req, parent_fd)) return;
  struct stat st {};
  // Must run before unlinkat, since afterwards the name no longer leads to the device and inode
  // number. A failure here is not reported; unlinkat decides the answer.
  bool known = fstatat(parent_fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (unlinkat(parent_fd.get(), name, flags) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  // The link count dates from before the removal: 1 means this was the last name, while 2 means
  // another name still reaches the object and its injections stay. Directories usually count 2 or
  // more even with a single name, so their type decides.
  if (known && (S_ISDIR(st.st_mode) || st.st_nlink <= 1)) {
    filesystem_of(req).control.forget_object({st.st_dev, st.st_ino});
  }
  fuse_reply_err(req, 0);
}

void op_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  counted(req, Request::Unlink, parent);
  remove_entry(req, parent, name, 0);
}

void op_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  counted(req, Request::Rmdir, parent);
  remove_entry(req, parent, name, AT_REMOVEDIR);
}

void op_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
               unsigned int flags) {
  counted(req, Request::Rename, parent);
  NodeFd from = fd_of(req, parent);
  NodeFd to = fd_of(req, new_parent);
  if (!usable(req, from) || !usable(req, to)) return;
  // The flags go to the backing filesystem unchanged, so it is the one to carry out or refuse
  // RENAME_NOREPLACE or RENAME_EXCHANGE.
  int rc = renameat2(from.get(), name, to.get(), new_name, flags);
  fuse_reply_err(req, rc == 0 ? 0 : errno);
}

void op_open(fuse_req_t req, fuse_ino_t id, fuse_file_info* fi) {
  counted(req, Request::Open, id);
  NodeFd node_fd = fd_of(req, id);
  if (!usable(req, node_fd)) return;
  // Opening through /proc gives a new open file with the access mode the caller asked for.
  // O_NOFOLLOW must be removed, because the /proc entry is itself a symlink and the open would
  // fail with ELOOP.
  int fd = open(proc_path(node_fd.get()).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<uint64_t>(fd);
  fuse_reply_open(req, fi);
}

// Creates name, giving it the default ACL only when this call made it.
void op_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  counted(req, Request::Create, parent);
  NodeFd parent_fd = fd_of(req, parent);
  if (!usable(req, parent_fd)) return;
  int flags = ((fi->flags | O_CREAT) & ~O_NOFOLLOW) | O_CLOEXEC;
  // O_EXCL is always added on the first try, since its success proves that this call made the
  // file. If the name exists and the caller did not ask for O_EXCL, the second try opens the
  // existing file and leaves its owner and ACL alone.
  int fd = openat(parent_fd.get(), name, flags | O_EXCL, mode);
  bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST && !(fi->flags & O_EXCL)) fd = openat(parent_fd.get(), name, flags & ~O_CREAT);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  if (made) {
    give_to_caller(req, parent_fd, name);
    give_default_acl(filesystem_of(req), fd);
  }
  fuse_entry_param entry;
  int error = make_entry(req, parent, name, &entry);
  if (error != 0) {
    // No release follows a failed create, so the descriptor has to be closed here.
    close(fd);
    fuse_reply_err(req, error);
    return;
  }
  // This descriptor serves the open file; make_entry opened a separate one for the node.
  fi->fh = static_cast<uint64_t>(fd);
  fuse_reply_create(req, &entry, fi);
}

void op_read(fuse_req_t req, fuse_ino_t id, size_t size, off_t offset, fuse_file_info* fi) {
  counted(req, Request::Read, id);
  std::vector<char> buffer(size);
  ssize_t n = pread(static_cast<int>(fi->fh), buffer.data(), size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
  } else {
    // n may be less than size; a short or empty reply is how the kernel learns of the end of the
    // file.
    fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
  }
}

void op_write(fuse_req_t req, fuse_ino_t id, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  counted(req, Request::Write, id);
  ssize_t n = pwrite(static_cast<int>(fi->fh), data, size, offset);
  if (n < 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_write(req, static_cast<size_t>(n));
  }
}

void op_flush(fuse_req_t req, fuse_ino_t id, fuse_file_info*) {
  counted(req, Request::Flush, id);
  // A flush comes for each close of a descriptor, so one open can see several. The file therefore
  // stays open here and is closed in op_release.
  fuse_reply_err(req, 0);
}

void op_release(fuse_req_t req, fuse_ino_t id, fuse_file_info* fi) {
  counted(req, Request::Release, id);
  close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void op_fsync(fuse_req_t req, fuse_ino_t id, int datasync, fuse_file_info* fi) {
  counted(req, Request::Fsync, id);
  int fd = static_cast<int>(fi->fh);
  int rc = datasync ? fdatasync(fd) : fsync(fd);
  fuse_reply_err(req, rc == 0 ? 0 : errno);
}

void op_opendir(fuse_req_t req, fuse_ino_t id, fuse_file_info* fi) {
  counted(req, Request::Opendir, id);
  NodeFd node_fd = fd_of(req, id);
  if (!usable(req, node_fd)) return;
  // Opening "." gives a readable descriptor with a directory position of its own, so several opens
  // of one directory do not disturb each other.
  int fd = openat(node_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  auto handle = std::make_unique<DirHandle>();
  handle->dir = fdopendir(fd);
  if (handle->dir == nullptr) {
    int error = errno;
    // Only a successful fdopendir takes over fd; from then on closedir in ~DirHandle closes it.
    close(fd);
    fuse_reply_err(req, error);
    return;
  }
  // Ownership moves to the kernel's file handle here; op_releasedir takes it back. On the earlier
  // returns the unique_ptr frees the handle.
  fi->fh = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle.release()));
  fuse_reply_open(req, fi);
}

// Fills one buffer with entries from offset on. It ends when the buffer is full, the directory
// ends or an error occurs; an empty reply without an error tells the kernel that the listing is
// complete.
void op_readdir(fuse_req_t req, fuse_ino_t id, size_t size, off_t offset, fuse_file_info* fi) {
  Filesystem& fs = counted(req, Request::Readdir, id);
  DirHandle* handle = dir_handle(fi);
  // A listing read in sequence skips this, so an entry left pending by a full buffer is used next.
  // After a jump that entry belongs to the old position and must be dropped.
  if (offset != handle->offset) {
    seekdir(handle->dir, offset);
    handle->pending = nullptr;
    handle->offset = offset;
    if (offset == 0) handle->names_given = 0;
  }
  // An injected listing failure lets the first names through, then fails.
  const Injection injected = fs.control.injection(fs.inodes.get(id).key());
  std::vector<char> buffer(size);
  size_t used = 0;
  int error = 0;
  while (true) {
    if (handle->pending == nullptr) {
      // readdir returns null both at the end and on failure; only an errno cleared beforehand
      // tells them apart.
      errno = 0;
      handle->pending = readdir(handle->dir);
      if (handle->pending == nullptr) {
        error = errno;
        break;
      }
    }
    const bool is_name = !is_dot_or_dot_dot(handle->pending->d_name);
    // With list_after 2 and the entries ".", "..", a, b, c, the first four are let through and c
    // meets the error. It stays pending, so the next request in sequence meets the error again.
    if (is_name && injected.list_error != 0 && handle->names_given >= injected.list_after) {
      error = injected.list_error;
      break;
    }
    struct stat st {};
    // fuse_add_direntry uses only the inode number and the file type bits of st, so no full stat
    // is needed.
    st.st_ino = handle->pending->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(handle->pending->d_type));
    off_t next = handle->pending->d_off;
    size_t needed = fuse_add_direntry(req, buffer.data() + used, size - used, handle->pending->d_name, &st, next);
    // When the entry does not fit, fuse_add_direntry writes nothing and returns the size it needs.
    // The entry stays pending and offset unchanged, so the next request begins with it.
    if (needed > size - used) break;
    used += needed;
    if (is_name) ++handle->names_given;
    handle->pending = nullptr;
    handle->offset = next;
  }
  // Entries already collected are sent first, since a reply carries either data or an error. An
  // injected error then comes with the following request, where used is 0.
  if (used == 0 && error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_buf(req, buffer.data(), used);
  }
}

void op_releasedir(fuse_req_t req, fuse_ino_t id, fuse_file_info* fi) {
  counted(req, Request::Releasedir, id);
  delete dir_handle(fi);
  fuse_reply_err(req, 0);
}

void op_statfs(fuse_req_t req, fuse_ino_t id) {
  counted(req, Request::Statfs, id);
  NodeFd fd = fd_of(req, id);
  if (!usable(req, fd)) return;
  struct statvfs info {};
  if (fstatvfs(fd.get(), &info) != 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_statfs(req, &info);
  }
}

// Mode-bit checks for the caller; the kernel normally does these itself
// (default_permissions) and asks only without that option.
void op_access(fuse_req_t req, fuse_ino_t id, int mask) {
  counted(req, Request::Access, id);
  NodeFd fd = fd_of(req, id);
  if (!usable(req, fd)) return;
  struct stat st {};
  if (stat_fd(fd.get(), &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  const fuse_ctx* ctx = fuse_req_ctx(req);
  mode_t granted;
  // Root may read and write anything, but may execute a file only if at least one execute bit is
  // set; directories can always be searched.
  if (ctx->uid == 0) {
    granted = 06 | ((st.st_mode & 0111) || S_ISDIR(st.st_mode) ? 01 : 0);
  } else if (ctx->uid == st.st_uid) {
    granted = (st.st_mode >> 6) & 7;
  } else if (ctx->gid == st.st_gid) {
    granted = (st.st_mode >> 3) & 7;
  } else {
    granted = st.st_mode & 7;
  }
  mode_t wanted = static_cast<mode_t>(mask) & 7;
  // Every wanted bit must be granted. With mode 0640 a caller in the file's group gets 4; asking
  // to write (2) leaves 2 & ~4 = 2, hence EACCES. A mask of 0 only asks for existence and
  // succeeds.
  fuse_reply_err(req, (wanted & ~granted) == 0 ? 0 : EACCES);
}

}  // namespace

// Relies on the session having been created with a Filesystem pointer as its user data; the cast
// cannot check this.
Filesystem& filesystem_of(fuse_req_t req) { return *static_cast<Filesystem*>(fuse_req_userdata(req)); }

Inode& inode_of(fuse_req_t req, fuse_ino_t id) { return filesystem_of(req).inodes.get(id); }

// The path leads to the object only while fd stays open, so callers keep their NodeFd alive until
// the system call that uses it returns.
std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Sets only the handlers listed and leaves every other member of ops as it was, so the caller must
// have initialised the struct. libfuse treats a null member as an operation that is not supported.
void fill_passthrough_operations(fuse_lowlevel_ops* ops) {
  ops->lookup = op_lookup;
  ops->forget = op_forget;
  ops->forget_multi = op_forget_multi;
  ops->getattr = op_getattr;
  ops->setattr = op_setattr;
  ops->readlink = op_readlink;
  ops->mkdir = op_mkdir;
  ops->symlink = op_symlink;
  ops->link = op_link;
  ops->unlink = op_unlink;
  ops->rmdir = op_rmdir;
  ops->rename = op_rename;
  ops->open = op_open;
  ops->create = op_create;
  ops->read = op_read;
  ops->write = op_write;
  ops->flush = op_flush;
  ops->release = op_release;
  ops->fsync = op_fsync;
  ops->opendir = op_opendir;
  ops->readdir = op_readdir;
  ops->releasedir = op_releasedir;
  ops->statfs = op_statfs;
  ops->access = op_access;
}

}  // namespace nfs4fs
