#include "walk/walk_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "walk/walk_type.h"
#include "common/errno_keeper.h"
#include "xattr/object_acl.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool is_dot_or_dot_dot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

class SystemWalkFs final : public WalkFs {
 public:
  int open_at(int dirfd, const char* name, int flags) override { return openat(dirfd, name, flags); }

  int stat_at(int dirfd, const char* name, struct stat* st, int flags) override {
    return fstatat(dirfd, name, st, flags);
  }

  // An open object's type, device and inode never change: what its lookup
  // left is as good as a new request.
  int stat_fd(int fd, struct stat* st) override { return acl_object_status(fd, st); }

  int list(int dirfd, std::vector<WalkEntry>* entries) override {
    // The stream gets a descriptor of its own, so that dirfd stays open for
    // the calls relative to it.
    const int own = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return -1;
    const std::unique_ptr<DIR, DirCloser> dir(fdopendir(own));
    if (!dir) {
      const ErrnoKeeper keep;
      close(own);
      return -1;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) return errno == 0 ? 0 : -1;  // the end, or a failure part-way
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      entries->push_back({entry->d_name, entry->d_type});
    }
  }

  int open_held_directory(int held) override { return acl_object_open_directory(held); }

  int real_path(const char* path, std::string* resolved) override {
    const CanonicalPath canonical = canonical_path(path);
    if (!canonical) return -1;
    resolved->assign(canonical.get());
    return 0;
  }

  void close_fd(int fd) override { close(fd); }
};

}  // namespace

WalkFs& system_walk_fs() {
  static SystemWalkFs fs;
  return fs;
}
