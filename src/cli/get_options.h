// ravlen-get's command line: the print options, the walk options and the
// paths, with options and paths mixed freely and "--" before paths that
// begin with "-".
#pragma once

#include <vector>

#include "walk/walk_type.h"

struct GetOptions {
  int format_options = 0;  // FORMAT_NUMERIC_IDS, FORMAT_VERBOSE, FORMAT_APPEND_ID
  bool json = false;
  bool skip_trivial = false;  // list only ACLs that the strip action would change
  bool recursive = false;
  int walk_type = WALK_DEFAULT;
  bool progress = false;  // --progress: a progress meter on standard error for -R
  const char* access_user = nullptr;    // --access=USER: effective access instead of the ACL
  const char* access_groups = nullptr;  // --groups=LIST: the groups to take for that user
  const char* can = nullptr;     // --can=PERMS: with --access, only objects where all are allowed
  const char* cannot = nullptr;  // --cannot=PERMS: with --access, only objects where any is not
  const char* who = nullptr;     // --who=LIST: only the entries naming these principals
  bool orphans = false;          // --orphans: only the entries naming ids without a record
  bool check_inheritance = false;      // --check-inheritance: drift from what propagation gives
  const char* compare_dump = nullptr;  // --compare=DUMP: differences from the dump
  unsigned jobs = 1;  // workers of a tree walk (-J); 1 is the serial walk
  std::vector<const char*> paths;  // the argument strings, in command-line order
};

enum class GetCommand {
  list,     // print the paths
  help,     // the usage on standard output, status 0
  version,  // "ravlen-get VERSION", status 0
  misuse,   // the usage on standard error, status 1
  no_path,  // options but no path: a line saying so, status 1
  bad_jobs, // -J with no number of workers from 1 to MAX_JOBS: a line saying so, status 1
  bad_xattr, // --xattr naming no ACL attribute: said already, status 1
};

struct GetCommandLine {
  GetCommand command = GetCommand::misuse;
  GetOptions options;
  const char* bad_jobs = nullptr;  // the argument of -J that bad_jobs refuses
};

// Scans argv; no arguments at all, or a bad or conflicting option, is misuse:
// more than one of --access, --who, --orphans, --check-inheritance and
// --compare; --can or --cannot without --access, or both; -s with any of
// the last four; --check-inheritance or --compare without -R.
GetCommandLine parse_get_command_line(int argc, char* argv[]);

// The usage text, to standard output for -h and to standard error otherwise.
void print_get_usage(bool to_stdout);
