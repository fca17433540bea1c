#include "dump/restore_reach.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "xattr/object_acl.h"

namespace {

ReachedObject failed(int error, std::string link = {}) {
  ReachedObject reached;
  reached.error = error;
  reached.link = std::move(link);
  return reached;
}

// The path up to and including the component at the end of component.
std::string leading_part(std::string_view path, std::string_view component) {
  return std::string(path.substr(0, static_cast<size_t>(component.data() - path.data()) + component.size()));
}

// Whether name in dir is a symbolic link, not following it.
bool is_link(int dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

bool ObjectReacher::keep_shared(bool absolute, const std::vector<std::string_view>& directories) {
  if (!start_ || absolute != absolute_) {
    chain_.clear();
    start_.reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    absolute_ = absolute;
    if (!start_) return false;
  }
  size_t shared = 0;
  while (shared < chain_.size() && shared < directories.size() && chain_[shared].name == directories[shared]) {
    ++shared;
  }
  chain_.resize(shared);
  return true;
}

ReachedObject ObjectReacher::reach(std::string_view path) {
  if (path.empty()) return failed(ENOENT);  // as open(2) has it: no path names no object
  const bool absolute = !path.empty() && path.front() == '/';
  const std::vector<std::string_view> components = components_of(path);
  const std::vector<std::string_view> directories(components.begin(),
                                                  components.empty() ? components.end() : components.end() - 1);
  if (!keep_shared(absolute, directories)) return failed(errno);
  // A directory on the way must be one; the object may be of any kind.
  for (size_t i = chain_.size(); i < directories.size(); ++i) {
    const int parent = i == 0 ? start_.get() : chain_[i - 1].fd.get();
    const std::string name(directories[i]);
    OwnedFd next(openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int error = errno;
      // O_NOFOLLOW with O_DIRECTORY refuses a link as ENOTDIR (or ELOOP).
      if ((error == ENOTDIR || error == ELOOP) && is_link(parent, name)) {
        return failed(ELOOP, leading_part(path, directories[i]));
      }
      return failed(error);
    }
    chain_.push_back({name, std::move(next)});
  }
  const int parent = chain_.empty() ? start_.get() : chain_.back().fd.get();
  ReachedObject reached;
  reached.fd.reset(components.empty() ? openat(parent, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                      : acl_object_open(parent, std::string(components.back()).c_str(), false));
  if (!reached.fd) return failed(errno);
  if (acl_object_status(reached.fd.get(), &reached.status) != 0) return failed(errno);
  // O_PATH with O_NOFOLLOW opens a link itself rather than refusing it.
  if (S_ISLNK(reached.status.st_mode)) return failed(ELOOP, leading_part(path, components.back()));
  return reached;
}
