#include "cli/get_run.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acl/trivial_acl.h"
#include "cli/access_filter.h"
#include "cli/access_report.h"
#include "cli/access_user.h"
#include "cli/audit_compare.h"
#include "cli/audit_inheritance.h"
#include "cli/audit_orphans.h"
#include "cli/audit_who.h"
#include "cli/object_audit.h"
#include "listing/get_listing.h"
#include "cli/get_options.h"
#include "cli/jobs_option.h"
#include "walk/walk_type.h"
#include "common/escape.h"
#include "common/message_capture.h"
#include "common/messages.h"
#include "common/version.h"
#include "text/nfs4_ace_to_text_bsd.h"
#include "walk/parallel_walker.h"
#include "walk/tree_walker.h"
#include "walk/walk_progress.h"
#include "xattr/xattr_access.h"
#include "xattr/xattr_read.h"

namespace {

// The run's options and whether any path failed, for the length of one run.
struct GetRun {
  const GetOptions* options = nullptr;
  const AccessUser* access = nullptr;  // with --access: the user asked about
  const AccessFilter* filter = nullptr;  // with --can or --cannot: the objects to report
  ObjectAudit* audit = nullptr;          // the question asked instead of the listing, if any
  std::atomic<bool> failed = false;    // set by the workers of -J
  bool output_failed = false;
  int output_error = 0;
};

// Objects reported by this thread, for the progress meter.
thread_local uint64_t failures_on_this_thread = 0;

void mark_failed(GetRun& run) {
  run.failed = true;
  ++failures_on_this_thread;
}

void report(GetRun& run, const std::string& path, const char* reason) {
  warn_msg("%s: %s", escape_control_characters(path).c_str(), reason);
  mark_failed(run);
}

void report_read_failure(GetRun& run, const char* path, const AclRead& read) {
  const char* reason = std::strerror(read.error);
  // A file system without the attribute (a Linux NFS client's mount, say,
  // whose ACLs are "system.nfs4_acl") gives only "Operation not supported",
  // which does not tell the user what is missing. EOPNOTSUPP is the same
  // number on Linux.
  if (read.failed == AclReadStep::read && read.error == ENOTSUP) {
    warn_msg("%s: the file system keeps no NFSv4 ACL in \"%s\"", escape_control_characters(path).c_str(),
             NFS4_ACL_XATTR);
    mark_failed(run);
    return;
  }
  if (read.failed == AclReadStep::decode) {
    warn_msg("%s: ACL cannot be decoded: %s", escape_control_characters(path).c_str(), reason);
    mark_failed(run);
  } else if (read.error == ACL_OBJECT_UNREACHABLE) {
    report(run, path, "cannot be reached: /proc/self/fd is not available");
  } else {
    report(run, path, reason);
  }
}

std::optional<std::string> listing_of(const GetRun& run, const char* path, const AclRead& read) {
  const GetOptions& options = *run.options;
  if (run.access) {
    if (run.filter &&
        !access_passes(*run.filter, acl_nfs4_effective_access(read.acl.get(), run.access->subject, read.owner))) {
      return std::string();
    }
    return access_report(path, read, *run.access, options.json, options.format_options);
  }
  if (options.json) {
    const bool numeric = (options.format_options & FORMAT_NUMERIC_IDS) != 0;
    return acl_json_listing(path, read.acl.get(), numeric ? JsonPrincipals::ids : JsonPrincipals::names, &read.owner);
  }
  return acl_text_listing(path, read.acl.get(), options.format_options, &read.owner);
}

// Writes what an object's listing or report says; nothing for an empty text.
void write_listing(GetRun& run, const std::string& listing) {
  if (listing.empty()) return;
  // Flushed path by path, so that the reports on standard error stand
  // between the listings they belong between.
  FILE* out = message_stdout();
  bool written = true;
  const auto write = [&] { written = std::fputs(listing.c_str(), out) != EOF && std::fflush(out) != EOF; };
  // A listing for the terminal takes the progress line away first; one
  // that a worker collects is written whole later, and guarded then.
  if (capture_active()) {
    write();
  } else {
    guarded_standard_output(write);
  }
  if (!written) {
    run.output_failed = true;
    run.output_error = errno;
  }
}

// Prints what was read for the object, or reports in one line why it cannot.
void print_read(GetRun& run, const AuditedObject& object, const AclRead& read) {
  if (!read.acl) {
    report_read_failure(run, object.path, read);
    return;
  }
  if (run.audit) {
    std::string report;
    if (!run.audit->audit(object, read, &report)) {
      mark_failed(run);
      return;
    }
    write_listing(run, report);
    return;
  }
  if (run.options->skip_trivial && acl_nfs4_is_trivial(read.acl.get())) return;
  const std::optional<std::string> listing = listing_of(run, object.path, read);
  if (!listing) {
    warn_msg("%s: ACL cannot be written as %s: %s", escape_control_characters(object.path).c_str(),
             run.options->json ? "JSON" : "text", std::strerror(errno));
    mark_failed(run);
    return;
  }
  write_listing(run, *listing);
}

// Objects are taken as ravlen's walk takes them, and shown under the
// operand as typed joined with the names walked. A failure is reported and the walk goes on; only a
// failure of the walk itself, or of standard output, stops it.
class GetVisitor final : public WalkVisitor {
 public:
  explicit GetVisitor(GetRun& run) : run_(run) {}

  int visit(const WalkObject& object) override {
    // -1: the object's status, for the owner and group lines.
    print_read(run_, {object.shown.c_str(), &object}, acl_nfs4_read_object(object.object, -1));
    return run_.output_failed ? 1 : 0;
  }

