// What a test can change or read at run time through the control attributes:
// strict checking of stored ACLs, the default ACL of new objects, injected
// failures per backing object, swap triggers, the latency of every request,
// and request counters by kind. Thread-safe.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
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
  int sacl_write_error = 0;  // on setxattr of "system.nfs4_sacl" alone (--client=41)
  int sacl_read_error = 0;   // on getxattr of "system.nfs4_sacl" alone, both calls (--client=41)
  bool grow = false;    // the data read fails with ERANGE after a good length query
  int list_error = 0;   // a directory's listing fails with it ...
  unsigned list_after = 1;  // ... once it has handed out this many names
  bool empty() const {
    return size_error == 0 && read_error == 0 && write_error == 0 && sacl_write_error == 0 && sacl_read_error == 0 &&
           !grow && list_error == 0;
  }
};

// A directory of the backing tree to be replaced by a symbolic link when the
// Nth request of one kind reaches the object that carries the trigger.
struct SwapTrigger {
  Request kind = Request::Lookup;
  uint64_t remaining = 1;  // requests of that kind still to come, the firing one included
  std::string dir;         // relative to the backing root
  std::string target;      // the link's contents
};

// A backing object, named by device and inode so that renames and hard links
// keep its injections.
using ObjectKey = std::pair<dev_t, ino_t>;

class ControlState {
 public:
  ControlState(bool strict, bool default_acls) : strict_(strict), default_acls_(default_acls) {}

  void count(Request kind) { counters_[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed); }
  // "getattr=12\nlookup=3\n...", every kind, in a fixed order, then
  // "stored_after_failure=N": the ACL stores served after the first injected
  // write failure since the start or the last reset.
  std::string counters_text() const;
  // An injected write failure was answered; a store succeeded.
  void note_injected_write_failure() { write_failed_.store(true, std::memory_order_release); }
  void note_store() {
    if (write_failed_.load(std::memory_order_acquire)) stored_after_failure_.fetch_add(1, std::memory_order_relaxed);
  }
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

  // Arms "KIND[#N] DIR TARGET" on the object (replacing what it had), or
  // drops its trigger for "clear". 0, or EINVAL for a command it does not
  // read, in which case nothing changes.
  int apply_swap_command(ObjectKey object, std::string_view command);
  // Counts a request of this kind on the object against its trigger; the
  // trigger, disarmed, when this request is the one it waits for.
  std::optional<SwapTrigger> take_due_swap(ObjectKey object, Request kind);
  // Whether any trigger is armed: the cheap test made on every request.
  bool swaps_armed() const { return swaps_armed_.load(std::memory_order_acquire); }
  // The object's armed trigger in the command syntax, or "" when none.
  std::string swap_text(ObjectKey object) const;

  // The time every request waits before it is served, in microseconds.
  uint64_t latency_us() const { return latency_us_.load(std::memory_order_relaxed); }
  void set_latency_us(uint64_t microseconds) { latency_us_.store(microseconds, std::memory_order_relaxed); }

  // Requests being served right now, and the most there were at once since
  // the start or the last reset of the counters.
  void enter_request();
  void leave_request() { in_flight_.fetch_sub(1, std::memory_order_relaxed); }
  uint64_t in_flight_peak() const { return in_flight_peak_.load(std::memory_order_relaxed); }

 private:
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Request::Count_)> counters_{};
  std::atomic<bool> strict_;
  std::atomic<bool> default_acls_;
  mutable std::mutex injections_mutex_;
  std::map<ObjectKey, Injection> injections_;
  mutable std::mutex swaps_mutex_;
  std::map<ObjectKey, SwapTrigger> swaps_;
  std::atomic<bool> swaps_armed_{false};
  std::atomic<uint64_t> latency_us_{0};
  std::atomic<uint64_t> in_flight_{0};
  std::atomic<uint64_t> in_flight_peak_{0};
  std::atomic<bool> write_failed_{false};
  std::atomic<uint64_t> stored_after_failure_{0};
};

// A request kind by its counter name ("lookup", "getxattr", ...).
std::optional<Request> parse_request(std::string_view name);
// A decimal count without sign; nullopt for anything else.
std::optional<uint64_t> parse_count(std::string_view text);

// "on"-style switch values of the control attributes: "1"/"0" (also
// "on"/"off", "true"/"false"). False when the text is neither.
bool parse_switch(std::string_view text, bool* value);

// An errno given by name ("EIO") or number ("5"); 0 when unknown.
int parse_errno(std::string_view text);
// The errno's name when known, else its number.
std::string errno_name(int error);

}  // namespace nfs4fs
