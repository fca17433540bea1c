#include "cli/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/action_core.h"
#include "cli/apply_action.h"
#include "cli/jobs_option.h"
#include "cli/orphan_survey.h"
#include "cli/plan_entries.h"
#include "cli/propagate_tree.h"
#include "cli/restore_run.h"
#include "cli/spec_file.h"
#include "cli/xattr_option.h"
#include "common/escape.h"
#include "common/messages.h"
#include "common/version.h"
#include "walk/interrupt.h"
#include "walk/walk_type.h"

namespace {

constexpr char kShortOptions[] = "-:a:A:s:S:x:X:j:m:p:bethvHRPLJ:kq";
constexpr char kEditorName[] = "morvik";
constexpr int kRestoreOption = 256;  // --restore has no short form
constexpr int kPropagateOption = 257;
constexpr int kProgressOption = 258;
constexpr int kSubstituteOption = 259;
constexpr int kRemoveOrphansOption = 260;
constexpr int kXattrOption = 261;

const struct option kLongOptions[] = {
    {"add-spec", required_argument, nullptr, 'a'},
    {"add-file", required_argument, nullptr, 'A'},
    {"set-spec", required_argument, nullptr, 's'},
    {"set-file", required_argument, nullptr, 'S'},
    {"remove-spec", required_argument, nullptr, 'x'},
    {"remove-file", required_argument, nullptr, 'X'},
    {"modify", required_argument, nullptr, 'm'},
    {"strip", no_argument, nullptr, 'b'},
    {"apply-json", required_argument, nullptr, 'j'},
    {"edit", no_argument, nullptr, 'e'},
    {"test", no_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"more-help", no_argument, nullptr, 'H'},
    {"recursive", no_argument, nullptr, 'R'},
    {"physical", no_argument, nullptr, 'P'},
    {"logical", no_argument, nullptr, 'L'},
    {"restore", required_argument, nullptr, kRestoreOption},
    {"propagate", no_argument, nullptr, kPropagateOption},
    {"progress", no_argument, nullptr, kProgressOption},
    {"substitute", required_argument, nullptr, kSubstituteOption},
    {"remove-orphans", no_argument, nullptr, kRemoveOrphansOption},
    {"xattr", required_argument, nullptr, kXattrOption},
    {"jobs", required_argument, nullptr, 'J'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"quiet", no_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// The scan either goes on or ends the run with a status.
struct ScanResult {
  bool done = false;
  int status = 0;
};
constexpr ScanResult kGoOn{};
constexpr ScanResult finish(int status) { return {true, status}; }

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The scan's state: the plan as it is being made, and what only the scan
// needs.
struct CommandLine {
  int argc;
  char** argv;
  const char* program;
  RunPlan plan;
  const char* spec_file = nullptr;
};

ScanResult claim_action(CommandLine& cl, int action) {
  if (cl.plan.action != ACTION_NONE) {
    print_error("More than one action specified.\n");
    print_usage(cl.program, cl.plan.started_as_editor);
    return finish(1);
  }
  cl.plan.action = action;
  return kGoOn;
}

ScanResult claim_walk_type(CommandLine& cl, int walk_type, const char* message) {
  if (cl.plan.walk_type != WALK_DEFAULT) {
    print_error("%s", message);
    print_usage(cl.program, cl.plan.started_as_editor);
    return finish(1);
  }
  cl.plan.walk_type = walk_type;
  return kGoOn;
}

// After -a or -A: the next argument is the position when it spells one, and
// is then consumed; otherwise the scan reads it later as a path or an option.
ScanResult add_step(CommandLine& cl) {
  if (ScanResult r = claim_action(cl, ACTION_ADD); r.done) return r;
  if (optind < cl.argc) {
    cl.plan.ace_index = parse_ace_index(cl.argv[optind], 10);
    if (cl.plan.ace_index != -1) ++optind;
  }
  return kGoOn;
}

// -m takes two arguments: its own and the next one, which must not look like
// an option.
ScanResult modify_step(CommandLine& cl) {
  if (ScanResult r = claim_action(cl, ACTION_MODIFY); r.done) return r;
  if (optind >= cl.argc || cl.argv[optind][0] == '-') {
    print_error("Sorry, -m requires 'from_ace' and 'to_ace' arguments.\n");
    return finish(1);
  }
  cl.plan.from_text = optarg;
  cl.plan.to_text = cl.argv[optind++];
  return kGoOn;
}

// --substitute takes two principals: its own argument and the next one.
ScanResult substitute_step(CommandLine& cl) {
  if (ScanResult r = claim_action(cl, ACTION_SUBSTITUTE); r.done) return r;
  if (optind >= cl.argc || cl.argv[optind][0] == '-') {
    print_error("Sorry, --substitute requires 'from' and 'to' principals.\n");
    return finish(1);
  }
  cl.plan.from_text = optarg;
  cl.plan.to_text = cl.argv[optind++];
  return kGoOn;
}

ScanResult choose_jobs(CommandLine& cl, const char* text) {
  cl.plan.jobs = parse_jobs(text);
  if (cl.plan.jobs == 0) {
    print_error("Sorry, -J requires a number of workers from 1 to %u, not \"%s\".\n", MAX_JOBS, text);
    return finish(1);
  }
  return kGoOn;
}

ScanResult report_missing_argument(int option) {
  switch (option) {
    case 'a':
    case 'A':
      print_error("Sorry, -a requires an 'acl_spec', whilst -A requires a 'spec_file'.\n");
      break;
    case 's':
      print_error("Sorry, -s requires an 'acl_spec'.\n");
      break;
    case 'S':
      print_error("Sorry, -S requires a 'spec_file'.\n");
      break;
    case 'x':
      print_error("Sorry, -x requires either an 'acl_spec' or the specific ace_index of an entry to remove.\n");
      break;
    case 'X':
      print_error("Sorry, -X requires a 'spec_file'.\n");
      break;
    case 'm':
      print_error("Sorry, -m requires 'from_ace' and 'to_ace' arguments.\n");
      break;
    case 'j':
      print_error("Sorry, -j requires a 'json' argument.\n");
      break;
    case 'p':
      print_error("Sorry, -p requires an 'aclflags' argument.\n");
      break;
    case kRestoreOption:
      print_error("Sorry, --restore requires a 'dump_file' argument.\n");
      break;
    case kSubstituteOption:
      print_error("Sorry, --substitute requires 'from' and 'to' principals.\n");
      break;
    case 'J':
      print_error("Sorry, -J requires a number of workers from 1 to %u.\n", MAX_JOBS);
      break;
    default:
      break;
  }
  return finish(1);
}

// How many long options begin with the name typed (up to any "=").
int long_options_named_by(std::string_view typed) {
  typed = typed.substr(0, typed.find('='));
  int count = 0;
  for (const struct option* o = kLongOptions; o->name; ++o) {
    const std::string_view name(o->name);
    if (name == typed) return 1;
    if (name.starts_with(typed)) ++count;
  }
  return count;
}

// Names the option getopt_long refused, in its own words, before the usage.
void report_unknown_option(const CommandLine& cl) {
  const char* typed = optind > 0 && optind <= cl.argc ? cl.argv[optind - 1] : "";
  const std::string_view text(typed);
  if (!text.starts_with("--")) {
    warn_msg("invalid option -- '%s'", escape_control_characters(std::string(1, static_cast<char>(optopt))).c_str());
    return;
  }
  const std::string shown = escape_control_characters(std::string(text.substr(0, text.find('='))));
  if (long_options_named_by(text.substr(2)) > 1) {
    std::string possibilities;
    const std::string_view prefix = text.substr(2, text.find('=') == std::string_view::npos ? text.npos
                                                                                              : text.find('=') - 2);
    for (const struct option* o = kLongOptions; o->name; ++o) {
      if (std::string_view(o->name).starts_with(prefix)) possibilities += std::string(" '--") + o->name + "'";
    }
    warn_msg("option '%s' is ambiguous; possibilities:%s", shown.c_str(), possibilities.c_str());
  } else if (long_options_named_by(text.substr(2)) == 1) {
    warn_msg("option '%s' doesn't allow an argument", shown.c_str());
  } else {
    warn_msg("unrecognized option '%s'", escape_control_characters(typed).c_str());
  }
}

ScanResult handle_option(CommandLine& cl, int option) {
  switch (option) {
    case 1:
      cl.plan.paths.emplace_back(optarg);
      return kGoOn;
    case 'a':
      cl.plan.mod_string = optarg;
      return add_step(cl);
    case 'A':
      cl.spec_file = optarg;
      return add_step(cl);
    case 's':
      cl.plan.mod_string = optarg;
      return claim_action(cl, ACTION_SET);
    case 'S':
      cl.spec_file = optarg;
      return claim_action(cl, ACTION_SET);
    case 'x':
      cl.plan.ace_index = parse_ace_index(optarg, 10);
      if (cl.plan.ace_index == -1) cl.plan.mod_string = optarg;
      return claim_action(cl, ACTION_REMOVE);
    case 'X':
      cl.spec_file = optarg;
      return claim_action(cl, ACTION_REMOVE);
    case 'm':
      return modify_step(cl);
    case 'j':
      cl.plan.mod_string = optarg;
      return claim_action(cl, ACTION_JSON);
    case 'p':
      cl.plan.mod_string = optarg;
      return claim_action(cl, ACTION_ACLFLAGS);
    case 'b':
      return claim_action(cl, ACTION_STRIP);
    case kRestoreOption:
      cl.plan.dump_file = optarg;
      return claim_action(cl, ACTION_RESTORE);
    case kPropagateOption:
      return claim_action(cl, ACTION_PROPAGATE);
    case kSubstituteOption:
      return substitute_step(cl);
    case kRemoveOrphansOption:
      return claim_action(cl, ACTION_REMOVE_ORPHANS);
    case kProgressOption:
      cl.plan.progress = true;
      return kGoOn;
    case kXattrOption:
      return apply_xattr_option(optarg) ? kGoOn : finish(1);
    case 'e':
      return claim_action(cl, ACTION_EDIT);
    case 't':
      cl.plan.test_mode = true;
      return kGoOn;
    case 'R':
      cl.plan.recursive = true;
      return kGoOn;
    case 'P':
      return claim_walk_type(cl, WALK_PHYSICAL, "More than one walk type specified\n");
    case 'L':
      return claim_walk_type(cl, WALK_LOGICAL, "More than one Walk type specified\n");
    case 'J':
      return choose_jobs(cl, optarg);
    case 'k':
      cl.plan.keep_going = true;
      return kGoOn;
    case 'q':
      cl.plan.quiet = true;
      return kGoOn;
    case 'v':
      std::printf("%s %s\n", cl.program, RAVLEN_VERSION);
      return finish(0);
    case ':':
      return report_missing_argument(optopt);
    case 'h':
    case 'H':
      print_usage(cl.program, cl.plan.started_as_editor);
      return finish(0);
    default:
      // getopt_long answers '?' both for -? (optopt '?') and for an option it
      // does not know: only the first one is a request for help.
      if (option == '?' && optopt == '?') {
        print_usage(cl.program, cl.plan.started_as_editor);
        return finish(0);
      }
      report_unknown_option(cl);
      print_usage(cl.program, cl.plan.started_as_editor);
      return finish(1);
  }
}

// Reads the spec file named on the command line ("-": standard input) once,
// so that every path gets the same entries.
ScanResult read_spec_file(RunPlan& plan, const char* name) {
  const bool from_stdin = std::string_view(name) == "-";
  FILE* stream = stdin;
  if (!from_stdin) {
    stream = std::fopen(name, "r");
    if (!stream) {
      const int error = errno;
      print_error("Error opening spec file %s: %s\n", escape_control_characters(name).c_str(), std::strerror(error));
      return finish(1);
    }
  }
  const std::unique_ptr<char[]> text = spec_from_file(stream, from_stdin ? nullptr : name);
  if (!from_stdin) std::fclose(stream);
  if (!text) {
    print_error("Failed to create ACL from contents of 'spec_file' %s.\n",
                from_stdin ? "(stdin)" : escape_control_characters(name).c_str());
    return finish(1);
  }
  plan.mod_string = text.get();
  return kGoOn;
}

// What a directory passes on is brought to the objects below it: nothing
// else has contents to bring it to.
bool is_propagation_top(const char* entry, const char* target) {
  struct stat st {};
  if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) return true;
  print_error("Sorry, --propagate needs a directory: %s is none.\n", escape_control_characters(entry).c_str());
  return false;
}

// What is done with a path and with a tree: the action, or a walk that
// only looks (the survey before --remove-orphans, which no failure may pass).
struct PathWork {
  int (*one)(const ActionCore& core, const char* path, const struct stat* st);
  int (*tree)(const ActionCore& core, const WalkStart& start);
  bool keeps_going;  // whether -k may take an object's failure and go on
};

int act_on_tree(const ActionCore& core, const WalkStart& start) {
  return core.plan().action == ACTION_PROPAGATE ? propagate_tree(core, start) : apply_action_to_tree(core, start);
}

constexpr PathWork kAction{apply_action, act_on_tree, true};
constexpr PathWork kOrphanSurvey{survey_path, survey_tree, false};

// One command-line path: acted on directly, or its whole tree with -R. 0,
// or the status that ends the run (under -k only a failed write of standard
// output, or an interrupt, ends it).
int process_path(const ActionCore& core, const char* entry, const PathWork& work = kAction) {
  const auto settle = [&core, &work](int result) { return work.keeps_going ? core.settle(result) : result; };
  const RunPlan& plan = core.plan();
  const CanonicalPath resolved = canonical_path(entry);
  if (!resolved) {
    print_error("File/directory \"%s\" could not be identified\n", escape_control_characters(entry).c_str());
    return settle(1);
  }
  const char* target = walk_target(plan.walk_type, entry, resolved.get());
  if (plan.action == ACTION_PROPAGATE && !is_propagation_top(entry, target)) return settle(1);
  if (!plan.recursive) return settle(work.one(core, target, nullptr));
  make_room_for_walk_descriptors();
  // Shown under the canonical path, whatever the walk opens.
  const WalkStart start{target, resolved.get(), plan.walk_type};
  // Each object's failure is settled (and counted) by the walk's visitor.
  const int walked = work.tree(core, start);
  // An interrupt or a failed standard output is no failure of the walk.
  if (walked != 0 && caught_interrupt() == 0 && core.output_error() == 0) {
    print_error("An error occurred during recursive file tree walk.\n");
  }
  return walked;
}

// The dump names every object and how it is reached, so paths and walk
// options would have nothing to say.
int restore(const RunPlan& plan) {
  if (!plan.paths.empty() || plan.recursive || plan.walk_type != WALK_DEFAULT) {
    print_error("Sorry, --restore takes no path, -R, -L or -P: the dump names every object.\n");
    return 1;
  }
  return run_restore(plan.dump_file.c_str(), plan.test_mode);
}

// The option scan: the plan, or the status that ends the run (after -h, -v,
// or a message).
ScanResult scan_options(CommandLine& cl) {
  if (cl.argc == 1) {
    print_usage(cl.program, cl.plan.started_as_editor);
    return finish(1);
  }
  optind = 0;  // a fresh scan, also when a test runs the command line again
  opterr = 0;
  int option;
  while ((option = getopt_long(cl.argc, cl.argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    if (ScanResult r = handle_option(cl, option); r.done) return r;
  }
  return kGoOn;
}

// What the scan found that no single option could tell.
ScanResult check_plan(const RunPlan& plan) {
  if (plan.action == ACTION_NONE) {
    print_error("No action specified.\n");
    return finish(1);
  }
  // The editor has the terminal for one object at a time.
  if (plan.action == ACTION_EDIT && plan.jobs > 1) {
    print_error(plan.started_as_editor
                    ? "Sorry, editing takes one object at a time and cannot be used with -J greater than 1.\n"
                    : "Sorry, -e edits one object at a time and cannot be used with -J greater than 1.\n");
    return finish(1);
  }
  if (plan.action == ACTION_RESTORE) return kGoOn;
  if (plan.action == ACTION_PROPAGATE && !plan.recursive) {
    print_error("Sorry, --propagate needs -R: it acts on everything below a directory.\n");
    return finish(1);
  }
  // Below a followed link an object would inherit from the link's parent,
  // not from the directory it lies in.
  if (plan.action == ACTION_PROPAGATE && plan.walk_type == WALK_LOGICAL) {
    print_error("Sorry, --propagate cannot follow links (-L): inheritance follows the directory an object lies in.\n");
    return finish(1);
  }
  if (plan.paths.empty()) {
    print_error("No path(s) specified.\n");
    return finish(1);
  }
  return kGoOn;
}

// Every path surveyed before the first removal; 0, or 1 with nothing changed.
int survey_orphans(const ActionCore& core, RunState& state) {
  for (const std::string& entry : core.plan().paths) {
    if (process_path(core, entry.c_str(), kOrphanSurvey) != 0) {
      // The line before says which object or id stopped it; the run counts
      // it as one failure.
      warn_msg("--remove-orphans: nothing removed: the survey of every object and id could not be finished");
      state.survey_refused = true;
      ++state.failed;
      return 1;
    }
  }
  return 0;
}

// The paths one by one; SIGINT and SIGTERM end the run between objects,
// with the count of those changed.
int act_on_paths(const RunPlan& plan, RunState& state) {
  const ActionCore core(plan, system_acl_store(), state);
  if (plan.action == ACTION_REMOVE_ORPHANS && survey_orphans(core, state) != 0) return 1;
  set_interrupt_note([&state] { report_interrupted_run(state); });
  // An interrupt typed at the editor ends the edit unsaved, as it always did.
  std::optional<InterruptCatcher> catcher;
  if (plan.action != ACTION_EDIT) catcher.emplace();
  int status = 0;
  for (const std::string& entry : plan.paths) {
    if (caught_interrupt() != 0) break;
    status = process_path(core, entry.c_str());
    if (status != 0) break;
  }
  if (const int signal = caught_interrupt(); signal != 0) end_as_interrupted(signal);
  set_interrupt_note({});
  return status;
}

// Lost output is a failure, told once at the end as ravlen-get tells it.
int check_standard_output(const RunState& state, int status) {
  int error = state.output_error;
  if (error == 0 && std::fflush(stdout) != 0) error = errno;
  if (error == 0) return status;
  warn_msg("standard output: %s", std::strerror(error));
  return 1;
}

int run_plan(const RunPlan& plan, RunState& state) {
  if (plan.action == ACTION_RESTORE) return check_standard_output(state, restore(plan));
  return check_standard_output(state, act_on_paths(plan, state));
}

// -k's closing line, after every other note, and its status: 1 when any
// object failed.
int close_kept_going_run(const RunPlan& plan, const RunState& state, int status) {
  if (!plan.keep_going || plan.action == ACTION_RESTORE) return status;
  report_run_counts(state);
  return state.failed > 0 ? 1 : status;
}

// The option scan, the spec file and the parse of every text, before any
// object is touched: the plan, or the status of a run that ends there.
ScanResult make_plan(CommandLine& cl) {
  if (ScanResult r = scan_options(cl); r.done) return r;
  if (ScanResult r = check_plan(cl.plan); r.done) return r;
  if (cl.spec_file && cl.plan.action != ACTION_RESTORE) {
    if (ScanResult r = read_spec_file(cl.plan, cl.spec_file); r.done) return r;
  }
  if (std::optional<int> refused = parse_plan_entries(cl.plan)) return finish(*refused);
  return kGoOn;
}

// The closing line of the tree edits that count what they changed.
void report_entry_counts(int action, const RunState& state) {
  if (action == ACTION_SUBSTITUTE) state.substituted.report("entries substituted");
  if (action == ACTION_REMOVE_ORPHANS && !state.survey_refused) state.orphans_removed.report("orphaned entries removed");
}

}  // namespace

int run_command_line(int argc, char* argv[]) {
  // An empty argument vector (possible through execve) still needs a name.
  CommandLine cl{argc, argv, argc > 0 ? base_name(argv[0]) : "ravlen", RunPlan{}, nullptr};
  if (std::string_view(cl.program) == kEditorName) {
    cl.plan.action = ACTION_EDIT;
    cl.plan.started_as_editor = true;
  }
  RunState state;
  const ScanResult planned = make_plan(cl);
  const int status = planned.done ? planned.status : run_plan(cl.plan, state);
  state.settled.report();
  if (!planned.done) report_entry_counts(cl.plan.action, state);
  return planned.done ? status : close_kept_going_run(cl.plan, state, status);
}

void print_usage(const char* program, bool started_as_editor) {
  if (started_as_editor) {
    print_error(
        "%s %s -- edit NFSv4 file/directory access control lists\n"
        "Usage: %s [OPTIONS] file ...\n"
        " .. where OPTIONS is any (or none) of:\n"
        "   -R, --recursive\t recursively apply to all files and directories\n"
        "   -L, --logical\t logical walk, follow symbolic links\n"
        "   -P, --physical\t physical walk, do not follow symbolic links\n"
        "   --test\t \t print resulting ACL, do not save changes\n",
        program, RAVLEN_VERSION, program);
    return;
  }
  print_error(
      "%s %s -- manipulate NFSv4 file/directory access control lists\n"
      "Usage: %s [OPTIONS] COMMAND file ...\n"
      " .. where COMMAND is one of:\n"
      "   -a acl_spec [index]\t add ACL entries in acl_spec at index (DEFAULT: 0)\n"
      "   -A file [index]\t read ACL entries to add from file\n"
      "   -x acl_spec | index\t remove ACL entries or entry-at-index from ACL\n"
      "   -X file  \t\t read ACL entries to remove from file\n"
      "   -s acl_spec\t\t set ACL to acl_spec (replaces existing ACL)\n"
      "   -S file\t\t read ACL entries to set from file\n"
      "   -b file\t\t strip ACL entry from the file\n"
      "   -j <json>\t\t replace ACL with one represented in JSON\n"
      "   -p aclflags file\t set specified ACL flags on file\n"
      "   -e, --edit \t\t edit ACL in $EDITOR (DEFAULT: vi); save on clean exit\n"
      "   -m from_ace to_ace\t modify in-place: replace 'from_ace' with 'to_ace'\n"
      "   --restore=dump_file\t restore the ACLs saved by 'ravlen-get -R -j' (\"-\": stdin)\n"
      "   --propagate\t\t with -R: renew inherited entries below the directory from its ACL\n"
      "   --substitute from to\t entries naming principal 'from' name 'to' instead (user:NAME, group:NAME, owner@)\n"
      "   --remove-orphans\t remove entries naming user or group ids without a record\n"
      "   --version\t\t print version and exit\n"
      "   -?, -h, --help \t display this text and exit\n"
      "\n"
      " .. and where OPTIONS is any (or none) of:\n"
      "   -R, --recursive\t recursively apply to all files and directories\n"
      "   -L, --logical\t logical walk, follow symbolic links\n"
      "   -P, --physical\t physical walk, do not follow symbolic links\n"
      "   -J, --jobs=N\t\t walk the tree with N workers at once (DEFAULT: 1)\n"
      "   --progress\t\t with -R: show objects done on standard error\n"
      "   -k, --keep-going\t report a failed object and go on; counts at the end\n"
      "   -q, --quiet\t\t no per-object 'ace_index' line; failures still shown\n"
      "   --xattr=NAME\t\t the ACL in NAME on every object, not the one found per file system\n"
      "   --test\t \t print resulting ACL, do not save changes\n"
      "\n"
      "     NOTE: if \"-\" is given with -A/-X/-S, entries will be read from stdin.\n"
      "\n",
      program, RAVLEN_VERSION, program);
}

int32_t parse_ace_index(const char* text, int base) {
  if (!text || *text == '\0') return -1;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
  }
  errno = 0;
  const unsigned long value = std::strtoul(text, nullptr, base);
  if (errno == ERANGE || value > UINT32_MAX) return -1;
  // Positions are signed 32-bit: values past INT32_MAX wrap to negative.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}
