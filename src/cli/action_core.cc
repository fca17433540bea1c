#include "cli/action_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "acl/ace_edits.h"
#include "acl/file_entries.h"
#include "acl/trivial_acl.h"
#include "cli/edit_acl.h"
#include "cli/orphan_removal.h"
#include "cli/principal_substitute.h"
#include "common/errno_keeper.h"
#include "common/escape.h"
#include "common/message_capture.h"
#include "common/messages.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

// An action that builds a new ACL hands it over here; the one it replaces is
// released.
void take_over(AclPtr& acl, nfs4_acl* replacement) {
  if (replacement != acl.get()) acl.reset(replacement);
}

bool remove_at_position(nfs4_acl* acl, int32_t ace_index) {
  const auto position = static_cast<uint32_t>(ace_index);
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

// Whether storing acl would write anything: its encoding differs from the
// bytes held, or they were never read.
bool would_write(AclStore& store, const nfs4_acl* acl, AclObject object, const std::vector<uint8_t>* held) {
  std::vector<uint8_t> encoded;
  return !held || acl_encode_for_store(store, acl, object, held, &encoded) != 0 || encoded != *held;
}

}  // namespace

void report_run_counts(const RunState& state) {
  warn_msg("%lu objects changed, %lu unchanged, %lu failed", state.changed.load(), state.unchanged.load(),
           state.failed.load());
}

void report_interrupted_run(const RunState& state) {
  warn_msg("interrupted: %lu objects changed, the rest not", state.changed.load());
}

namespace {

thread_local uint64_t failures_on_this_thread = 0;

}  // namespace

uint64_t ActionCore::failures_counted_on_this_thread() { return failures_on_this_thread; }

void ActionCore::count_failure() const {
  ++state_.failed;
  ++failures_on_this_thread;
}

void ActionCore::add_tallies(const ObjectTallies& tallies) const {
  if (tallies.settled) state_.settled.count();
  if (plan_.action == ACTION_SUBSTITUTE) state_.substituted.count(tallies.substituted);
  if (plan_.action == ACTION_REMOVE_ORPHANS) state_.orphans_removed.count(tallies.orphans_removed);
}

int ActionCore::settle(int result, bool counted_already) const {
  if (result == 0) return 0;
  if (!counted_already) count_failure();
  if (plan_.keep_going && state_.output_error == 0) return 0;
  state_.stopping = true;
  return result;
}

int ActionCore::show_result(const char* path, const nfs4_acl* acl) const {
  print_error("## Test mode only - the resulting ACL for \"%s\": \n", escape_control_characters(path).c_str());
  const int printed = acl_nfs4_print(message_stdout(), acl);
  if (printed == 0) return 0;
  if (printed == -2) note_output_failure(errno != 0 ? errno : EIO);
  return 1;
}

void ActionCore::note_output_failure(int error) const {
  // Only the first failure is told, by the run's end.
  int none = 0;
  state_.output_error.compare_exchange_strong(none, error);
}

bool ActionCore::stand_already(const nfs4_acl* acl, uint32_t position) const {
  const EntryList& added = acl->is_directory ? plan_.entries : plan_.entries_on_file;
  return acl_nfs4_entries_stand_at(acl, added.get(), position);
}

bool ActionCore::add_entries(nfs4_acl* acl) const {
  // No position given (or a negative one) adds in front.
  const int32_t index = std::max<int32_t>(plan_.ace_index, 0);
  if (!plan_.quiet) print_error("%s", plan_.add_line.c_str());
  const uint32_t position = acl_nfs4_add_position(acl, index);
  // Entries that already stand where they would go are not added twice: a
  // second identical entry changes nothing, and a rerun of an interrupted
  // walk must not double what the first run gave.
  if (stand_already(acl, position)) return true;
  uint32_t inserted = 0;
  if (acl_nfs4_insert_entries(acl, plan_.entries.get(), position, &inserted) != 0) {
    const int error = errno;
    print_error("ACL action failed\n");
    print_error("failed to get entry from text: %s\n", std::strerror(error));
    print_error("Failed while inserting ACE(s) (at index %d).\n", index);
    return false;
  }
  return true;
}

bool ActionCore::set_entries(nfs4_acl* acl) const {
  uint32_t inserted = 0;
  if (acl_nfs4_insert_entries(acl, plan_.entries.get(), 0, &inserted) != 0) {
    print_error("Failed while inserting ACE(s).\n");
    return false;
  }
  return true;
}

bool ActionCore::remove_entries(nfs4_acl* acl, ObjectTallies* tallies) const {
  if (plan_.ace_index != -1) return remove_at_position(acl, plan_.ace_index);
  bool settled = false;
  if (acl_nfs4_remove_matching_for_object(acl, plan_.entries.get(), &settled) != 0) {
    print_error("Failed while removing matched ACE(s).\n");
    return false;
  }
  tallies->settled = tallies->settled || settled;
  return true;
}

bool ActionCore::modify_entries(nfs4_acl* acl, ObjectTallies* tallies) const {
  bool settled = false;
  if (acl_nfs4_modify_ace_for_object(acl, single_entry(plan_.from_ace), single_entry(plan_.to_ace), &settled) != 0) {
    print_error("Failed while trying to replace ACE.\n");
    return false;
  }
  tallies->settled = tallies->settled || settled;
  return true;
}

bool ActionCore::apply_json(AclPtr& acl) const {
  // The document was checked when the run began; only the kind of object
  // is this one's.
  nfs4_acl* imported = acl_nfs4_clone(plan_.json_acl.get(), acl->is_directory);
  if (!imported) {
    print_error("Failed to allocate memory\n");
    return false;
  }
  take_over(acl, imported);
  return true;
}

