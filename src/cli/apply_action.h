// Carrying the planned action out on one path and on every object of a
// tree (walk/tree_walker.h), through an ActionCore (cli/action_core.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

#include "cli/action_core.h"
#include "walk/tree_walker.h"

// Opens path once (links followed) and acts on what it holds; st, when
// given, stands for the path's status, else the opened object's is taken
// ("An error occurred with stat(2) on %s." and 1 when the path cannot be
// opened or stated). Results as ActionCore::act_on.
int apply_action(const ActionCore& core, const char* path, const struct stat* st);

// The same opening for any work on one path: act(object, S_IFMT type) on
// the held object, or 1 after "ravlen: PATH: REASON" and the stat(2) line.
int act_on_held_path(const char* path, const struct stat* st, const std::function<int(AclObject, mode_t)>& act);

// ravlen's report of a walk's failure, the object and the reason always
// named ("ravlen: PATH: REASON" before any line that names neither): 1
// after the messages for a failure about one object, -1 when the walk
// itself failed. With keep_going, what is skipped is said.
int report_walk_failure(const WalkFailure& failure, bool keep_going);

// The visitor of ravlen's walks: each object's result settled by the core
// (counted; under -k the walk goes on), and no object started once SIGINT
// or SIGTERM is caught (the walk then ends with -1). Under -k a directory
// that failed and left its contents nothing to act on is passed over with
// its contents, said in one line; a directory counts as one failure, also
// when it then cannot be listed.
class CoreVisitor : public WalkVisitor {
 public:
  explicit CoreVisitor(const ActionCore& core) : core_(core) {}
  int visit(const WalkObject& object) final;
  int fail(const WalkFailure& failure) final;

 protected:
  // The action on one object: ActionCore::act_on's results.
  virtual int act(const WalkObject& object) = 0;
  // Whether the contents of a directory can still be acted on after its
  // own act failed (what it left in object.contents is all they get).
  virtual bool contents_follow_failure(const WalkObject& object) const {
    static_cast<void>(object);
    return true;
  }
  const ActionCore& core_;
};

// The tree walk of start with visitor, serial or with the plan's workers,
// counted on a progress meter on standard error with --progress. A failed
// write of the workers' standard output stops it (-1), told to the core.
int walk_with_progress(const ActionCore& core, const WalkStart& start, WalkVisitor& visitor);

// The action on every object of the tree at start, links passed over as
// the walk type says; each failure reported. 0; 1 for a failure reported
// (an object that cannot be examined or listed, an unreadable directory
// after its own action, a path that cannot be shown, a failed action); -1
// when a store or the walk itself failed. With jobs > 1 that many workers
// walk at once (walk/parallel_walker.h); the result is the one of the
// failure first in the serial walk.
int apply_action_to_tree(const ActionCore& core, const WalkStart& start);

// Stores the ACL described by the JSON text on path: the store's result, or -1
// without an ACL. Ends the process with status 71 when path cannot be stat(2)ed.
int apply_json_to_path(const char* path, const char* json);
