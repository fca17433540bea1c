// The file system calls that a tree walk makes, behind a small interface so
// that the walker's unit test can stand in for the file system. Each call
// is the system call of the same name: a descriptor or 0, else -1 with errno.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// One name read from a directory, with the type readdir gave (DT_UNKNOWN
// when the file system does not say).
struct WalkEntry {
  std::string name;
  unsigned char type;
};

class WalkFs {
 public:
  virtual ~WalkFs() = default;
  // openat(2).
  virtual int open_at(int dirfd, const char* name, int flags) = 0;
  // fstatat(2) with flags 0 or AT_SYMLINK_NOFOLLOW.
  virtual int stat_at(int dirfd, const char* name, struct stat* st, int flags) = 0;
  // fstat(2).
  virtual int stat_fd(int fd, struct stat* st) = 0;
  // Every name of the open directory but "." and "..", in the order the
  // directory gives them; dirfd stays open and the caller's. 0, or -1 with
  // errno when the listing failed, also part-way (the names read before
  // the failure are in *entries then).
  virtual int list(int dirfd, std::vector<WalkEntry>* entries) = 0;
  // The directory that the O_PATH descriptor held holds, opened for
  // listing (acl_object_open_directory).
  virtual int open_held_directory(int held) = 0;
  // realpath(3) into *resolved: 0, or -1 with errno.
  virtual int real_path(const char* path, std::string* resolved) = 0;
  // close(2).
  virtual void close_fd(int fd) = 0;
};

// The real system calls.
WalkFs& system_walk_fs();
