#include "request_gate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace nfs4fs {
namespace {

// Moves the directory aside (to DIR.aside, so that what it held stays and
// keeps its injections) and puts a symbolic link in its place. A failure is
// logged: the test then sees no link where it expected one.
void make_swap(const Filesystem& fs, const SwapTrigger& trigger) {
  const int root = fs.inodes.root_fd();
  const std::string aside = trigger.dir + ".aside";
  if (renameat(root, trigger.dir.c_str(), root, aside.c_str()) != 0) {
    std::fprintf(stderr, "nfs4fs: swap: moving %s aside: %s\n", trigger.dir.c_str(), std::strerror(errno));
    return;
  }
  if (symlinkat(trigger.target.c_str(), root, trigger.dir.c_str()) != 0) {
    std::fprintf(stderr, "nfs4fs: swap: linking %s to %s: %s\n", trigger.dir.c_str(), trigger.target.c_str(),
                 std::strerror(errno));
  }
}

void swap_if_due(Filesystem& fs, Request kind, ObjectKey object) {
  if (std::optional<SwapTrigger> due = fs.control.take_due_swap(object, kind)) make_swap(fs, *due);
}

// Stands for the network's round trip; requests on other threads overlap.
void wait_latency(ControlState& control) {
  const uint64_t microseconds = control.latency_us();
  if (microseconds == 0) return;
  control.enter_request();
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  control.leave_request();
}

}  // namespace

void begin_request(Filesystem& fs, Request kind, const Inode& node) {
  fs.control.count(kind);
  if (fs.control.swaps_armed()) swap_if_due(fs, kind, node.key());
  wait_latency(fs.control);
}

void begin_lookup(Filesystem& fs, const Inode& parent, const char* name) {
  fs.control.count(Request::Lookup);
  if (fs.control.swaps_armed()) {
    NodeFd parent_fd = fs.inodes.open(parent);
    struct stat st {};
    if (parent_fd && fstatat(parent_fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      swap_if_due(fs, Request::Lookup, {st.st_dev, st.st_ino});
    }
  }
  wait_latency(fs.control);
}

}  // namespace nfs4fs
