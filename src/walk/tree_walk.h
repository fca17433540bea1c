// The steps of one tree walk (walk/tree_walker.h says what it does), for
// the serial walk and for the parallel one, which hands each listed
// directory's entries to its workers instead of walking them in turn.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/walk_type.h"  // the walk types
#include "walk/tree_walker.h"
#include "walk/walk_fs.h"

// Takes the entries of a listed directory off the walk's hands.
class EntryScheduler {
 public:
  virtual ~EntryScheduler() = default;
  // dirfd is the open directory at built/shown (the caller's: whatever must
  // outlive the call is duplicated), entries its listing, list_error the
  // errno of a listing that failed part-way (else 0), depth the entries'.
  // 0, or what stops the walk.
  virtual int schedule(int dirfd, std::vector<WalkEntry> entries, int list_error, const std::string& built,
                       const std::string& shown, int depth) = 0;
};

inline std::string joined(const std::string& prefix, const std::string& name) {
  if (!prefix.empty() && prefix.back() == '/') return prefix + name;
  return prefix + "/" + name;
}

inline bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One walk: the calls, the visitor and, under the logical walk, the
// directories entered so far.
class TreeWalk {
 public:
  // Without a scheduler each listed directory's entries are walked at once,
  // in order (the serial walk); with one they are handed to it.
  TreeWalk(WalkFs& fs, WalkVisitor& visitor, int walk_type, EntryScheduler* scheduler = nullptr)
      : fs_(fs), visitor_(visitor), logical_(walk_type == WALK_LOGICAL), scheduler_(scheduler) {}

