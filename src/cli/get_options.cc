/*
 * Turns the arguments of ravlen-get into a GetCommandLine: a command for the caller to act on,
 * with the options it needs. parse_get_command_line makes one getopt_long pass in which help,
 * version and bad values return at once; questions_fit judges combinations after the pass, when
 * the order of the options no longer matters. Values taken from optarg, such as who and
 * compare_dump, point into argv, so argv must outlive the result. The usage text is left to
 * print_get_usage.
 */
#include "cli/get_options.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "cli/jobs_option.h"
#include "cli/xattr_option.h"
#include "common/messages.h"
#include "common/version.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

constexpr char kProgram[] = "ravlen-get";
// Leading "-": paths come back in order as option 1; ":": the scan is silent.
constexpr char kShortOptions[] = "-:nvijsRLPhJ:";
// Options without a short form are numbered from 256, above every unsigned char value, so none can
// collide with a letter in the parser's switch.
constexpr int kVersionOption = 256;  // --version has no short form: -v is --verbose
constexpr int kAccessOption = 257;
constexpr int kGroupsOption = 258;
constexpr int kProgressOption = 259;
constexpr int kCanOption = 260;
constexpr int kCannotOption = 261;
constexpr int kWhoOption = 262;
constexpr int kOrphansOption = 263;
constexpr int kCheckInheritanceOption = 264;
constexpr int kCompareOption = 265;
constexpr int kXattrOption = 266;

// The last field of a row is what getopt_long returns, because the flag field before it is null.
// The row of zeros ends the table. A new row also needs a case in the parser's switch, or the
// option falls to the default and counts as misuse.
const struct option kLongOptions[] = {
    {"numeric", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"append-id", no_argument, nullptr, 'i'},
    {"json", no_argument, nullptr, 'j'},
    {"skip-trivial", no_argument, nullptr, 's'},
    {"recursive", no_argument, nullptr, 'R'},
    {"logical", no_argument, nullptr, 'L'},
    {"physical", no_argument, nullptr, 'P'},
    {"jobs", required_argument, nullptr, 'J'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"access", required_argument, nullptr, kAccessOption},
    {"groups", required_argument, nullptr, kGroupsOption},
    {"progress", no_argument, nullptr, kProgressOption},
    {"can", required_argument, nullptr, kCanOption},
    {"cannot", required_argument, nullptr, kCannotOption},
    {"who", required_argument, nullptr, kWhoOption},
    {"orphans", no_argument, nullptr, kOrphansOption},
    {"check-inheritance", no_argument, nullptr, kCheckInheritanceOption},
    {"compare", required_argument, nullptr, kCompareOption},
    {"xattr", required_argument, nullptr, kXattrOption},
    {nullptr, 0, nullptr, 0},
};

// -L and -P choose opposite walks; repeating the same one is harmless.
bool choose_walk(GetOptions* options, int walk_type) {
  // WALK_DEFAULT means that neither was given yet, so "-L -L" passes while "-L -P" fails and
  // becomes misuse.
  if (options->walk_type != WALK_DEFAULT && options->walk_type != walk_type) return false;
  options->walk_type = walk_type;
  return true;
}

// The questions a run can ask instead of listing ACLs: at most one, each
// with what it needs.
bool questions_fit(const GetOptions& options) {
  // --access and --groups belong to one question, so giving both adds 1 to the total below, not 2.
  const bool asks_access = options.access_user || options.access_groups;
  // Each term is 0 or 1, so the sum is the number of audits asked for: --who with --orphans makes
  // 2 and is refused.
  const int audits = (options.who != nullptr) + options.orphans + options.check_inheritance +
                     (options.compare_dump != nullptr);
  if (audits + asks_access > 1) return false;
  if (options.can && options.cannot) return false;
  // These two filter the answer to an access question and have nothing to work on without one.
  if ((options.can || options.cannot) && !asks_access) return false;
  // Only the audits exclude --skip-trivial; an access question may be combined with it.
  if (audits > 0 && options.skip_trivial) return false;
  // --check-inheritance and --compare work on trees and so need -R; the other questions also take
  // single paths.
  return options.recursive || (!options.check_inheritance && !options.compare_dump);
}

}  // namespace

