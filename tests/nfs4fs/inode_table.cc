#include "inode_table.h"

#include <unistd.h>

namespace nfs4fs {

Inode::~Inode() {
  if (fd >= 0) close(fd);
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
}

Inode& InodeTable::get(fuse_ino_t id) {
  if (id == FUSE_ROOT_ID) return root_;
  return *reinterpret_cast<Inode*>(static_cast<uintptr_t>(id));
}

fuse_ino_t InodeTable::remember(int fd, const struct stat& st) {
  ObjectKey key{st.st_dev, st.st_ino};
  std::lock_guard lock(mutex_);
  if (key == root_.key()) {
    close(fd);
    return FUSE_ROOT_ID;
  }
  auto [it, added] = nodes_.try_emplace(key);
  if (added) {
    it->second = std::make_unique<Inode>();
    it->second->fd = fd;
    it->second->dev = st.st_dev;
    it->second->ino = st.st_ino;
    it->second->type = st.st_mode & S_IFMT;
  } else {
    close(fd);
  }
  it->second->nlookup += 1;
  return static_cast<fuse_ino_t>(reinterpret_cast<uintptr_t>(it->second.get()));
}

void InodeTable::forget(fuse_ino_t id, uint64_t count) {
  if (id == FUSE_ROOT_ID) return;
  std::lock_guard lock(mutex_);
  Inode& node = get(id);
  node.nlookup = count >= node.nlookup ? 0 : node.nlookup - count;
  if (node.nlookup == 0) nodes_.erase(node.key());
}

}  // namespace nfs4fs
