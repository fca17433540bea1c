#include "cli/restore_reach.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "xattr/object_acl.h"

namespace {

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

ReachedObject reach_object(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  OwnedFd current(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return failed(errno);
  const std::vector<std::string_view> components = components_of(path);
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const std::string name(components[i]);
    // A directory on the way must be one; the object may be of any kind.
    OwnedFd next(last ? acl_object_open(current.get(), name.c_str(), false)
                      : openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      const int error = errno;
      // O_NOFOLLOW with O_DIRECTORY refuses a link as ENOTDIR (or ELOOP).
      if ((error == ENOTDIR || error == ELOOP) && is_link(current.get(), name)) {
        return failed(ELOOP, leading_part(path, components[i]));
      }
      return failed(error);
    }
    current = std::move(next);
    if (last) break;
  }
  ReachedObject reached;
  if (fstat(current.get(), &reached.status) != 0) return failed(errno);
  // O_PATH with O_NOFOLLOW opens a link itself rather than refusing it.
  if (S_ISLNK(reached.status.st_mode)) return failed(ELOOP, leading_part(path, components.back()));
  reached.fd = std::move(current);
  return reached;
}
