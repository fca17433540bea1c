#include "inode_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace nfs4fs {
namespace {

// The handle of fd's object, or empty when the file system gives none.
std::vector<unsigned char> handle_of(int fd) {
  std::vector<unsigned char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
  auto* handle = reinterpret_cast<file_handle*>(storage.data());
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  if (name_to_handle_at(fd, "", handle, &mount_id, AT_EMPTY_PATH) != 0) return {};
  storage.resize(sizeof(file_handle) + handle->handle_bytes);
  return storage;
}

int open_handle(int mount_fd, const std::vector<unsigned char>& handle) {
  // open_by_handle_at takes a non-const handle but does not change it.
  auto* raw = reinterpret_cast<file_handle*>(const_cast<unsigned char*>(handle.data()));
  return open_by_handle_at(mount_fd, raw, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Inode::~Inode() {
  if (fd >= 0) close(fd);
}

NodeFd::~NodeFd() {
  if (owned_ && fd_ >= 0) close(fd_);
}

InodeTable::InodeTable(int root_fd) {
  struct stat st {};
  root_.fd = root_fd;
  if (fstat(root_fd, &st) == 0) {
    root_.dev = st.st_dev;
    root_.ino = st.st_ino;
    root_.type = st.st_mode & S_IFMT;
  }
  root_.nlookup = 1;
  // open_by_handle_at does not take an O_PATH descriptor for the mount.
  mount_fd_ = openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<unsigned char> probe = handle_of(root_fd);
  if (mount_fd_ >= 0 && !probe.empty()) {
    int fd = open_handle(mount_fd_, probe);
    handles_usable_ = fd >= 0;
    if (fd >= 0) close(fd);
  }
  // The other half stays for open files and directories.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) max_kept_fds_ = static_cast<size_t>(limit.rlim_cur / 2);
}

InodeTable::~InodeTable() {
  if (mount_fd_ >= 0) close(mount_fd_);
}

Inode& InodeTable::get(fuse_ino_t id) {
  if (id == FUSE_ROOT_ID) return root_;
  return *reinterpret_cast<Inode*>(static_cast<uintptr_t>(id));
}

NodeFd InodeTable::open(const Inode& node) const {
  if (node.fd >= 0) return NodeFd::borrowed(node.fd);
  int fd = open_handle(mount_fd_, node.handle);
  if (fd < 0) return NodeFd::failed(errno);
  return NodeFd::owned(fd);
}

fuse_ino_t InodeTable::remember(int fd, const struct stat& st) {
  ObjectKey key{st.st_dev, st.st_ino};
  std::vector<unsigned char> handle;
  if (handles_usable_ && st.st_dev == root_.dev) handle = handle_of(fd);
  std::lock_guard lock(mutex_);
  if (key == root_.key()) {
    close(fd);
    return FUSE_ROOT_ID;
  }
  auto [it, added] = nodes_.try_emplace(key);
  if (!added && it->second->handle != handle) {
    // The number was reused by a new object: the old node's handle is stale.
    Inode* old = it->second.get();
    stale_.emplace(old, std::move(it->second));
    added = true;
  }
  if (added) {
    it->second = std::make_unique<Inode>();
    Inode& node = *it->second;
    node.dev = st.st_dev;
    node.ino = st.st_ino;
    node.type = st.st_mode & S_IFMT;
    node.handle = std::move(handle);
    // A descriptor at hand saves opening the handle on every request.
    if (node.handle.empty() || kept_fds_ < max_kept_fds_) {
      node.fd = fd;
      fd = -1;
      ++kept_fds_;
    }
  }
  if (fd >= 0) close(fd);
  it->second->nlookup += 1;
  return static_cast<fuse_ino_t>(reinterpret_cast<uintptr_t>(it->second.get()));
}

void InodeTable::forget(fuse_ino_t id, uint64_t count) {
  if (id == FUSE_ROOT_ID) return;
  std::lock_guard lock(mutex_);
  Inode& node = get(id);
  node.nlookup = count >= node.nlookup ? 0 : node.nlookup - count;
  if (node.nlookup != 0) return;
  drop(node);
}

void InodeTable::drop(Inode& node) {
  if (node.fd >= 0) --kept_fds_;
  auto it = nodes_.find(node.key());
  if (it != nodes_.end() && it->second.get() == &node) {
    nodes_.erase(it);
  } else {
    stale_.erase(&node);
  }
}

}  // namespace nfs4fs
