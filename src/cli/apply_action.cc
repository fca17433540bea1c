#include "cli/apply_action.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/escape.h"
#include "common/messages.h"
#include "json/nfs4_json_to_acl.h"
#include "walk/parallel_walker.h"
#include "walk/walk_progress.h"
#include "xattr/xattr_access.h"

namespace {

void report_stat_failure(const std::string& path) {
  print_error("An error occurred with stat(2) on %s.\n", escape_control_characters(path).c_str());
}

// What ravlen -R does with each object and failure of the walk.
class ActionVisitor final : public WalkVisitor {
 public:
  explicit ActionVisitor(const ActionCore& core) : core_(core) {}

  int visit(const WalkObject& object) override {
    return core_.act_on(object.shown.c_str(), object.object, object.type);
  }

  int fail(const WalkFailure& failure) override { return report_walk_failure(failure); }

 private:
  const ActionCore& core_;
};

}  // namespace

int apply_action(const ActionCore& core, const char* path, const struct stat* st) {
  const int fd = acl_object_open(AT_FDCWD, path, true);
  if (fd < 0) {
    report_stat_failure(path);
    return 1;
  }
  struct stat own_status {};
  if (!st) {
    if (acl_object_status(fd, &own_status) != 0) {
      close(fd);
      report_stat_failure(path);
      return 1;
    }
    st = &own_status;
  }
  const int result = core.act_on(path, {fd, true}, st->st_mode & S_IFMT);
  close(fd);
  return result;
}

int report_walk_failure(const WalkFailure& failure) {
  switch (failure.trouble) {
    case WalkTrouble::cannot_stat:
    case WalkTrouble::changed:
      report_stat_failure(failure.built);
      return 1;
    case WalkTrouble::unreadable:
      // Acted on itself, but its contents cannot be walked.
      return 1;
    case WalkTrouble::listing_failed:
      print_error("Failed to read directory %s: %s\n", escape_control_characters(failure.shown).c_str(),
                  std::strerror(failure.error));
      return 1;
    case WalkTrouble::cannot_resolve:
      // The reason twice, as perror(3) with the reason as its prefix.
      print_error("%s: %s\n", std::strerror(failure.error), std::strerror(failure.error));
      return 1;
    case WalkTrouble::walk_failed:
      break;
  }
  return -1;
}

int walk_with_progress(const RunPlan& plan, const WalkStart& start, WalkVisitor& visitor) {
  const unsigned jobs = plan.jobs;
  const auto walk = [&start, jobs](WalkVisitor& walked) {
    if (jobs <= 1) return walk_tree(system_walk_fs(), start, walked);
    return walk_tree_parallel(system_walk_fs(), start, walked, ParallelWalkOptions{jobs, false});
  };
  if (!plan.progress) return walk(visitor);
  return walk_with_meter(visitor, walk);
}

int apply_action_to_tree(const ActionCore& core, const WalkStart& start) {
  ActionVisitor visitor(core);
  return walk_with_progress(core.plan(), start, visitor);
}

int apply_json_to_path(const char* path, const char* json) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    const int error = errno;
    exit_msg(71, "%s: stat() failed: %s", escape_control_characters(path).c_str(), std::strerror(error));
  }
  AclPtr acl(acl_nfs4_from_json(json, acl_nfs4_mode_is_directory(st.st_mode)));
  if (!acl) return -1;
  return acl_nfs4_store_path(acl.get(), path);
}
