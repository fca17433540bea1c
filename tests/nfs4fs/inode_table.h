// The objects the kernel holds node ids for. Each node keeps an O_PATH
// descriptor of its backing object and the kernel's lookup count; nodes are
// keyed by the backing (device, inode), so hard links share one node, and a
// node lives until the kernel forgets every lookup of it. Thread-safe.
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

#include "control_state.h"

namespace nfs4fs {

struct Inode {
  int fd = -1;  // O_PATH | O_NOFOLLOW on the backing object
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

class InodeTable {
 public:
  // Takes over root_fd, an O_PATH descriptor of the backing directory.
  explicit InodeTable(int root_fd);

  // The node for a node id the kernel sent; FUSE_ROOT_ID is the root.
  Inode& get(fuse_ino_t id);
  // Finds or adds the node for fd's object and counts one lookup. fd is
  // taken over (kept by a new node, closed otherwise).
  fuse_ino_t remember(int fd, const struct stat& st);
  void forget(fuse_ino_t id, uint64_t count);

 private:
  std::mutex mutex_;
  Inode root_;
  std::map<ObjectKey, std::unique_ptr<Inode>> nodes_;
};

}  // namespace nfs4fs
