#include "cli/apply_action.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "acl/ace_edits.h"
#include "acl/file_entries.h"
#include "acl/nfs4_acl.h"
#include "acl/trivial_acl.h"
#include "cli/edit_acl.h"
#include "cli/settings.h"
#include "cli/settled_files.h"
#include "walk/walk_type.h"
#include "common/escape.h"
#include "common/message_capture.h"
#include "common/messages.h"
#include "json/nfs4_json_to_acl.h"
#include "walk/parallel_walker.h"
#include "text/ace_from_text.h"
#include "text/aclflags_text.h"
#include "text/nfs4_ace_to_text_bsd.h"
#include "walk/walk_progress.h"
#include "xattr/xattr_access.h"

namespace {

// An action that builds a new ACL hands it over here; the one it replaces is
// released.
void take_over(AclPtr& acl, nfs4_acl* replacement) {
  if (replacement != acl.get()) acl.reset(replacement);
}

bool remove_at_position(nfs4_acl* acl) {
  const auto position = static_cast<uint32_t>(settings.ace_index);
  // Strictly less: the position equal to naces is refused by the removal
  // itself. Either failure ends with the same closing line.
  bool removed = false;
  if (acl->naces < position) {
    print_error("Index %u is out of range (%d ACEs in ACL)\n", position, static_cast<int>(acl->naces));
  } else {
    removed = acl_nfs4_remove_ace_at(acl, position) == 0;
  }
  if (!removed) print_error("Failed to remove ACE at index %u.\n", position);
  return removed;
}

bool add_entries(nfs4_acl* acl) {
  // No position given (or a negative one) adds in front.
  const int32_t index = std::max<int32_t>(settings.ace_index, 0);
  print_error("ace_index: %d, mod_string: %s\n", index, settings.mod_string);
  if (acl_nfs4_add_from_text(acl, settings.mod_string, index) != 0) {
    print_error("Failed while inserting ACE(s) (at index %d).\n", index);
    return false;
  }
  return true;
}

// Changes acl as the chosen action says; false after the failure's messages.
bool carry_out_action(AclPtr& acl, const char* path, mode_t type) {
  switch (settings.action) {
    case ACTION_MODIFY: {
      bool settled = false;
      if (acl_nfs4_modify_ace_for_object(acl.get(), settings.from_ace, settings.to_ace, &settled) != 0) {
        print_error("Failed while trying to replace ACE.\n");
        return false;
      }
      if (settled) count_settled_file();
      return true;
    }
    case ACTION_SET:
      if (acl_nfs4_add_from_text(acl.get(), settings.mod_string, 0) != 0) {
        print_error("Failed while inserting ACE(s).\n");
        return false;
      }
      return true;
    case ACTION_REMOVE:
      if (settings.ace_index != -1) return remove_at_position(acl.get());
      if (acl_nfs4_remove_matching(acl.get(), settings.mod_string) != 0) {
        print_error("Failed while removing matched ACE(s).\n");
        return false;
      }
      return true;
    case ACTION_ADD:
      return add_entries(acl.get());
    case ACTION_EDIT:
    {
      struct stat st {};
      st.st_mode = type;
      take_over(acl, edit_acl(path, &st, acl.get()));
      return acl != nullptr;
    }
    case ACTION_STRIP: {
      nfs4_acl* stripped = acl_nfs4_strip(acl.get());
      if (!stripped) {
        print_error("Failed to strip acl on path [%s]: %s\n", escape_control_characters(path).c_str(),
                    std::strerror(errno));
        return false;
      }
      take_over(acl, stripped);
      return true;
    }
    case ACTION_ACLFLAGS: {
      uint32_t flags = 0;
      if (!aclflags_from_text(settings.mod_string, &flags)) return false;
      acl->acl_flags = flags & ACL4_FLAGS_MASK;
      return true;
    }
    case ACTION_JSON: {
      // Only is_directory is taken from the loaded ACL. It goes before the
      // import, which may end the process.
      const int is_directory = acl->is_directory;
      acl.reset();
      acl.reset(acl_nfs4_from_json(settings.mod_string, is_directory));
      return acl != nullptr;
    }
    default:
      return false;
  }
}

int show_result(const char* path, const nfs4_acl* acl) {
  print_error("## Test mode only - the resulting ACL for \"%s\": \n", escape_control_characters(path).c_str());
  return acl_nfs4_print(message_stdout(), acl) == 0 ? 0 : 1;
}

// Entries given with inheritance flags act on a file as they do there. When
// none of them reaches the file, it keeps its ACL: nothing is stored, and test
// mode shows the ACL it keeps. The result, or nullopt to go on.
std::optional<int> settle_for_file(const char* path, AclObject object, nfs4_acl* acl) {
  if (!acl_nfs4_settle_file_entries(acl)) return std::nullopt;
  count_settled_file();
  if (acl->naces != 0) return std::nullopt;
  if (!settings.test_mode) return 0;
  const AclPtr kept(acl_nfs4_load_object(object, 0, path));
  if (!kept) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  return show_result(path, kept.get());
}

void report_stat_failure(const std::string& path) {
  print_error("An error occurred with stat(2) on %s.\n", escape_control_characters(path).c_str());
}

// What ravlen -R does with each object and failure of the walk.
class ActionVisitor final : public WalkVisitor {
 public:
  int visit(const WalkObject& object) override {
    return apply_action_to_object(object.shown.c_str(), object.object, object.type);
  }

  int fail(const WalkFailure& failure) override { return report_walk_failure(failure); }
};

}  // namespace

int apply_action(const char* path, const struct stat* st) {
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
  const int result = apply_action_to_object(path, {fd, true}, st->st_mode & S_IFMT);
  close(fd);
  return result;
}

int apply_action_to_object(const char* path, AclObject object, mode_t type) {
  const int is_directory = acl_nfs4_mode_is_directory(type);
  // The set action replaces whatever is stored, so it never reads it.
  AclPtr acl(settings.action == ACTION_SET ? nfs4_new_acl(is_directory)
                                           : acl_nfs4_load_object(object, is_directory, path));
  if (!acl) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  if (!carry_out_action(acl, path, type)) return 1;
  if (const std::optional<int> kept = settle_for_file(path, object, acl.get())) return *kept;

  return show_or_store(path, object, acl.get());
}

int show_or_store(const char* path, AclObject object, const nfs4_acl* acl) {
  if (settings.test_mode) return show_result(path, acl);
  const int stored = acl_nfs4_store_object(acl, object);
  if (stored != 0 && errno == ACL_OBJECT_UNREACHABLE) {
    warn_msg("%s: not stored: /proc/self/fd is not available", escape_control_characters(path).c_str());
  }
  return stored;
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

int walk_with_progress(const WalkStart& start, WalkVisitor& visitor, unsigned jobs) {
  const auto walk = [&start, jobs](WalkVisitor& walked) {
    if (jobs <= 1) return walk_tree(system_walk_fs(), start, walked);
    return walk_tree_parallel(system_walk_fs(), start, walked, ParallelWalkOptions{jobs, false});
  };
  if (!settings.progress) return walk(visitor);
  return walk_with_meter(visitor, walk);
}

int apply_action_to_tree(const WalkStart& start, unsigned jobs) {
  ActionVisitor visitor;
  return walk_with_progress(start, visitor, jobs);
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
