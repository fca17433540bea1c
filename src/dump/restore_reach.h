// Reaching the object a dump line names, so that nothing but that object is
// written: the path is taken from the current directory (or from the root
// when absolute) one component at a time, each directory opened relative to
// the one before with O_NOFOLLOW, the object itself held by an O_PATH
// descriptor (xattr/object_acl.h), through which its ACL is read and stored.
// No symbolic link is followed anywhere in the path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

// The components of path between its slashes, empty ones and "." left out.
std::vector<std::string_view> components_of(std::string_view path);

// An open descriptor, closed once.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct ReachedObject {
  OwnedFd fd;               // O_PATH on the object; closed after a failure
  struct stat status {};    // the object's, taken through fd
  int error = 0;            // the failure's errno: ELOOP when link is set
  std::string link;         // the leading part of the path that is a symbolic link
};

// Reaches the objects of one restore in turn, each as its path names it. A
// component that is a symbolic link fails with ELOOP and names the path up
// to it in link (the object itself included); other failures carry the
// errno of the call that failed (ENOENT, also for an empty path; ENOTDIR,
// EACCES, ...). Empty components and "." are passed over; ".." is taken as it stands, so callers
// refuse it first.
//
// The directories on the way to the last object stay held, and the next path
// is resolved from the deepest of them that it shares: a dump in walk order
// costs about one lookup an object, whatever its depth. A held directory
// that is moved or replaced afterwards is still the one that was reached
// without links, so what is found below it is still the tree's. One
// descriptor is held per level of the last path.
class ObjectReacher {
 public:
  ReachedObject reach(std::string_view path);

 private:
  struct HeldDirectory {
    std::string name;
    OwnedFd fd;
  };
  // The held chain cut to the directories that path shares with it; false
  // with errno when its start cannot be opened.
  bool keep_shared(bool absolute, const std::vector<std::string_view>& directories);

  bool absolute_ = false;
  OwnedFd start_;                      // "." or "/", as the chain began
  std::vector<HeldDirectory> chain_;  // the directories below start_, in order
};