bool ActionCore::remove_orphans(nfs4_acl* acl, const char* path, ObjectTallies* tallies) const {
  const OrphanRemoval outcome = remove_orphaned_entries(acl, id_record_of);
  if (outcome.unanswered) {
    const int error = errno;
    report_unanswered_id(path, outcome.position, *acl_nfs4_get_ace(acl, outcome.position), error);
    return false;
  }
  if (outcome.kept_whole) {
    warn_msg("%s: kept: every entry names an id without a record, and an ACL keeps at least one",
             escape_control_characters(path).c_str());
  }
  tallies->orphans_removed = outcome.removed;
  return true;
}

bool ActionCore::carry_out(AclPtr& acl, const char* path, mode_t type, ObjectTallies* tallies) const {
  switch (plan_.action) {
    case ACTION_MODIFY:
      return modify_entries(acl.get(), tallies);
    case ACTION_SET:
      return set_entries(acl.get());
    case ACTION_REMOVE:
      return remove_entries(acl.get(), tallies);
    case ACTION_ADD:
      return add_entries(acl.get());
    case ACTION_EDIT: {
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
    case ACTION_ACLFLAGS:
      acl->acl_flags = plan_.acl_flags & ACL4_FLAGS_MASK;
      return true;
    case ACTION_JSON:
      return apply_json(acl);
    case ACTION_SUBSTITUTE:
      tallies->substituted = substitute_principal(acl.get(), plan_.substitute_from, plan_.substitute_to);
      return true;
    case ACTION_REMOVE_ORPHANS:
      return remove_orphans(acl.get(), path, tallies);
    default:
      return false;
  }
}

// A file that none of the given entries reaches keeps its ACL: nothing is
// stored, and test mode shows the ACL it keeps.
int ActionCore::keep_unchanged_file(const char* path, AclObject object) const {
  if (plan_.test_mode) {
    const AclPtr kept(acl_load(store_, object, 0, nullptr, path));
    if (!kept) {
      print_error("Failed to instantiate ACL.\n");
      return 1;
    }
    if (const int result = show_result(path, kept.get()); result != 0) return result;
  }
  count_unchanged();
  return 0;
}

// The ACL the action starts from. The set action replaces whatever is
// stored, so it reads it only where the store needs it; -j replaces it too, and reads it only to
// know whether its result is already there, so a stored value the decoder
// refuses is replaced as -s would replace it.
AclPtr ActionCore::load_for_action(const char* path, AclObject object, int is_directory,
                                   std::vector<uint8_t>* held) const {
  if (plan_.action == ACTION_SET) {
    // Only where the store needs what is held (the NFSv4.1 pair) is it read:
    // an object without an ACL then simply holds nothing.
    if (acl_store_wants_held(store_, object) && !acl_read_stored(store_, object, held, path) && errno != ENODATA) {
      return nullptr;
    }
    return AclPtr(nfs4_new_acl(is_directory));
  }
  if (plan_.action != ACTION_JSON) return AclPtr(acl_load(store_, object, is_directory, held, path));
  if (!acl_read_to_act(store_, object, held, path)) return nullptr;
  return AclPtr(nfs4_new_acl(is_directory));
}

int ActionCore::act_on(const char* path, AclObject object, mode_t type) const {
  const int is_directory = acl_nfs4_mode_is_directory(type);
  std::vector<uint8_t> held;
  const bool reads = plan_.action != ACTION_SET || acl_store_wants_held(store_, object);
  AclPtr acl = load_for_action(path, object, is_directory, &held);
  if (!acl) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  ObjectTallies tallies;
  if (!carry_out(acl, path, type, &tallies)) return 1;
  // What the action brought in with inheritance flags (an edited text, a
  // JSON document) acts on a file as it does there.
  if (acl_nfs4_settle_file_entries(acl.get())) {
    tallies.settled = true;
    if (acl->naces == 0) {
      const int kept = keep_unchanged_file(path, object);
      if (kept == 0) add_tallies(tallies);
      return kept;
    }
  }
  // Counted only when what the object now holds (or would hold) is the
  // action's result: not after a failed store or a refusal.
  const uint64_t failures_before = failures_on_this_thread;
  const int result = show_or_store(path, object, acl.get(), reads ? &held : nullptr);
  if (result == 0 && failures_on_this_thread == failures_before) add_tallies(tallies);
  return result;
}

int ActionCore::show_or_store(const char* path, AclObject object, const nfs4_acl* acl,
                              const std::vector<uint8_t>* held) const {
  const std::string shown = escape_control_characters(path);
  // What a real run would refuse is said in test mode too; nothing is
  // stored either way.
  const std::string refused = acl_store_refusal(store_, acl, object);
  if (plan_.test_mode) {
    if (const int result = show_result(path, acl); result != 0) return result;
    // What a real run would refuse is said, and counted as the failure it
    // would be.
    if (!refused.empty()) {
      warn_msg("%s: would not be stored: %s", shown.c_str(), refused.c_str());
      count_failure();
      return 0;
    }
    ++(would_write(store_, acl, object, held) ? state_.changed : state_.unchanged);
    return 0;
  }
  if (!refused.empty()) {
    warn_msg("%s: %s", shown.c_str(), refused.c_str());
    return -1;
  }
  bool written = false;
  if (acl_store(store_, acl, object, held, &written) != 0) {
    const ErrnoKeeper keep;
    if (errno == ACL_OBJECT_UNREACHABLE) {
      warn_msg("%s: not stored: /proc/self/fd is not available", shown.c_str());
    } else {
      warn_msg("%s: %s", shown.c_str(), acl_refusal_reason(errno));
    }
    return -1;
  }
  ++(written ? state_.changed : state_.unchanged);
  return 0;
}
