// The objects the kernel holds node ids for. A node is keyed by the backing
// (device, inode), so hard links share one, and lives until the kernel
// forgets every lookup of it. The first nodes (up to half the descriptor
// limit) keep an O_PATH descriptor of their backing object; the others name
// it by a file handle opened afresh for each request, so a tree of any size
// works. Where handles cannot be opened (no CAP_DAC_READ_SEARCH) every node
// keeps a descriptor. Thread-safe.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "control_state.h"

namespace nfs4fs {

struct Inode {
  int fd = -1;                        // kept O_PATH descriptor, if any
  std::vector<unsigned char> handle;  // a struct file_handle, when handles can be opened
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t type = 0;  // S_IFMT bits, fixed for the object's life
  uint64_t nlookup = 0;

  Inode() = default;
  Inode(const Inode&) = delete;
  Inode& operator=(const Inode&) = delete;
  ~Inode();
  ObjectKey key() const { return {dev, ino}; }
};

// An O_PATH descriptor of a node's object for the length of one request;
// empty with the errno of the failed open (ESTALE for a removed object).
class NodeFd {
 public:
  static NodeFd owned(int fd) { return NodeFd(fd, true, 0); }
  static NodeFd borrowed(int fd) { return NodeFd(fd, false, 0); }
  static NodeFd failed(int error) { return NodeFd(-1, false, error); }
  NodeFd(NodeFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_), error_(other.error_) {
    other.owned_ = false;
  }
  NodeFd& operator=(NodeFd&&) = delete;
  ~NodeFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  NodeFd(int fd, bool owned, int error) : fd_(fd), owned_(owned), error_(error) {}
  int fd_;
  bool owned_;
  int error_;
};

class InodeTable {
 public:
  // Takes over root_fd, an O_PATH descriptor of the backing directory.
  explicit InodeTable(int root_fd);
  ~InodeTable();
  InodeTable(const InodeTable&) = delete;
  InodeTable& operator=(const InodeTable&) = delete;

  // The node for a node id the kernel sent; FUSE_ROOT_ID is the root.
  Inode& get(fuse_ino_t id);
  NodeFd open(const Inode& node) const;
  // Finds or adds the node for fd's object and counts one lookup. fd is
  // taken over (kept by a new node, or closed).
  fuse_ino_t remember(int fd, const struct stat& st);
  void forget(fuse_ino_t id, uint64_t count);
  bool uses_handles() const { return handles_usable_; }
  // The backing directory's O_PATH descriptor, owned by the table.
  int root_fd() const { return root_.fd; }

 private:
  // Removes a node from the table; the lock is held.
  void drop(Inode& node);

  std::mutex mutex_;
  Inode root_;
  int mount_fd_ = -1;  // a plain descriptor of the root: handles are opened relative to it
  bool handles_usable_ = false;
  size_t kept_fds_ = 0;  // nodes other than the root that keep a descriptor
  size_t max_kept_fds_ = 0;
  std::map<ObjectKey, std::unique_ptr<Inode>> nodes_;
  // Nodes whose object is gone and whose inode number a new object took;
  // they live on until the kernel forgets them.
  std::map<const Inode*, std::unique_ptr<Inode>> stale_;
};

}  // namespace nfs4fs
