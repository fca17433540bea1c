#include "cli/restore_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/restore_dump.h"
#include "dump/restore_reach.h"
#include "listing/get_listing.h"
#include "common/escape.h"
#include "common/message_capture.h"
#include "common/messages.h"
#include "walk/tree_walker.h"
#include "xattr/acl_store.h"
#include "xattr/object_acl.h"
#include "xattr/xattr_read.h"

namespace {

struct StreamCloser {
  void operator()(FILE* stream) const {
    if (stream != stdin) std::fclose(stream);
  }
};
using DumpStream = std::unique_ptr<FILE, StreamCloser>;

struct Tally {
  size_t done = 0;
  size_t failed = 0;
  int output_error = 0;  // the first failed write to standard output
};

void report(const DumpObject& object, const std::string& reason, Tally* tally) {
  warn_msg("%s: %s", escape_control_characters(object.path).c_str(), reason.c_str());
  ++tally->failed;
}

std::string unreachable_reason(const DumpObject& object, const ReachedObject& reached) {
  if (reached.link.empty()) return std::strerror(reached.error);
  if (reached.link == object.path) return "is a symbolic link";
  return escape_control_characters(reached.link) + " is a symbolic link";
}

// Why the store would refuse the ACL for this object, or nothing.
std::optional<std::string> store_refusal(const nfs4_acl* acl, AclObject held) {
  if (acl_nfs4_is_storable(acl)) {
    // What the object's attribute cannot hold: a name on the ids-only
    // attribute, ACL flags where there are none.
    std::string refusal = acl_store_refusal(system_acl_store(), acl, held);
    if (refusal.empty()) return std::nullopt;
    return refusal;
  }
  // EINVAL on a file's ACL with entries: they carry inheritance flags.
  if (!acl->is_directory && errno == EINVAL && acl->naces != 0) return "a file's ACL cannot carry inheritance flags";
  return std::string("ACL cannot be stored: ") + std::strerror(errno);
}

// "# file:", then the current and the new text, each under its label.
std::optional<std::string> difference_text(const DumpObject& object, const nfs4_acl* current) {
  const std::optional<std::string> now = acl_text_entries(current, 0);
  const std::optional<std::string> then = acl_text_entries(object.acl.get(), 0);
  if (!now || !then) return std::nullopt;
  return header_line("file", object.path.c_str()) + "# current:\n" + *now + "# new:\n" + *then + "\n";
}

// Test mode: prints the object when its ACL differs from the dump's. The
// bytes decide, as they do for a real restore: an ACL that would be stored
// as it is held shows no difference, whatever order its attribute reads it
// back in.
void compare(const DumpObject& object, AclObject held, Tally* tally) {
  std::vector<uint8_t> stored;
  std::vector<uint8_t> encoded;
  if (system_acl_store().read(held, &stored) &&
      acl_encode_for_store(system_acl_store(), object.acl.get(), held, &stored, &encoded) == 0 && encoded == stored) {
    ++tally->done;
    return;
  }
  const AclRead current = acl_nfs4_read_object(held, object.acl->is_directory);
  if (!current.acl) {
    const char* reason = std::strerror(current.error);
    report(object, current.failed == AclReadStep::decode ? std::string("ACL cannot be decoded: ") + reason : reason,
           tally);
    return;
  }
  if (!acl_nfs4_acl_same(current.acl.get(), object.acl.get())) {
    const std::optional<std::string> text = difference_text(object, current.acl.get());
    if (!text) {
      report(object, std::string("ACL cannot be written as text: ") + std::strerror(errno), tally);
      return;
    }
    // Written object by object, so that the reports on standard error stand
    // between the listings they belong between.
    if (tally->output_error == 0 && !write_all(STDOUT_FILENO, *text)) tally->output_error = errno;
  }
  ++tally->done;
}

// Whether the object could refuse the ACL, which only reaching it tells: a
// principal kept as written (the xdr attribute holds only ids), ACL flags
// ("system.nfs4_acl" has none), inheritance flags (a file cannot hold them).
bool object_may_refuse(const nfs4_acl* acl) {
  if (acl->acl_flags != 0) return true;
  for (const nfs4_ace* ace = acl_nfs4_first_ace(acl); ace; ace = ace->next) {
    if (acl_nfs4_who_is_kept(ace) || (ace->flags & ACE4_INHERITANCE_FLAGS) != 0) return true;
  }
  return false;
}

// Before the first write, the objects that cannot hold what the dump gives
// them are reported and left out (true in *refused), so that a
// restore never stops half-way for it. Only objects whose ACL some
// attribute could refuse are reached here; one that cannot be reached is
// reported when its turn comes.
std::vector<bool> refuse_unholdable(ObjectReacher& reacher, std::vector<DumpObject>& objects, Tally* tally) {
  std::vector<bool> refused(objects.size(), false);
  for (size_t i = 0; i < objects.size(); ++i) {
    DumpObject& object = objects[i];
    if (!object_may_refuse(object.acl.get())) continue;
    const ReachedObject reached = reacher.reach(object.path);
    if (!reached.fd) continue;
    object.acl->is_directory = acl_nfs4_mode_is_directory(reached.status.st_mode);
    if (const std::optional<std::string> refusal = store_refusal(object.acl.get(), {reached.fd.get(), true})) {
      report(object, *refusal, tally);
      refused[i] = true;
    }
  }
  return refused;
}

void restore_object(ObjectReacher& reacher, DumpObject& object, bool test_mode, Tally* tally) {
  const ReachedObject reached = reacher.reach(object.path);
  if (!reached.fd) {
    report(object, unreachable_reason(object, reached), tally);
    return;
  }
  object.acl->is_directory = acl_nfs4_mode_is_directory(reached.status.st_mode);
  const AclObject held{reached.fd.get(), true};
  if (const std::optional<std::string> refusal = store_refusal(object.acl.get(), held)) {
    report(object, *refusal, tally);
    return;
  }
  if (test_mode) {
    compare(object, held, tally);
    return;
  }
  // What the object holds already is not written again: a restore of an
  // unchanged tree reads and writes nothing else.
  std::vector<uint8_t> stored;
  const bool read = system_acl_store().read(held, &stored);
  // Without an attribute (or without /proc) the store says why it fails
  // too; any other failed read is the object's failure.
  if (!read && errno != ENODATA && errno != ACL_OBJECT_UNREACHABLE) {
    report(object, std::string("ACL cannot be read: ") + std::strerror(errno), tally);
    return;
  }
  bool written = false;
  if (acl_store(system_acl_store(), object.acl.get(), held, read ? &stored : nullptr, &written) != 0) {
    report(object, std::string("ACL cannot be stored: ") + acl_refusal_reason(errno), tally);
    return;
  }
  ++tally->done;
}

}  // namespace

