#include "cli/get_run.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/get_listing.h"
#include "cli/get_options.h"
#include "cli/jobs_option.h"
#include "cli/options.h"
#include "cli/walk_type.h"
#include "common/messages.h"
#include "text/nfs4_ace_to_text_bsd.h"
#include "xattr/xattr_read.h"

namespace {

// The walk's callback gets no user data: the run's options and whether any
// path failed live here for the length of one run.
struct GetRun {
  const GetOptions* options = nullptr;
  bool failed = false;
  bool output_failed = false;
  int output_error = 0;
};
GetRun run_state;

void report(const char* path, const char* reason) {
  warn_msg("%s: %s", path, reason);
  run_state.failed = true;
}

void report_read_failure(const char* path, const AclRead& read) {
  const char* reason = std::strerror(read.error);
  if (read.failed == AclReadStep::decode) {
    warn_msg("%s: ACL cannot be decoded: %s", path, reason);
    run_state.failed = true;
  } else {
    report(path, reason);
  }
}

std::optional<std::string> listing_of(const char* path, const nfs4_acl* acl, const GetOptions& options) {
  if (options.json) {
    const bool numeric = (options.format_options & FORMAT_NUMERIC_IDS) != 0;
    return acl_json_listing(path, acl, numeric ? JsonPrincipals::ids : JsonPrincipals::names);
  }
  return acl_text_listing(path, acl, options.format_options);
}

// Prints the ACL of path, or reports in one line why it cannot.
void print_path(const char* path) {
  const AclRead read = acl_nfs4_read_path(path);
  if (!read.acl) {
    report_read_failure(path, read);
    return;
  }
  const std::optional<std::string> listing = listing_of(path, read.acl.get(), *run_state.options);
  if (!listing) {
    warn_msg("%s: ACL cannot be written as %s: %s", path, run_state.options->json ? "JSON" : "text",
             std::strerror(errno));
    run_state.failed = true;
    return;
  }
  // Flushed path by path, so that the reports on standard error stand
  // between the listings they belong between.
  if (std::fputs(listing->c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
    run_state.output_failed = true;
    run_state.output_error = errno;
  }
}

// Objects are taken as ravlen's walk takes them: links below the top (and
// under -P, the top too) are skipped, everything else is shown under its
// canonical path. A failure is reported and the walk goes on.
int visit(const char* path, const struct stat*, int type, struct FTW* position) {
  const int walk_error = errno;  // why the walk could not stat or read the object
  if (walk_passes_over(run_state.options->walk_type, type, position->level)) return 0;
  if (type == FTW_NS) {
    report(path, walk_error != 0 ? std::strerror(walk_error) : "cannot be examined");
    return 0;
  }
  const CanonicalPath resolved = canonical_path(path);
  if (!resolved) {
    report(path, std::strerror(errno));
    return 0;
  }
  print_path(resolved.get());
  // The directory's own ACL is shown; its contents cannot be.
  if (type == FTW_DNR) {
    std::string reason = "directory cannot be read";
    if (walk_error != 0) reason += std::string(": ") + std::strerror(walk_error);
    report(resolved.get(), reason.c_str());
  }
  return run_state.output_failed ? 1 : 0;
}

void walk_tree(const char* entry) {
  const CanonicalPath resolved = canonical_path(entry);
  if (!resolved) {
    report(entry, std::strerror(errno));
    return;
  }
  const int walk_type = run_state.options->walk_type;
  if (nftw(walk_target(walk_type, entry, resolved.get()), visit, 1, walk_nftw_flags(walk_type)) == -1) {
    report(entry, std::strerror(errno));
  }
}

int list_paths(const GetOptions& options) {
  run_state = GetRun{&options};
  for (const char* entry : options.paths) {
    if (options.recursive) {
      walk_tree(entry);
    } else {
      print_path(entry);
    }
    if (run_state.output_failed) {
      warn_msg("standard output: %s", std::strerror(run_state.output_error));
      return 1;
    }
  }
  return run_state.failed ? 1 : 0;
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
    case GetCommand::list:
      break;
  }
  return list_paths(line.options);
}
