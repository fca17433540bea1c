// What a test can change or read at run time through the control attributes:
// strict checking of stored ACLs, the default ACL of new objects, injected
// failures per backing object, and request counters by kind. Thread-safe.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace nfs4fs {

enum class Request {
  Lookup, Forget, Getattr, Setattr, Readlink, Mkdir, Unlink, Rmdir, Symlink, Rename, Link,
  Open, Read, Write, Flush, Release, Fsync, Opendir, Readdir, Releasedir, Statfs,
  Setxattr, Getxattr, Listxattr, Removexattr, Access, Create,
  Count_  // number of kinds, not a kind
};

// The failures injected on one object's "system.nfs4_acl_xdr"; 0 is none.
struct Injection {
  int size_error = 0;   // on the length query (getxattr with size 0)
  int read_error = 0;   // on the data read
  int write_error = 0;  // on setxattr
  bool grow = false;    // the data read fails with ERANGE after a good length query
  bool empty() const { return size_error == 0 && read_error == 0 && write_error == 0 && !grow; }
};

// A backing object, named by device and inode so that renames and hard links
// keep its injections.
using ObjectKey = std::pair<dev_t, ino_t>;

class ControlState {
 public:
  ControlState(bool strict, bool default_acls) : strict_(strict), default_acls_(default_acls) {}

  void count(Request kind) { counters_[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed); }
  // "getattr=12\nlookup=3\n...", every kind, in a fixed order.
  std::string counters_text() const;
  void reset_counters();

  bool strict() const { return strict_.load(); }
  void set_strict(bool on) { strict_.store(on); }
  bool default_acls() const { return default_acls_.load(); }
  void set_default_acls(bool on) { default_acls_.store(on); }

  Injection injection(ObjectKey object) const;
  // Applies "size=EIO", "read=5", "write=ENOSPC", "grow", "clear" (several
  // may be joined by commas; "read=0" clears one). 0, or EINVAL for a command
  // it does not know, in which case nothing changes.
  int apply_injection_command(ObjectKey object, std::string_view commands);
  // Drops the injections of an object that no longer exists.
  void forget_object(ObjectKey object);
  // The object's injections in the command syntax, one per line.
  std::string injection_text(ObjectKey object) const;

 private:
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Request::Count_)> counters_{};
  std::atomic<bool> strict_;
  std::atomic<bool> default_acls_;
  mutable std::mutex injections_mutex_;
  std::map<ObjectKey, Injection> injections_;
};

// "on"-style switch values of the control attributes: "1"/"0" (also
// "on"/"off", "true"/"false"). False when the text is neither.
bool parse_switch(std::string_view text, bool* value);

// An errno given by name ("EIO") or number ("5"); 0 when unknown.
int parse_errno(std::string_view text);
// The errno's name when known, else its number.
std::string errno_name(int error);

}  // namespace nfs4fs
