/*
 * Turns short text commands into failures and directory swaps held against single objects, and
 * reports the request counters. Injection commands are applied to a copy and stored as a whole; a
 * swap command arms one trigger for its object, which take_due_swap counts down and hands out
 * once. injections_mutex_ and swaps_mutex_ guard the two maps separately, while the counters are
 * relaxed atomics that order nothing else. injection_text and swap_text write the same syntax that
 * the commands are read in.
 */
#include "control_state.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <vector>

namespace nfs4fs {
namespace {

// Indexed by the Request value, so the order must be the enum's: a name out of place would
// mislabel a counter and make parse_request return the wrong kind. Too few names would leave null
// pointers at the end.
constexpr std::array<const char*, static_cast<size_t>(Request::Count_)> kRequestNames = {
    "lookup",  "forget",   "getattr", "setattr", "readlink",   "mkdir",    "unlink",    "rmdir",     "symlink",
    "rename",  "link",     "open",    "read",    "write",      "flush",    "release",   "fsync",     "opendir",
    "readdir", "releasedir", "statfs", "setxattr", "getxattr", "listxattr", "removexattr", "access", "create"};

struct ErrnoName {
  const char* name;
  int value;
};
// errno_name takes the first match by value. On Linux ENOTSUP and EOPNOTSUPP are the same number,
// so either is written back as "ENOTSUP".
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},       {"E2BIG", E2BIG},     {"EBADF", EBADF},
    {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},     {"EEXIST", EEXIST},
    {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"ERANGE", ERANGE},   {"ENODATA", ENODATA},
    {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EDQUOT", EDQUOT}, {"ESTALE", ESTALE},
    {"ETIMEDOUT", ETIMEDOUT}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EFBIG", EFBIG}};

// The parts are views into `text`, whose characters must outlive them. Blank parts are dropped:
// "read=EIO, ,grow" gives "read=EIO" and "grow".
std::vector<std::string_view> split_commands(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    size_t comma = text.find_first_of(",\n");
    std::string_view part = text.substr(0, comma);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\0')) part.remove_suffix(1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) parts.push_back(part);
    // npos + 1 is 0, so without this break the last part would be taken again without end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

// "EIO" or "EIO@3": the listing's errno and how many names come first.
bool parse_list_failure(std::string_view value, Injection* injection) {
  size_t at = value.find('@');
  unsigned after = 1;
  if (at != std::string_view::npos) {
    std::optional<uint64_t> count = parse_count(value.substr(at + 1));
    if (!count || *count > UINT32_MAX) return false;
    after = static_cast<unsigned>(*count);
    value = value.substr(0, at);
  }
  int error = value == "0" ? 0 : parse_errno(value);
  // parse_errno returns 0 for text it does not know, so the literal "0", which turns the failure
  // off, is told apart here.
  if (error == 0 && value != "0") return false;
  injection->list_error = error;
  injection->list_after = error == 0 ? 1 : after;
  return true;
}

// Applies one command to a copy; false when it is not understood.
bool apply_one(Injection* injection, std::string_view command) {
  // Also undoes commands earlier in the same text: "read=EIO,clear,grow" leaves grow alone.
  if (command == "clear") {
    *injection = Injection{};
    return true;
  }
  if (command == "grow") {
    injection->grow = true;
    return true;
  }
  size_t eq = command.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view what = command.substr(0, eq);
  std::string_view value = command.substr(eq + 1);
  if (what == "list") return parse_list_failure(value, injection);
  int error = value == "0" ? 0 : parse_errno(value);
  if (error == 0 && value != "0") return false;
  if (what == "size") {
    injection->size_error = error;
  } else if (what == "read") {
    injection->read_error = error;
  } else if (what == "write") {
    injection->write_error = error;
  } else if (what == "sacl_write") {
    injection->sacl_write_error = error;
  } else if (what == "sacl_read") {
    injection->sacl_read_error = error;
  } else if (what == "grow") {
    // The value went through parse_errno above, so "grow=1" turns it on and "grow=0" off, while
    // "grow=on" was refused there.
    injection->grow = error != 0 || value != "0";
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string ControlState::counters_text() const {
  std::string text;
  for (size_t i = 0; i < counters_.size(); ++i) {
    text += kRequestNames[i];
    text += '=';
    text += std::to_string(counters_[i].load(std::memory_order_relaxed));
    text += '\n';
  }
  text += "stored_after_failure=" + std::to_string(stored_after_failure_.load(std::memory_order_relaxed)) + "\n";
  return text;
}

void ControlState::reset_counters() {
  for (auto& counter : counters_) counter.store(0, std::memory_order_relaxed);
  write_failed_.store(false, std::memory_order_relaxed);
  stored_after_failure_.store(0, std::memory_order_relaxed);
  // The peak restarts from the requests still running, not from 0: with two in flight it becomes
  // 2.
  in_flight_peak_.store(in_flight_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void ControlState::enter_request() {
  uint64_t now = in_flight_.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t peak = in_flight_peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, so the loop ends once another thread has stored a higher
  // one: with now 5 and peak 3, another thread's 6 makes 5 > 6 false.
  while (now > peak && !in_flight_peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

Injection ControlState::injection(ObjectKey object) const {
  std::lock_guard lock(injections_mutex_);
  auto it = injections_.find(object);
  return it == injections_.end() ? Injection{} : it->second;
}

// Returns 0 or a positive errno. The commands work on `updated`, so "read=EIO,bogus" returns
// EINVAL and the stored injection stays as it was. The lock is held from lookup to store so that
// two writers cannot lose each other's change.
int ControlState::apply_injection_command(ObjectKey object, std::string_view commands) {
  std::lock_guard lock(injections_mutex_);
  auto it = injections_.find(object);
  Injection updated = it == injections_.end() ? Injection{} : it->second;
  std::vector<std::string_view> parts = split_commands(commands);
  if (parts.empty()) return EINVAL;
  for (std::string_view command : parts) {
    if (!apply_one(&updated, command)) return EINVAL;
  }
  if (updated.empty()) {
    injections_.erase(object);
  } else {
    injections_[object] = updated;
  }
  return 0;
}

void ControlState::forget_object(ObjectKey object) {
  std::lock_guard lock(injections_mutex_);
  injections_.erase(object);
}

std::string ControlState::injection_text(ObjectKey object) const {
  // injection() takes the lock itself and returns a copy, so the mutex must not be held here.
  Injection current = injection(object);
  std::string text;
  auto add = [&text](const char* what, int error) {
    if (error != 0) text += std::string(what) + "=" + errno_name(error) + "\n";
  };
  add("size", current.size_error);
  add("read", current.read_error);
  add("write", current.write_error);
  add("sacl_write", current.sacl_write_error);
  add("sacl_read", current.sacl_read_error);
  if (current.grow) text += "grow\n";
  if (current.list_error != 0) {
    text += "list=" + errno_name(current.list_error) + "@" + std::to_string(current.list_after) + "\n";
  }
  return text;
}

int ControlState::apply_swap_command(ObjectKey object, std::string_view command) {
  while (!command.empty() && (command.back() == '\n' || command.back() == '\0')) command.remove_suffix(1);
  std::lock_guard lock(swaps_mutex_);
  if (command == "clear") {
    swaps_.erase(object);
    swaps_armed_.store(!swaps_.empty(), std::memory_order_release);
    return 0;
  }
  // KIND[#N] DIR TARGET, the target being the rest of the line.
  size_t first_space = command.find(' ');
  if (first_space == std::string_view::npos) return EINVAL;
  size_t second_space = command.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return EINVAL;
  std::string_view when = command.substr(0, first_space);
  std::string_view dir = command.substr(first_space + 1, second_space - first_space - 1);
  // For "getxattr#2 t/victim /tmp/a b" the target is "/tmp/a b"; DIR cannot contain a space.
  std::string_view target = command.substr(second_space + 1);
  SwapTrigger trigger;
  size_t hash = when.find('#');
  std::optional<Request> kind = parse_request(when.substr(0, hash));
  if (!kind || *kind == Request::Forget) return EINVAL;
  trigger.kind = *kind;
  if (hash != std::string_view::npos) {
    std::optional<uint64_t> nth = parse_count(when.substr(hash + 1));
    // N includes the request that fires, so 1 means the next one and 0 has no meaning.
    if (!nth || *nth == 0) return EINVAL;
    trigger.remaining = *nth;
  }
  // Below the backing root, and not the root itself.
  if (dir.empty() || target.empty() || dir.front() == '/' || dir == "." || dir == ".." ||
      dir.starts_with("../") || dir.find("/../") != std::string_view::npos || dir.ends_with("/..")) {
    // The check is on the text: "t/../x" and "t/.." are refused, while "..x" is an ordinary name
    // and passes.
    return EINVAL;
  }
  trigger.dir = dir;
  trigger.target = target;
  swaps_[object] = std::move(trigger);
  // Set while the lock is held, so that the flag keeps step with whether swaps_ holds anything.
  swaps_armed_.store(true, std::memory_order_release);
  return 0;
}

std::optional<SwapTrigger> ControlState::take_due_swap(ObjectKey object, Request kind) {
  std::lock_guard lock(swaps_mutex_);
  auto it = swaps_.find(object);
  // The tests run left to right, so the count falls only when the kind matches. With getxattr#2
  // the first getxattr leaves 1 and returns nothing, a lookup in between changes nothing, and the
  // second getxattr reaches 0 and fires.
  if (it == swaps_.end() || it->second.kind != kind || --it->second.remaining > 0) return std::nullopt;
  SwapTrigger due = std::move(it->second);
  swaps_.erase(it);
  swaps_armed_.store(!swaps_.empty(), std::memory_order_release);
  return due;
}

std::string ControlState::swap_text(ObjectKey object) const {
  std::lock_guard lock(swaps_mutex_);
  auto it = swaps_.find(object);
  if (it == swaps_.end()) return "";
  const SwapTrigger& trigger = it->second;
  // Shows what is left, not what was asked for: "#2" reads "#1" after one matching request.
  return std::string(kRequestNames[static_cast<size_t>(trigger.kind)]) + "#" + std::to_string(trigger.remaining) +
         " " + trigger.dir + " " + trigger.target + "\n";
}

std::optional<Request> parse_request(std::string_view name) {
  for (size_t i = 0; i < kRequestNames.size(); ++i) {
    if (name == kRequestNames[i]) return static_cast<Request>(i);
  }
  return std::nullopt;
}

std::optional<uint64_t> parse_count(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end test refuses "3x"; signs, spaces and
  // overflow fail too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// When the text is not understood, `*value` is left untouched.
bool parse_switch(std::string_view text, bool* value) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.remove_suffix(1);
  if (text == "1" || text == "on" || text == "true") {
    *value = true;
    return true;
  }
  if (text == "0" || text == "off" || text == "false") {
    *value = false;
    return true;
  }
  return false;
}

int parse_errno(std::string_view text) {
  for (const ErrnoName& entry : kErrnoNames) {
    if (text == entry.name) return entry.value;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unknown names, 0, negatives and numbers above 4095 all come back as 0, so 0 means "not
  // understood" to the callers.
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > 4095) return 0;
  return value;
}

std::string errno_name(int error) {
  for (const ErrnoName& entry : kErrnoNames) {
    if (entry.value == error) return entry.name;
  }
  return std::to_string(error);
}

}  // namespace nfs4fs