int run_restore(const char* dump_name, bool test_mode) {
  const bool from_stdin = std::string_view(dump_name) == "-";
  DumpStream stream(from_stdin ? stdin : std::fopen(dump_name, "r"));
  if (!stream) {
    const int error = errno;
    print_error("Error opening dump file %s: %s\n", escape_control_characters(dump_name).c_str(),
                std::strerror(error));
    return 1;
  }
  Dump dump = read_dump(stream.get(), from_stdin ? "(stdin)" : escape_control_characters(dump_name).c_str());
  stream.reset();
  if (!dump.problems.empty()) return dump.status;

  make_room_for_walk_descriptors();  // one per level, as the tree walk holds them
  ObjectReacher reacher;
  // The objects the reader skipped have been reported already; they count
  // as failed.
  Tally tally{0, dump.skipped.size()};
  const std::vector<bool> refused = refuse_unholdable(reacher, dump.objects, &tally);
  for (size_t i = 0; i < dump.objects.size(); ++i) {
    if (!refused[i]) restore_object(reacher, dump.objects[i], test_mode, &tally);
  }
  if (tally.failed != 0) {
    warn_msg("%s %zu of %zu objects, %zu failed", test_mode ? "compared" : "restored", tally.done,
             tally.done + tally.failed, tally.failed);
  }
  if (tally.output_error != 0) warn_msg("standard output: %s", std::strerror(tally.output_error));
  return tally.failed != 0 || tally.output_error != 0 ? 1 : 0;
}
