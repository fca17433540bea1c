#include "control_state.h"

#include <cerrno>
#include <charconv>
#include <vector>

namespace nfs4fs {
namespace {

constexpr std::array<const char*, static_cast<size_t>(Request::Count_)> kRequestNames = {
    "lookup",  "forget",   "getattr", "setattr", "readlink",   "mkdir",    "unlink",    "rmdir",     "symlink",
    "rename",  "link",     "open",    "read",    "write",      "flush",    "release",   "fsync",     "opendir",
    "readdir", "releasedir", "statfs", "setxattr", "getxattr", "listxattr", "removexattr", "access", "create"};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},       {"E2BIG", E2BIG},     {"EBADF", EBADF},
    {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},     {"EEXIST", EEXIST},
    {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"ERANGE", ERANGE},   {"ENODATA", ENODATA},
    {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EDQUOT", EDQUOT}, {"ESTALE", ESTALE},
    {"ETIMEDOUT", ETIMEDOUT}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EFBIG", EFBIG}};

std::vector<std::string_view> split_commands(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    size_t comma = text.find_first_of(",\n");
    std::string_view part = text.substr(0, comma);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\0')) part.remove_suffix(1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

// Applies one command to a copy; false when it is not understood.
bool apply_one(Injection* injection, std::string_view command) {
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
  int error = value == "0" ? 0 : parse_errno(value);
  if (error == 0 && value != "0") return false;
  if (what == "size") {
    injection->size_error = error;
  } else if (what == "read") {
    injection->read_error = error;
  } else if (what == "write") {
    injection->write_error = error;
  } else if (what == "grow") {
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
  return text;
}

void ControlState::reset_counters() {
  for (auto& counter : counters_) counter.store(0, std::memory_order_relaxed);
}

Injection ControlState::injection(ObjectKey object) const {
  std::lock_guard lock(injections_mutex_);
  auto it = injections_.find(object);
  return it == injections_.end() ? Injection{} : it->second;
}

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
  Injection current = injection(object);
  std::string text;
  auto add = [&text](const char* what, int error) {
    if (error != 0) text += std::string(what) + "=" + errno_name(error) + "\n";
  };
  add("size", current.size_error);
  add("read", current.read_error);
  add("write", current.write_error);
  if (current.grow) text += "grow\n";
  return text;
}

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
