// The tree walk of ravlen -R and ravlen-get -R, by descriptor. The top is
// opened once. Every other object is held by an O_PATH descriptor opened
// relative to its parent's when its name is looked up (O_NOFOLLOW but for a
// directory under the logical walk), and never opened for reading unless it
// is a directory: a directory is then opened for listing through that
// descriptor (/proc/self/fd/N), so that what is listed is exactly what was
// looked up, and a link or another directory put in its place meanwhile is
// never entered. Without /proc it is opened relative to the parent again,
// O_DIRECTORY|O_NOFOLLOW (following under -L), and checked against the held
// one (device and inode); a mismatch is reported as changed. Types come
// from the directory's listing; a status is taken relative to the parent
// only for an entry whose type is not given, and under -L for a link.
// A directory stays in the walk's hands once opened: when it is moved or
// replaced afterwards, the walk goes on inside the directory it holds.
//
// Objects are visited as nftw(3) visits them: each directory before its
// contents, the contents in the directory's order. Links below the top are
// passed over, and at the top too under the physical walk; the logical walk
// follows them (one realpath(3) per link, for the path shown) and enters no
// directory twice. Descriptors held: one per level of the current path,
// plus one for the object being visited; a path within PATH_MAX has at most
// PATH_MAX / 2 levels.
//
// The walker keeps no state beyond one walk and calls nothing but its
// WalkFs; what is done with each object, and with each failure, is the
// visitor's.
#pragma once

#include <sys/stat.h>

#include <climits>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "walk/walk_fs.h"
#include "xattr/object_acl.h"

// What a visitor keeps of a directory for the objects in it (the ACL they
// inherit from, say); the walk holds it while the directory's contents are
// walked, and drops it afterwards.
using WalkContext = std::shared_ptr<const void>;

// One object as the visitor gets it; the references live for the call.
struct WalkObject {
  AclObject object;          // the held descriptor
  mode_t type;               // its S_IFMT bits
  const std::string& shown;  // the shown prefix joined with the names walked
  const std::string& built;  // the path as typed joined with the names walked
  int depth;                 // 0 for the top
  // The context the visitor left for the directory holding the object; null
  // at the top and when it left none.
  const WalkContext* parent = nullptr;
  // For a directory whose contents will be walked: what the visitor puts
  // here its contents get as parent. Null for every other object.
  WalkContext* contents = nullptr;
};

enum class WalkTrouble {
  cannot_stat,       // the entry's status cannot be taken (EACCES, ENOENT)
  changed,           // without /proc: the name no longer names the directory looked up
  unreadable,        // a directory that cannot be opened for listing, after its visit
  listing_failed,    // the listing of a directory failed part-way
  cannot_resolve,    // the path to show is too long, or a followed link cannot be resolved
  walk_failed,       // any other failure of a call
};

struct WalkFailure {
  WalkTrouble trouble;
  const std::string& built;  // the entry's path as typed
  const std::string& shown;  // the entry's path to show
  int error;                 // errno
  int visit_result;          // unreadable: what the directory's own visit returned
};

// Besides 0, two results of a visit go on with the walk: the object failed
// and was reported, and a directory's contents are walked all the same
// (WALK_FAILED_GO_ON) or passed over (WALK_SKIP_CONTENTS). A directory that
// then cannot be listed gets either as its failure's visit_result.
inline constexpr int WALK_FAILED_GO_ON = INT_MIN;
inline constexpr int WALK_SKIP_CONTENTS = INT_MIN + 1;
// The visitor left the object alone (the run is ending): a directory's
// contents are passed over, and one that cannot be listed is no failure.
inline constexpr int WALK_NOT_BEGUN = INT_MIN + 2;

// What a walk does with what it finds: 0 goes on, so do the three results
// above from a visit, anything else stops the walk and is its result.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  virtual int visit(const WalkObject& object) = 0;
  virtual int fail(const WalkFailure& failure) = 0;
};

struct WalkStart {
  std::string typed;  // what is opened, and the start of the built paths
  std::string shown;  // the start of the shown paths (the canonical top)
  int walk_type;      // WALK_DEFAULT, WALK_LOGICAL or WALK_PHYSICAL
};

// Walks the tree at start: 0, or the first result of the visitor that stops it.
int walk_tree(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor);

// Takes the entries of a listed directory off the walk's hands, for the
// parallel walk (walk/parallel_walker.h).
class EntryScheduler {
 public:
  virtual ~EntryScheduler() = default;
  // dirfd is the open directory at built/shown (the caller's: whatever must
  // outlive the call is duplicated), entries its listing, list_error the
  // errno of a listing that failed part-way (else 0), depth the entries',
  // contents what the directory's visit left for them (WalkObject), to be
  // given back to entry(). 0, or what stops the walk.
  virtual int schedule(int dirfd, std::vector<WalkEntry> entries, int list_error, const std::string& built,
                       const std::string& shown, int depth, const WalkContext& contents) = 0;
};

namespace walk_detail {
class Walk;
}

// The same walk, but each listed directory's entries go to the scheduler
// instead of being walked in turn; the scheduler calls entry() for each of
// them (and listing_failure() after them when the listing failed part-way),
// from any thread. The results are the visitor's, as for walk_tree.
class ScheduledWalk {
 public:
  ScheduledWalk(WalkFs& fs, WalkVisitor& visitor, int walk_type, EntryScheduler& scheduler);
  ~ScheduledWalk();
  ScheduledWalk(const ScheduledWalk&) = delete;
  ScheduledWalk& operator=(const ScheduledWalk&) = delete;

  int top(const WalkStart& start);
  int entry(int parent, const WalkEntry& entry, const std::string& parent_built, const std::string& parent_shown,
            int depth, const WalkContext& parent_context);
  int listing_failure(const std::string& built, const std::string& shown, int error);
  // Any other failure of a call the scheduler made for the walk.
  int walk_failure(const std::string& built, const std::string& shown, int error);

 private:
  std::unique_ptr<walk_detail::Walk> walk_;
};

// Raises the soft descriptor limit so that a walk of the deepest path
// PATH_MAX allows has its descriptors (as far as the hard limit permits).
void make_room_for_walk_descriptors();