  int fail(const WalkFailure& failure) override {
    const char* reason = std::strerror(failure.error);
    switch (failure.trouble) {
      case WalkTrouble::cannot_stat:
      case WalkTrouble::changed:
      case WalkTrouble::cannot_resolve:
        report(run_, failure.built, reason);
        break;
      case WalkTrouble::unreadable:
        // The directory's own ACL is shown; its contents cannot be.
        report(run_, failure.shown, (std::string("directory cannot be read: ") + reason).c_str());
        break;
      case WalkTrouble::listing_failed:
        report(run_, failure.shown, (std::string("directory cannot be listed: ") + reason).c_str());
        break;
      case WalkTrouble::walk_failed:
        walk_error_ = failure.error;
        return -1;
    }
    return run_.output_failed ? 1 : 0;
  }

  int walk_error() const { return walk_error_; }

 private:
  GetRun& run_;
  std::atomic<int> walk_error_ = 0;
};

void walk_tree(GetRun& run, const char* entry) {
  const CanonicalPath resolved = canonical_path(entry);
  if (!resolved) {
    report(run, entry, std::strerror(errno));
    return;
  }
  const int walk_type = run.options->walk_type;
  // Objects are named as reached from the operand as typed ("proj/a/b",
  // "./a/b", "/srv/proj/a/b"), so that a dump made from a relative operand
  // restores into a copy elsewhere.
  const WalkStart start{walk_target(walk_type, entry, resolved.get()), entry, walk_type};
  GetVisitor visitor(run);
  if (run.audit) run.audit->begin_tree(entry, resolved.get());
  // Failures are reported and the walk goes on, so the meter counts the
  // ones each thread reported while it visited an object.
  int output_error = 0;
  const auto walk = [&](WalkVisitor& walked_by) {
    if (run.options->jobs <= 1) return walk_tree(system_walk_fs(), start, walked_by);
    return walk_tree_parallel(system_walk_fs(), start, walked_by, ParallelWalkOptions{run.options->jobs, true},
                              &output_error);
  };
  const int walked = run.options->progress ? walk_with_meter(visitor, walk, [] { return failures_on_this_thread; })
                                           : walk(visitor);
  if (output_error != 0) {
    run.output_failed = true;
    run.output_error = output_error;
    return;
  }
  if (walked == -1) {
    report(run, entry, std::strerror(visitor.walk_error()));
    return;
  }
  if (run.audit) {
    std::string rest;
    if (!run.audit->end_tree(&rest)) mark_failed(run);
    write_listing(run, rest);
  }
}

// The audit the options ask for, if any; false after a message when its
// principals, permissions or dump cannot be taken.
bool choose_audit(const GetOptions& options, std::unique_ptr<ObjectAudit>* audit) {
  const bool json = options.json;
  const int format = options.format_options;
  if (options.who) {
    std::optional<std::vector<AuditPrincipal>> principals = parse_audit_principals(options.who);
    if (!principals) return false;
    *audit = make_who_audit(std::move(*principals), json, format);
  } else if (options.orphans) {
    *audit = make_orphans_audit(json, format);
  } else if (options.check_inheritance) {
    *audit = make_inheritance_audit(json, format);
  } else if (options.compare_dump) {
    *audit = load_compare_audit(options.compare_dump, json, format);
    return *audit != nullptr;
  }
  return true;
}

std::optional<AccessFilter> choose_filter(const GetOptions& options, bool* refused) {
  *refused = false;
  if (!options.can && !options.cannot) return std::nullopt;
  std::optional<AccessFilter> filter = options.can ? parse_access_filter("--can", options.can, true)
                                                   : parse_access_filter("--cannot", options.cannot, false);
  *refused = !filter;
  return filter;
}

int list_paths(const GetOptions& options) {
  // A bad user or group stops the run before anything is printed.
  std::optional<AccessUser> access;
  if (options.access_user || options.access_groups) {
    access = resolve_access_user(options.access_user, options.access_groups);
    if (!access) return 1;
  }
  bool refused = false;
  const std::optional<AccessFilter> filter = choose_filter(options, &refused);
  if (refused) return 1;
  std::unique_ptr<ObjectAudit> audit;
  if (!choose_audit(options, &audit)) return 1;
  GetRun run{&options, access ? &*access : nullptr, filter ? &*filter : nullptr, audit.get()};
  if (options.recursive) make_room_for_walk_descriptors();
  for (const char* entry : options.paths) {
    if (options.recursive) {
      walk_tree(run, entry);
    } else {
      print_read(run, {entry, nullptr}, acl_nfs4_read_path(entry));
    }
    if (run.output_failed) {
      warn_msg("standard output: %s", std::strerror(run.output_error));
      return 1;
    }
  }
  if (audit && options.recursive) {
    std::string rest;
    if (!audit->end_run(&rest)) mark_failed(run);
    write_listing(run, rest);
    if (run.output_failed) {
      warn_msg("standard output: %s", std::strerror(run.output_error));
      return 1;
    }
  }
  if (run.failed) return 1;
  return audit && audit->found_difference() ? 2 : 0;
}

}  // namespace

int run_ravlen_get(int argc, char* argv[]) {
  const GetCommandLine line = parse_get_command_line(argc, argv);
  switch (line.command) {
    case GetCommand::help:
      print_get_usage(true);
      return 0;
    case GetCommand::version:
      std::printf("ravlen-get %s\n", RAVLEN_VERSION);
      return 0;
    case GetCommand::misuse:
      print_get_usage(false);
      return 1;
    case GetCommand::no_path:
      warn_msg("no path given");
      return 1;
    case GetCommand::bad_jobs:
      warn_msg("-J needs a number of workers from 1 to %u, not \"%s\"", MAX_JOBS, line.bad_jobs);
      return 1;
    case GetCommand::bad_xattr:
      return 1;
    case GetCommand::list:
      break;
  }
  return list_paths(line.options);
}
