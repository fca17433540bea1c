/*
 * Opens single paths and walks trees so that an ActionCore acts on each object, and turns failures
 * into messages and result codes. A single path is opened once and the action works on that
 * descriptor. In a tree walk, CoreVisitor passes failed actions and walk failures alike to
 * ActionCore::settle, which counts them and decides whether the walk goes on. The JSON function at
 * the end works without a core, so it adds nothing to the run's counts.
 */
#include "cli/apply_action.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/escape.h"
#include "common/messages.h"
#include "json/nfs4_json_to_acl.h"
#include "walk/interrupt.h"
#include "walk/parallel_walker.h"
#include "walk/walk_progress.h"
#include "xattr/xattr_access.h"

namespace {

void name_failure(const std::string& path, const char* reason) {
  warn_msg("%s: %s", escape_control_characters(path).c_str(), reason);
}

// Takes the errno as a value, since the first message may change errno before the second is
// printed.
void report_stat_failure(const std::string& path, int error) {
  name_failure(path, std::strerror(error));
  print_error("An error occurred with stat(2) on %s.\n", escape_control_characters(path).c_str());
}

// What ravlen -R does with each object of the walk.
class ActionVisitor final : public CoreVisitor {
 public:
  using CoreVisitor::CoreVisitor;

 private:
  int act(const WalkObject& object) override { return core_.act_on(object.shown.c_str(), object.object, object.type); }
};

}  // namespace

// Results other than 0 tell the walk what to do next: stop, leave out a directory's contents, or
// go on past a failure.
int CoreVisitor::visit(const WalkObject& object) {
  if (caught_interrupt() != 0) return -1;
  // Another worker's failure has ended the run: this object is not begun.
  if (core_.stopping()) return WALK_NOT_BEGUN;
  const int result = act(object);
  if (result == 0) return 0;
  // settle gives 0 for a failure only when -k lets the run go on; any other value ends the walk
  // here.
  if (const int stop = core_.settle(result); stop != 0) return stop;
  if (object.contents && !contents_follow_failure(object)) {
    name_failure(object.shown, "no ACL to pass on, its contents are skipped");
    return WALK_SKIP_CONTENTS;
  }
  // Not 0, so that fail can recognise the directory later. Under -k, a directory whose action
  // returns 1 is counted once here; if listing it then fails, visit_result holds this value and
  // settle is told not to count it again.
  return WALK_FAILED_GO_ON;
}

int CoreVisitor::fail(const WalkFailure& failure) {
  // A directory that cannot be listed after its own visit failed has been
  // counted by that visit.
  const bool counted = failure.trouble == WalkTrouble::unreadable &&
                       (failure.visit_result == WALK_FAILED_GO_ON || failure.visit_result == WALK_SKIP_CONTENTS);
  // The report is printed even when the failure was already counted; counted affects the tally
  // alone.
  return core_.settle(report_walk_failure(failure, core_.plan().keep_going), counted);
}

int apply_action(const ActionCore& core, const char* path, const struct stat* st) {
  return act_on_held_path(path, st, [&](AclObject object, mode_t type) { return core.act_on(path, object, type); });
}

// Owns the descriptor: it is closed as soon as act returns, so act must not keep the object for
// later use.
int act_on_held_path(const char* path, const struct stat* st, const std::function<int(AclObject, mode_t)>& act) {
  const int fd = acl_object_open(AT_FDCWD, path, true);
  if (fd < 0) {
    report_stat_failure(path, errno);
    return 1;
  }
  struct stat own_status {};
  if (!st) {
    if (acl_object_status(fd, &own_status) != 0) {
      // Saved before close, which may overwrite errno.
      const int error = errno;
      close(fd);
      report_stat_failure(path, error);
      return 1;
    }
    st = &own_status;
  }
  // Masks out the permission bits, so a mode of 0100644 reaches act as 0100000, a regular file.
  const int result = act({fd, true}, st->st_mode & S_IFMT);
  close(fd);
  return result;
}

// A failure about one object returns 1 from its case; walk_failed leaves the switch and ends in
// -1.
int report_walk_failure(const WalkFailure& failure, bool keep_going) {
  const char* reason = std::strerror(failure.error);
  switch (failure.trouble) {
    case WalkTrouble::cannot_stat:
      report_stat_failure(failure.built, failure.error);
      return 1;
    case WalkTrouble::changed:
      name_failure(failure.built, "no longer the directory that was looked up");
      print_error("An error occurred with stat(2) on %s.\n", escape_control_characters(failure.built).c_str());
      return 1;
    case WalkTrouble::unreadable:
      // Acted on itself, but its contents cannot be walked.
      name_failure(failure.shown, (std::string("directory cannot be listed, its contents are skipped: ") + reason).c_str());
      return 1;
    case WalkTrouble::listing_failed:
      print_error("Failed to read directory %s: %s\n", escape_control_characters(failure.shown).c_str(), reason);
      if (keep_going) name_failure(failure.shown, "the rest of its contents are skipped");
      return 1;
    case WalkTrouble::cannot_resolve:
      name_failure(failure.shown, reason);
      // The reason twice, as perror(3) with the reason as its prefix.
      print_error("%s: %s\n", reason, reason);
      return 1;
    case WalkTrouble::walk_failed:
      name_failure(failure.shown, reason);
      break;
  }
  return -1;
}

int walk_with_progress(const ActionCore& core, const WalkStart& start, WalkVisitor& visitor) {
  const unsigned jobs = core.plan().jobs;
  int output_error = 0;
  const auto walk = [&start, jobs, &output_error](WalkVisitor& walked) {
    // Zero or one job walks serially on this thread. Only the parallel walk is given output_error,
    // so it stays 0 here.
    if (jobs <= 1) return walk_tree(system_walk_fs(), start, walked);
    return walk_tree_parallel(system_walk_fs(), start, walked, ParallelWalkOptions{jobs, false}, &output_error);
  };
  // The meter tells a failure counted without a failing result (test mode's
  // refusals) by the count of the thread that visited the object.
  const auto reported = [] { return ActionCore::failures_counted_on_this_thread(); };
  // The walk takes its visitor as an argument, so walk_with_meter can run it with a visitor of its
  // own choosing.
  const int walked = core.plan().progress ? walk_with_meter(visitor, walk, reported) : walk(visitor);
  // Handed over after the walk has ended; the core keeps it only if no earlier output failure was
  // noted.
  if (output_error != 0) core.note_output_failure(output_error);
  return walked;
}

int apply_action_to_tree(const ActionCore& core, const WalkStart& start) {
  ActionVisitor visitor(core);
  return walk_with_progress(core, start, visitor);
}

int apply_json_to_path(const char* path, const char* json) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    // Copied at once, because escaping the path for the message could change errno before strerror
    // reads it.
    const int error = errno;
    exit_msg(71, "%s: stat() failed: %s", escape_control_characters(path).c_str(), std::strerror(error));
  }
  // The kind of object has to be known before the text is parsed, which is why stat comes first.
  AclPtr acl(acl_nfs4_from_json(json, acl_nfs4_mode_is_directory(st.st_mode)));
  if (!acl) return -1;
  return acl_nfs4_store_path(acl.get(), path);
}