// The first argument that ends the scan decides the result, and the options gathered until then
// are dropped: "-h -L -P" gives help, "-L -P -h" gives misuse.
GetCommandLine parse_get_command_line(int argc, char* argv[]) {
  GetCommandLine line;
  GetOptions& options = line.options;
  // In glibc, 0 rather than 1 also makes getopt_long read the leading "-" of the short options
  // afresh.
  optind = 0;  // a fresh scan, also when a test parses again
  opterr = 0;
  int option;
  while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 1:
        // Options hold for the whole run, not from their place onward: in "a -n b" both paths are
        // listed with numeric ids.
        options.paths.push_back(optarg);
        break;
      case 'n':
        // The format options are or-ed together, so -n, -v and -i combine in whatever order they
        // come.
        options.format_options |= FORMAT_NUMERIC_IDS;
        break;
      case 'v':
        options.format_options |= FORMAT_VERBOSE;
        break;
      case 'i':
        options.format_options |= FORMAT_APPEND_ID;
        break;
      case 'j':
        options.json = true;
        break;
      case 's':
        options.skip_trivial = true;
        break;
      case 'R':
        options.recursive = true;
        break;
      case 'L':
      case 'P':
        if (!choose_walk(&options, option == 'L' ? WALK_LOGICAL : WALK_PHYSICAL)) return {GetCommand::misuse, {}};
        break;
      case 'J':
        options.jobs = parse_jobs(optarg);
        // 0 is the failure value of parse_jobs, so it can never be a worker count; the refused
        // text travels back with the result.
        if (options.jobs == 0) return {GetCommand::bad_jobs, {}, optarg};
        break;
      case 'h':
        return {GetCommand::help, {}};
      case kVersionOption:
        return {GetCommand::version, {}};
      case kAccessOption:  // the values are checked when the run starts
        // A repeated option that takes a value replaces the earlier one, whereas paths add up.
        options.access_user = optarg;
        break;
      case kGroupsOption:
        options.access_groups = optarg;
        break;
      case kProgressOption:
        options.progress = true;
        break;
      case kCanOption:  // the values are checked when the run starts
        options.can = optarg;
        break;
      case kCannotOption:
        options.cannot = optarg;
        break;
      case kWhoOption:
        options.who = optarg;
        break;
      case kOrphansOption:
        options.orphans = true;
        break;
      case kCheckInheritanceOption:
        options.check_inheritance = true;
        break;
      case kXattrOption:
        // The value is handed on at once and not kept in options, so the result carries no trace
        // of the name.
        if (!apply_xattr_option(optarg)) return {GetCommand::bad_xattr, {}};
        break;
      case kCompareOption:
        options.compare_dump = optarg;
        break;
      // A missing argument lands here too: the ":" near the start of the short options makes
      // getopt_long return ':' for it.
      default:  // an unknown option, or an argument given to one that takes none
        return {GetCommand::misuse, {}};
    }
  }
  // Whatever follows "--" is a path, even when it begins with "-".
  for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);
  // Checked only with paths, so that an option alone gets "no path given".
  if (!options.paths.empty() && !questions_fit(options)) return {GetCommand::misuse, {}};
  // A path is what makes the run a listing; options alone never do.
  if (!options.paths.empty()) {
    line.command = GetCommand::list;
  } else {
    // With no arguments at all argc is 1 and the result is misuse; "-R" alone has an argument but
    // no path and gives no_path.
    line.command = argc <= 1 ? GetCommand::misuse : GetCommand::no_path;
  }
  return line;
}

void print_get_usage(bool to_stdout) {
  // A string, not a buffer: the text grows with every option.
  const std::string usage = std::string(kProgram) + " " + RAVLEN_VERSION +
                            " -- print NFSv4 file/directory access control lists\n"
                            "Usage: " + kProgram + " [OPTIONS] PATH ...\n"
                            " .. where OPTIONS is any (or none) of:\n"
                            "   -n, --numeric\t named users and groups by numeric id\n"
                            "   -v, --verbose\t permissions and flags by name, not by letter\n"
                            "   -i, --append-id\t end the line of a named user or group with its id\n"
                            "   -j, --json\t\t print the JSON document that 'ravlen -j' reads\n"
                            "   -s, --skip-trivial\t skip trivial ACLs, the ones 'ravlen -b' stores\n"
                            "   -R, --recursive\t print all files and directories of the trees\n"
                            "   -L, --logical\t logical walk, follow symbolic links\n"
                            "   -P, --physical\t physical walk, do not follow symbolic links\n"
                            "   -J, --jobs=N\t\t walk the trees with N workers at once (DEFAULT: 1)\n"
                            "   --progress\t\t with -R: show objects done on standard error\n"
                            "   --access=USER\t what the ACL lets USER (a name or uid) do, and why\n"
                            "   --groups=LIST\t with --access: these groups (names or gids) instead of USER's\n"
                            "   --can=PERMS\t\t with --access: only objects where USER is allowed all of PERMS\n"
                            "   --cannot=PERMS\t with --access: only objects where USER lacks any of PERMS\n"
                            "   --who=LIST\t\t only the entries naming these principals (user:NAME, group:NAME, owner@, ...)\n"
                            "   --orphans\t\t only the entries naming user or group ids without a record\n"
                            "   --check-inheritance\t with -R: inherited entries that differ from what --propagate gives\n"
                            "   --compare=DUMP\t with -R: objects whose ACL differs from DUMP, or that only one holds\n"
                            "   --xattr=NAME\t\t the ACL in NAME on every object, not the one found per file system\n"
                            "   -h, --help\t\t display this text and exit\n"
                            "   --version\t\t print version and exit\n";
  if (to_stdout) {
    std::fputs(usage.c_str(), stdout);
  } else {
    // The text is passed as an argument to "%s", so a percent sign added to it later is not read
    // as a conversion.
    print_error("%s", usage.c_str());
  }
}
