#include "cli/apply_action.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "acl/ace_edits.h"
#include "acl/file_entries.h"
#include "acl/nfs4_acl.h"
#include "acl/trivial_acl.h"
#include "cli/edit_acl.h"
#include "cli/settings.h"
#include "cli/settled_files.h"
#include "cli/walk_type.h"
#include "common/messages.h"
#include "json/nfs4_json_to_acl.h"
#include "text/ace_from_text.h"
#include "text/aclflags_text.h"
#include "text/nfs4_ace_to_text_bsd.h"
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
  if (settings.ace_index < 0) settings.ace_index = 0;
  print_error("ace_index: %d, mod_string: %s\n", settings.ace_index, settings.mod_string);
  if (acl_nfs4_add_from_text(acl, settings.mod_string, settings.ace_index) != 0) {
    print_error("Failed while inserting ACE(s) (at index %d).\n", settings.ace_index);
    return false;
  }
  return true;
}

// Changes acl as the chosen action says; false after the failure's messages.
bool carry_out_action(AclPtr& acl, const char* path, const struct stat* st) {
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
      take_over(acl, edit_acl(path, st, acl.get()));
      return acl != nullptr;
    case ACTION_STRIP: {
      nfs4_acl* stripped = acl_nfs4_strip(acl.get());
      if (!stripped) {
        print_error("Failed to strip acl on path [%s]: %s\n", path, std::strerror(errno));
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
  print_error("## Test mode only - the resulting ACL for \"%s\": \n", path);
  return acl_nfs4_print(stdout, acl) == 0 ? 0 : 1;
}

// Entries given with inheritance flags act on a file as they do there. When
// none of them reaches the file, it keeps its ACL: nothing is stored, and test
// mode shows the ACL it keeps. The result, or nullopt to go on.
std::optional<int> settle_for_file(const char* path, nfs4_acl* acl) {
  if (!acl_nfs4_settle_file_entries(acl)) return std::nullopt;
  count_settled_file();
  if (acl->naces != 0) return std::nullopt;
  if (!settings.test_mode) return 0;
  const AclPtr kept(acl_nfs4_load_path(path));
  if (!kept) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  return show_result(path, kept.get());
}

}  // namespace

int apply_action(const char* path, const struct stat* st) {
  struct stat own_status {};
  if (!st) {
    if (stat(path, &own_status) != 0) {
      print_error("An error occurred with stat(2) on %s.\n", path);
      return 1;
    }
    st = &own_status;
  }

  // The set action replaces whatever is stored, so it never reads it.
  AclPtr acl(settings.action == ACTION_SET ? nfs4_new_acl(acl_nfs4_mode_is_directory(st->st_mode))
                                           : acl_nfs4_load_path(path));
  if (!acl) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  if (!carry_out_action(acl, path, st)) return 1;
  if (const std::optional<int> kept = settle_for_file(path, acl.get())) return *kept;

  if (settings.test_mode) return show_result(path, acl.get());
  return acl_nfs4_store_path(acl.get(), path);
}

int walk_visit(const char* path, const struct stat* st, int type, struct FTW* position) {
  if (walk_passes_over(settings.walk_type, type, position->level)) return 0;
  if (type == FTW_NS) {
    print_error("An error occurred with stat(2) on %s.\n", path);
    return 1;
  }
  const CanonicalPath resolved = canonical_path(path);
  if (!resolved) {
    std::perror(std::strerror(errno));
    return 1;
  }
  const int result = apply_action(resolved.get(), st);
  // An unreadable directory gets the action itself, but its contents cannot
  // be walked.
  return type == FTW_DNR ? 1 : result;
}

int apply_json_to_path(const char* path, const char* json) {
  struct stat st {};
  if (stat(path, &st) != 0) exit_msg(71, "%s: stat() failed: %s", path, std::strerror(errno));
  AclPtr acl(acl_nfs4_from_json(json, acl_nfs4_mode_is_directory(st.st_mode)));
  if (!acl) return -1;
  return acl_nfs4_store_path(acl.get(), path);
}
