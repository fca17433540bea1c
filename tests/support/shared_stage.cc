/*
 * Keeps one directory of copies for the whole process. reachable_by_others sends paths below the
 * checkout or build root to a single SharedStage, which makes the directory for the first copy,
 * remembers copies by source path under a mutex, and deletes them all when it is destroyed. A
 * failure gives back the original path and is not remembered, so the next call tries again.
 */
#include "shared_stage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

namespace testsupport {
namespace {

// The slash check keeps /src/app2 from counting as below /src/app; dir is not below itself either.
bool lies_below(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

bool in_checkout(const std::string& path) {
  return lies_below(path, RAVLEN_SOURCE_ROOT) || lies_below(path, RAVLEN_BUILD_ROOT);
}

class SharedStage {
 public:
  ~SharedStage() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string copy_of(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (auto known = copies_.find(path); known != copies_.end()) return known->second;
    if (dir_.empty() && !make_dir()) return path;
    const std::filesystem::path source(path);
    const std::filesystem::path copy = std::filesystem::path(dir_) / source.filename();
    std::error_code error;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) {
      // Others need to read and execute the copy whatever the source's mode was; data files get
      // the same 0755.
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec,
                                   error);
    }
    if (error) {
      std::cerr << "shared_stage: copying " << path << " to " << copy.string() << ": " << error.message() << "\n";
      return path;
    }
    return copies_[path] = copy.string();
  }

 private:
  bool make_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/ravlen-shared-XXXXXX";
    // mkdtemp fills in the name in place and makes the directory with mode 0700, which other users
    // could not enter.
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
      std::cerr << "shared_stage: cannot make " << pattern << "\n";
      return false;
    }
    dir_ = pattern;
    return true;
  }

  std::mutex mutex_;
  std::string dir_;
  std::map<std::string, std::string> copies_;
};

SharedStage& stage() {
  // Built at the first call and destroyed at normal exit, which removes the directory.
  static SharedStage the_stage;
  return the_stage;
}

}  // namespace

std::string reachable_by_others(const std::string& path) {
  return in_checkout(path) ? stage().copy_of(path) : path;
}

}  // namespace testsupport