  int top(const WalkStart& start) {
    const char* path = start.typed.c_str();
    const int fd = fs_.open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow());
    if (fd >= 0) {
      struct stat st {};
      if (fs_.stat_fd(fd, &st) != 0) return close_and(fd, fail(WalkTrouble::walk_failed, start, errno));
      if (logical_) first_entry(st);
      return close_and(fd, walk_directory(fd, start.typed, start.shown, 0));
    }
    const int open_error = errno;
    const int held = fs_.open_at(AT_FDCWD, path, O_PATH | O_CLOEXEC | nofollow());
    if (held < 0) return fail(WalkTrouble::walk_failed, start, errno);
    struct stat st {};
    if (fs_.stat_fd(held, &st) != 0) return close_and(held, fail(WalkTrouble::walk_failed, start, errno));
    // A link at the top is not followed by the physical walks; the others
    // start from a resolved path, which names none.
    if (S_ISLNK(st.st_mode)) return close_and(held, 0);
    if (S_ISDIR(st.st_mode)) {
      if (open_error != EACCES) return close_and(held, fail(WalkTrouble::walk_failed, start, open_error));
      return close_and(held, unreadable_directory(held, start.typed, start.shown, 0));
    }
    return close_and(held, visit({held, true}, st.st_mode, start.typed, start.shown, 0));
  }

  // One entry of the directory parent (whose paths are parent_built and
  // parent_shown), and everything below it that is not handed to the
  // scheduler.
  int entry(int parent, const WalkEntry& entry, const std::string& parent_built, const std::string& parent_shown,
            int depth) {
    return walk_entry(parent, entry, parent_built, parent_shown, depth);
  }

  // The failure of a listing, reported after the entries it gave.
  int listing_failure(const std::string& built, const std::string& shown, int error) {
    return fail(WalkTrouble::listing_failed, built, shown, error);
  }

  // Any other failure of a call that the walk made.
  int walk_failure(const std::string& built, const std::string& shown, int error) {
    return fail(WalkTrouble::walk_failed, built, shown, error);
  }

 private:
  int nofollow() const { return logical_ ? 0 : O_NOFOLLOW; }

  static std::pair<dev_t, ino_t> key(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  // Whether the directory with this status is entered for the first time;
  // workers of a parallel walk ask at once.
  bool first_entry(const struct stat& st) {
    const std::lock_guard lock(entered_lock_);
    return entered_.insert(key(st)).second;
  }

  int close_and(int fd, int result) {
    fs_.close_fd(fd);
    return result;
  }

  int fail(WalkTrouble trouble, const std::string& built, const std::string& shown, int error, int visit_result = 0) {
    return visitor_.fail({trouble, built, shown, error, visit_result});
  }
  int fail(WalkTrouble trouble, const WalkStart& start, int error) {
    return fail(trouble, start.typed, start.shown, error);
  }

  // A status that could not be taken: the object is gone or out of reach,
  // or the walk cannot go on.
  int status_failure(const std::string& built, const std::string& shown, int error) {
    const bool out_of_reach = error == EACCES || error == ENOENT;
    return fail(out_of_reach ? WalkTrouble::cannot_stat : WalkTrouble::walk_failed, built, shown, error);
  }

  // The visit of a held object, once its path can be shown.
  int visit(AclObject object, mode_t mode, const std::string& built, const std::string& shown, int depth) {
    if (shown.size() >= PATH_MAX) return fail(WalkTrouble::cannot_resolve, built, shown, ENAMETOOLONG);
    return visitor_.visit({object, static_cast<mode_t>(mode & S_IFMT), shown, built, depth});
  }

  // An open directory: itself, then every entry that its listing gives.
  int walk_directory(int dirfd, const std::string& built, const std::string& shown, int depth) {
    if (const int result = visit({dirfd, false}, S_IFDIR, built, shown, depth); result != 0) return result;
    std::vector<WalkEntry> entries;
    const int listed = fs_.list(dirfd, &entries);
    const int list_error = errno;
    if (scheduler_) return scheduler_->schedule(dirfd, std::move(entries), listed != 0 ? list_error : 0, built, shown, depth + 1);
    for (const WalkEntry& entry : entries) {
      if (const int result = walk_entry(dirfd, entry, built, shown, depth + 1); result != 0) return result;
    }
    if (listed != 0) return fail(WalkTrouble::listing_failed, built, shown, list_error);
    return 0;
  }

  int walk_entry(int parent, const WalkEntry& entry, const std::string& parent_built,
                 const std::string& parent_shown, int depth) {
    const std::string built = joined(parent_built, entry.name);
    const std::string shown = joined(parent_shown, entry.name);
    const char* name = entry.name.c_str();
    if (entry.type == DT_LNK) return logical_ ? followed_link(parent, name, built, shown, depth) : 0;
    if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) {
      return held_object(parent, name, DTTOIF(entry.type), built, shown, depth);
    }
    struct stat st {};
    if (fs_.stat_at(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return status_failure(built, shown, errno);
    if (S_ISLNK(st.st_mode)) return logical_ ? followed_link(parent, name, built, shown, depth) : 0;
    if (S_ISDIR(st.st_mode)) return entered_directory(parent, name, st, built, shown, depth);
    return held_object(parent, name, st.st_mode, built, shown, depth);
  }

  // Anything but a directory, held by an O_PATH descriptor.
  int held_object(int parent, const char* name, mode_t mode, const std::string& built, const std::string& shown,
                  int depth) {
    const int fd = fs_.open_at(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return status_failure(built, shown, errno);
    return close_and(fd, visit({fd, true}, mode, built, shown, depth));
  }

  // A directory whose entry had the status seen: entered only when what
  // opens is that directory.
  int entered_directory(int parent, const char* name, const struct stat& seen, const std::string& built,
                        const std::string& shown, int depth) {
    if (logical_ && !first_entry(seen)) return 0;  // entered before: a loop, or a second way in
    const int fd = fs_.open_at(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow());
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES) return unreadable_entry(parent, name, seen, built, shown, depth);
      if (error == ELOOP || error == ENOTDIR || error == ENOENT) {
        return fail(WalkTrouble::changed, built, shown, ENOENT);
      }
      return fail(WalkTrouble::walk_failed, built, shown, error);
    }
    struct stat now {};
    if (fs_.stat_fd(fd, &now) != 0) return close_and(fd, fail(WalkTrouble::walk_failed, built, shown, errno));
    if (!same_object(seen, now)) return close_and(fd, fail(WalkTrouble::changed, built, shown, ENOENT));
    return close_and(fd, walk_directory(fd, built, shown, depth));
  }

  // A directory that cannot be listed is still visited itself, by an O_PATH
  // descriptor checked as an opened directory is.
  int unreadable_entry(int parent, const char* name, const struct stat& seen, const std::string& built,
                       const std::string& shown, int depth) {
    const int held = fs_.open_at(parent, name, O_PATH | O_CLOEXEC | nofollow());
    if (held < 0) return status_failure(built, shown, errno);
    struct stat now {};
    if (fs_.stat_fd(held, &now) != 0) return close_and(held, fail(WalkTrouble::walk_failed, built, shown, errno));
    if (!same_object(seen, now)) return close_and(held, fail(WalkTrouble::changed, built, shown, ENOENT));
    return close_and(held, unreadable_directory(held, built, shown, depth));
  }

  int unreadable_directory(int held, const std::string& built, const std::string& shown, int depth) {
    const int result = visit({held, true}, S_IFDIR, built, shown, depth);
    return fail(WalkTrouble::unreadable, built, shown, EACCES, result);
  }

  // Under the logical walk a link is followed: its target gets the
  // canonical path of the link, resolved once.
  int followed_link(int parent, const char* name, const std::string& built, const std::string& link_shown,
                    int depth) {
    struct stat st {};
    if (fs_.stat_at(parent, name, &st, 0) != 0) {
      if (errno == ENOENT) return 0;  // a link to nothing is passed over
      return status_failure(built, link_shown, errno);
    }
    std::string resolved;
    if (fs_.real_path(link_shown.c_str(), &resolved) != 0) {
      return fail(WalkTrouble::cannot_resolve, built, link_shown, errno);
    }
    if (S_ISDIR(st.st_mode)) return entered_directory(parent, name, st, built, resolved, depth);
    const int fd = fs_.open_at(parent, name, O_PATH | O_CLOEXEC);
    if (fd < 0) return status_failure(built, resolved, errno);
    struct stat now {};
    if (fs_.stat_fd(fd, &now) != 0) return close_and(fd, fail(WalkTrouble::walk_failed, built, resolved, errno));
    if (!same_object(st, now)) return close_and(fd, fail(WalkTrouble::changed, built, resolved, ENOENT));
    return close_and(fd, visit({fd, true}, now.st_mode, built, resolved, depth));
  }

  WalkFs& fs_;
  WalkVisitor& visitor_;
  const bool logical_;
  EntryScheduler* const scheduler_;
  std::mutex entered_lock_;
  std::set<std::pair<dev_t, ino_t>> entered_;
};

