#include "walk/tree_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "walk/walk_type.h"  // the walk types
#include "common/errno_keeper.h"

// Named rather than anonymous only so that ScheduledWalk (tree_walker.h)
// can hold a Walk.
namespace walk_detail {

std::string joined(const std::string& prefix, const std::string& name) {
  if (!prefix.empty() && prefix.back() == '/') return prefix + name;
  return prefix + "/" + name;
}

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One walk: the calls, the visitor and, under the logical walk, the
// directories entered so far.
class Walk {
 public:
  // Without a scheduler each listed directory's entries are walked at once,
  // in order (the serial walk); with one they are handed to it.
  Walk(WalkFs& fs, WalkVisitor& visitor, int walk_type, EntryScheduler* scheduler = nullptr)
      : fs_(fs), visitor_(visitor), logical_(walk_type == WALK_LOGICAL), scheduler_(scheduler) {}

  int top(const WalkStart& start) {
    const char* path = start.typed.c_str();
    const int fd = fs_.open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow());
    if (fd >= 0) {
      if (logical_) {
        struct stat st {};
        if (fs_.stat_fd(fd, &st) != 0) return close_and(fd, fail(WalkTrouble::walk_failed, start, errno));
        first_entry(st);
      }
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

  // One entry of the directory parent, and what is below it that is not
  // handed to the scheduler.
  int entry(int parent, const WalkEntry& entry, const std::string& parent_built, const std::string& parent_shown,
            int depth, const WalkContext& parent_context) {
    contexts_.push_back(parent_context);
    const int result = walk_entry(parent, entry, parent_built, parent_shown, depth);
    contexts_.pop_back();
    return result;
  }

  // A failure that the scheduler meets, reported as the walk's own.
  int report(WalkTrouble trouble, const std::string& built, const std::string& shown, int error) {
    return fail(trouble, built, shown, error);
  }

 private:
  int nofollow() const { return logical_ ? 0 : O_NOFOLLOW; }

  static std::pair<dev_t, ino_t> key(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  // Whether the directory with this status is entered for the first time;
  // the workers of a parallel walk ask at once.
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

  // The visit of a held object, once its path can be shown; contents is
  // given for a directory whose contents come next.
  // The visitor's own result goes to *outcome when given; a failure it went
  // on past is 0 here.
  int visit(AclObject object, mode_t mode, const std::string& built, const std::string& shown, int depth,
            WalkContext* contents = nullptr, int* outcome = nullptr) {
    const WalkContext* parent = contexts_.empty() ? nullptr : &contexts_.back();
    const int result =
        shown.size() >= PATH_MAX
            ? fail(WalkTrouble::cannot_resolve, built, shown, ENAMETOOLONG)
            : visitor_.visit({object, static_cast<mode_t>(mode & S_IFMT), shown, built, depth, parent, contents});
    if (outcome) *outcome = result;
    return result == WALK_FAILED_GO_ON || result == WALK_SKIP_CONTENTS || result == WALK_NOT_BEGUN ? 0 : result;
  }

  // An open directory: itself, then every entry that its listing gives,
  // with the context its visit left.
  int walk_directory(int dirfd, const std::string& built, const std::string& shown, int depth) {
    WalkContext contents;
    int outcome = 0;
    if (const int result = visit({dirfd, false}, S_IFDIR, built, shown, depth, &contents, &outcome); result != 0) {
      return result;
    }
    if (outcome == WALK_SKIP_CONTENTS || outcome == WALK_NOT_BEGUN) return 0;
    contexts_.push_back(std::move(contents));
    const int result = walk_contents(dirfd, built, shown, depth);
    contexts_.pop_back();
    return result;
  }

  int walk_contents(int dirfd, const std::string& built, const std::string& shown, int depth) {
    std::vector<WalkEntry> entries;
    const int listed = fs_.list(dirfd, &entries);
    const int list_error = errno;
    if (scheduler_) {
      return scheduler_->schedule(dirfd, std::move(entries), listed != 0 ? list_error : 0, built, shown, depth + 1,
                                  contexts_.back());
    }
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
    if (entry.type == DT_DIR) return held_directory(parent, name, built, shown, depth);
    if (entry.type != DT_UNKNOWN) return held_object(parent, name, DTTOIF(entry.type), built, shown, depth);
    struct stat st {};
    if (fs_.stat_at(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return status_failure(built, shown, errno);
    if (S_ISLNK(st.st_mode)) return logical_ ? followed_link(parent, name, built, shown, depth) : 0;
    if (S_ISDIR(st.st_mode)) return held_directory(parent, name, built, shown, depth);
    return held_object(parent, name, st.st_mode, built, shown, depth);
  }

  // Anything but a directory, held by an O_PATH descriptor.
  int held_object(int parent, const char* name, mode_t mode, const std::string& built, const std::string& shown,
                  int depth) {
    const int fd = fs_.open_at(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return status_failure(built, shown, errno);
    return close_and(fd, visit({fd, true}, mode, built, shown, depth));
  }

  // A directory is held by an O_PATH descriptor when its name is looked up,
  // and then opened through that descriptor: what is listed is what was
  // looked up, whatever the name names by then. The O_PATH descriptor goes
  // as soon as the listing one is open, so that a level holds one.
  int held_directory(int parent, const char* name, const std::string& built, const std::string& shown, int depth) {
    const int held = fs_.open_at(parent, name, O_PATH | O_CLOEXEC | nofollow());
    if (held < 0) return status_failure(built, shown, errno);
    if (logical_) {
      struct stat st {};
      if (fs_.stat_fd(held, &st) != 0) return close_and(held, fail(WalkTrouble::walk_failed, built, shown, errno));
      // Entered before: a loop, or a second way in.
      if (!first_entry(st)) return close_and(held, 0);
    }
    const int fd = open_for_listing(parent, name, held);
    if (fd >= 0) {
      fs_.close_fd(held);
      return close_and(fd, walk_directory(fd, built, shown, depth));
    }
    const int error = errno;
    if (error == EACCES) return close_and(held, unreadable_directory(held, built, shown, depth));
    if (error == ESTALE) return close_and(held, fail(WalkTrouble::changed, built, shown, ENOENT));
    if (error == ENOTDIR || error == ELOOP) return close_and(held, no_longer_directory(held, built, shown, depth));
    return close_and(held, fail(WalkTrouble::walk_failed, built, shown, error));
  }

  // The held directory opened for listing: through /proc/self/fd where it
  // is there; else relative to the parent again (O_NOFOLLOW but under -L)
  // and checked against what is held, device and inode. -1 with errno;
  // ESTALE when the name no longer names what is held.
  int open_for_listing(int parent, const char* name, int held) {
    const int fd = fs_.open_held_directory(held);
    if (fd >= 0 || errno != ACL_OBJECT_UNREACHABLE) return fd;
    const int reopened = fs_.open_at(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow());
    if (reopened < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) errno = ESTALE;
      return -1;
    }
    struct stat was {};
    struct stat now {};
    if (fs_.stat_fd(held, &was) != 0 || fs_.stat_fd(reopened, &now) != 0) {
      const ErrnoKeeper keep;
      fs_.close_fd(reopened);
      return -1;
    }
    if (!same_object(was, now)) {
      fs_.close_fd(reopened);
      errno = ESTALE;
      return -1;
    }
    return reopened;
  }

  // Listed as a directory, but something else by the time it was looked
  // up: taken as what it is then, a link passed over like any other.
  int no_longer_directory(int held, const std::string& built, const std::string& shown, int depth) {
    struct stat st {};
    if (fs_.stat_fd(held, &st) != 0) return fail(WalkTrouble::walk_failed, built, shown, errno);
    if (S_ISLNK(st.st_mode)) return 0;
    return visit({held, true}, st.st_mode, built, shown, depth);
  }

  int unreadable_directory(int held, const std::string& built, const std::string& shown, int depth) {
    int outcome = 0;
    visit({held, true}, S_IFDIR, built, shown, depth, nullptr, &outcome);
    if (outcome == WALK_NOT_BEGUN) return 0;
    return fail(WalkTrouble::unreadable, built, shown, EACCES, outcome);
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
    if (S_ISDIR(st.st_mode)) return held_directory(parent, name, built, resolved, depth);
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
  // One per directory of the current path on this thread: a scheduled walk
  // is called from several threads at once, each on its own path.
  static thread_local std::vector<WalkContext> contexts_;
};

}  // namespace walk_detail

using walk_detail::Walk;

int walk_tree(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor) {
  Walk walk(fs, visitor, start.walk_type);
  return walk.top(start);
}

thread_local std::vector<WalkContext> Walk::contexts_;

ScheduledWalk::ScheduledWalk(WalkFs& fs, WalkVisitor& visitor, int walk_type, EntryScheduler& scheduler)
    : walk_(std::make_unique<Walk>(fs, visitor, walk_type, &scheduler)) {}

ScheduledWalk::~ScheduledWalk() = default;

int ScheduledWalk::top(const WalkStart& start) { return walk_->top(start); }

int ScheduledWalk::entry(int parent, const WalkEntry& entry, const std::string& parent_built,
                         const std::string& parent_shown, int depth, const WalkContext& parent_context) {
  return walk_->entry(parent, entry, parent_built, parent_shown, depth, parent_context);
}

int ScheduledWalk::listing_failure(const std::string& built, const std::string& shown, int error) {
  return walk_->report(WalkTrouble::listing_failed, built, shown, error);
}

int ScheduledWalk::walk_failure(const std::string& built, const std::string& shown, int error) {
  return walk_->report(WalkTrouble::walk_failed, built, shown, error);
}

void make_room_for_walk_descriptors() {
  // One per level of the deepest path there can be, and a few besides.
  constexpr rlim_t kWanted = PATH_MAX / 2 + 64;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWanted ? kWanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}
