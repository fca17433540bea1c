// The ravlen binary's command line end to end: the option scan, positions,
// spec files and standard input, several paths, and what each action leaves
// in the backing store of the emulated NFSv4 mount.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/version.h"
#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

// A std::string rather than the bare macro, so that the usage texts below can join it to literals
// with +. It has to stay ahead of them, because constants in one source file are initialized in
// the order they are written.
const std::string kVersion = RAVLEN_VERSION;

using testsupport::replace_all;
using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;
using Entry = std::array<uint32_t, 5>;  // type, flags, special, access_mask, who

// Compared byte for byte, so the tabs, the doubled blanks and the empty last line count. The
// adjacent literals are merged first, which leaves just two + joins around the version. The tests
// expect this text on standard error both after a help option, with status 0, and after a scan
// error, with status 1.
const std::string kFullUsage =
    "ravlen " + kVersion + " -- manipulate NFSv4 file/directory access control lists\n"
    "Usage: ravlen [OPTIONS] COMMAND file ...\n"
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
    "\n";

// Expected when the program runs as morvik. It has no COMMAND section, since that name already
// implies editing, and unlike the full text it ends without an empty line.
const std::string kShortUsage =
    "morvik " + kVersion + " -- edit NFSv4 file/directory access control lists\n"
    "Usage: morvik [OPTIONS] file ...\n"
    " .. where OPTIONS is any (or none) of:\n"
    "   -R, --recursive\t recursively apply to all files and directories\n"
    "   -L, --logical\t logical walk, follow symbolic links\n"
    "   -P, --physical\t physical walk, do not follow symbolic links\n"
    "   --test\t \t print resulting ACL, do not save changes\n";

// The usage text of the name the program was started under follows this line, so rows add
// kFullUsage or kShortUsage. Under morvik a single -e or -b is already the second action, because
// the start name counts as the first.
const std::string kSecondAction = "More than one action specified.\n";

// Tests pass "true" as the editor: it exits with status 0 and leaves the file alone, so an edit
// ends by itself and yields the entries it began with.
RunOptions with_editor(const std::string& editor) {
  RunOptions options;
  options.env = {"EDITOR=" + editor};
  return options;
}

// Supplies the text that "-" stands for after -A, -X, -S or --set-file. As a path argument "-"
// names a file instead, and this text is then left unread.
RunOptions with_stdin(const std::string& text) {
  RunOptions options;
  options.stdin_text = text;
  return options;
}

using testsupport::run_binary;

// The arguments exclude the program name, so an empty list is a run with no arguments. They are
// taken by value so that callers can pass a braced list, which is then moved on to run_binary.
RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}) {
  return run_binary(testsupport::ravlen_binary(), std::move(args), options);
}

// ---------------------------------------------------------------------------
// The option scan: command lines that end before any path is acted on.

struct ScanCase {
  // Becomes the last part of the generated test name, so it must be unique in the suite and hold
  // nothing but letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Picks the binary to start. The name it runs under decides the usage text, the prefix of option
  // errors and whether an edit action is already set.
  bool as_morvik;
  std::vector<std::string> args;
  int status;
  // The whole of standard output. It is empty in the rows except for the version ones, since usage
  // and errors go to standard error.
  std::string out;
  std::string err;
  // Last and with a default, so that rows which feed nothing to standard input can leave it out.
  std::string stdin_text = "";
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure instead
// of a dump of the struct's bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class OptionScanTest : public testing::TestWithParam<ScanCase> {};

// Each row is one run, checked on status and both streams in full. A stray warning or a message
// sent to the wrong stream therefore fails the row even when the status is right.
TEST_P(OptionScanTest, EndsWithItsMessageAndStatus) {
  const ScanCase& c = GetParam();
  RunOptions options;
  options.stdin_text = c.stdin_text;
  options.cwd = "/";  // no file named "-" or "f" here
  const RunResult r = run_binary(c.as_morvik ? testsupport::morvik_binary() : testsupport::ravlen_binary(), c.args,
                             options);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// Shared by -a, -A and --add-spec: the text names both short options whichever one was typed. Like
// the other missing-argument messages, it comes without the usage text.
const std::string kMissingAdd = "Sorry, -a requires an 'acl_spec', whilst -A requires a 'spec_file'.\n";
const std::string kMissingModify = "Sorry, -m requires 'from_ace' and 'to_ace' arguments.\n";
// For -J or --jobs with nothing after it. An argument that is present but unusable, even an empty
// one as in --jobs=, gets the text of kBadJobs instead.
const std::string kMissingJobs = "Sorry, -J requires a number of workers from 1 to 256.\n";
// Expected when -e was given on the command line. The next constant is the wording for morvik,
// where the user typed no -e that a message could refer to.
const std::string kEditWithJobs = "Sorry, -e edits one object at a time and cannot be used with -J greater than 1.\n";
const std::string kEditorWithJobs =
    "Sorry, editing takes one object at a time and cannot be used with -J greater than 1.\n";
// Quotes the argument as it was typed: kBadJobs("257") ends in not "257". and kBadJobs("") ends in
// not "". with nothing between the quotes.
std::string kBadJobs(const std::string& text) {
  return "Sorry, -J requires a number of workers from 1 to 256, not \"" + text + "\".\n";
}

// The scan runs left to right and its first error wins. In "-J x -b -b" the bad number is
// reported, not the second action, and in "-b -b -v" the version is no longer reached, so the
// status is 1. Checks on the whole line come later: a missing action is reported before a missing
// path. The two walk messages differ in one capital letter, depending on which option comes
// second. As a position after -a, 4294967295 and 4294967296 are both refused and so become paths.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionScanTest,
    testing::Values(
        // Start, usage and version.
        ScanCase{"no_arguments", false, {}, 1, "", kFullUsage},
        ScanCase{"morvik_no_arguments", true, {}, 1, "", kShortUsage},
        ScanCase{"short_help", false, {"-h"}, 0, "", kFullUsage},
        ScanCase{"more_help", false, {"-H"}, 0, "", kFullUsage},
        ScanCase{"question_mark", false, {"-?"}, 0, "", kFullUsage},
        ScanCase{"long_help", false, {"--help"}, 0, "", kFullUsage},
        ScanCase{"long_more_help", false, {"--more-help"}, 0, "", kFullUsage},
        ScanCase{"help_prefix", false, {"--he"}, 0, "", kFullUsage},
        ScanCase{"morvik_help", true, {"-h"}, 0, "", kShortUsage},
        ScanCase{"help_after_an_action", false, {"-b", "f", "-h"}, 0, "", kFullUsage},
        ScanCase{"version", false, {"-v"}, 0, "ravlen " + kVersion + "\n", ""},
        ScanCase{"version_long_prefix", false, {"--vers"}, 0, "ravlen " + kVersion + "\n", ""},
        ScanCase{"version_after_action_and_path", false, {"-b", "/nonexistent", "-v"}, 0,
                 "ravlen " + kVersion + "\n", ""},
        ScanCase{"morvik_version", true, {"-v"}, 0, "morvik " + kVersion + "\n", ""},
        ScanCase{"version_after_an_error", false, {"-b", "-b", "-v"}, 1, "", kSecondAction + kFullUsage},
        // Options the scan does not know.
        ScanCase{"unknown_short_option", false, {"-Z", "f"}, 1, "", "ravlen: invalid option -- 'Z'\n" + kFullUsage},
        ScanCase{"unknown_long_option", false, {"--nosuch", "f"}, 1, "",
                 "ravlen: unrecognized option '--nosuch'\n" + kFullUsage},
        ScanCase{"ambiguous_prefix", false, {"--re", "x", "f"}, 1, "",
                 "ravlen: option '--re' is ambiguous; possibilities: '--remove-spec' '--remove-file' '--recursive' '--restore' '--remove-orphans'\n" + kFullUsage},
        ScanCase{"argument_to_a_flag", false, {"--help=yes"}, 1, "",
                 "ravlen: option '--help' doesn't allow an argument\n" + kFullUsage},
        ScanCase{"morvik_unknown_option", true, {"-Z"}, 1, "", "morvik: invalid option -- 'Z'\n" + kShortUsage},
        // One action, one walk type.
        ScanCase{"same_action_twice", false, {"-b", "-b", "f"}, 1, "", kSecondAction + kFullUsage},
        ScanCase{"add_then_remove", false, {"-a", "X", "-x", "Y", "f"}, 1, "", kSecondAction + kFullUsage},
        ScanCase{"long_strip_then_json", false, {"--strip", "-j", "{}", "f"}, 1, "", kSecondAction + kFullUsage},
        ScanCase{"morvik_with_edit", true, {"-e", "f"}, 1, "", kSecondAction + kShortUsage},
        ScanCase{"morvik_with_strip", true, {"-b", "f"}, 1, "", kSecondAction + kShortUsage},
        ScanCase{"physical_then_logical", false, {"-P", "-L", "-b", "f"}, 1, "",
                 "More than one Walk type specified\n" + kFullUsage},
        ScanCase{"logical_then_physical", false, {"-L", "-P"}, 1, "",
                 "More than one walk type specified\n" + kFullUsage},
        ScanCase{"physical_twice", false, {"--physical", "-P"}, 1, "",
                 "More than one walk type specified\n" + kFullUsage},
        // Missing arguments: the message alone.
        ScanCase{"add_without_argument", false, {"-a"}, 1, "", kMissingAdd},
        ScanCase{"add_file_without_argument", false, {"-A"}, 1, "", kMissingAdd},
        ScanCase{"long_add_without_argument", false, {"--add-spec"}, 1, "", kMissingAdd},
        ScanCase{"set_without_argument", false, {"-s"}, 1, "", "Sorry, -s requires an 'acl_spec'.\n"},
        ScanCase{"set_file_without_argument", false, {"--set-file"}, 1, "", "Sorry, -S requires a 'spec_file'.\n"},
        ScanCase{"remove_without_argument", false, {"-x"}, 1, "",
                 "Sorry, -x requires either an 'acl_spec' or the specific ace_index of an entry to remove.\n"},
        ScanCase{"remove_file_without_argument", false, {"-X"}, 1, "", "Sorry, -X requires a 'spec_file'.\n"},
        ScanCase{"modify_without_argument", false, {"-m"}, 1, "", kMissingModify},
        ScanCase{"modify_with_one_argument", false, {"-m", "A"}, 1, "", kMissingModify},
        ScanCase{"modify_second_argument_an_option", false, {"-m", "A", "-B", "f"}, 1, "", kMissingModify},
        ScanCase{"json_without_argument", false, {"-b", "f", "-j"}, 1, "", "Sorry, -j requires a 'json' argument.\n"},
        ScanCase{"long_json_without_argument", false, {"--apply-json"}, 1, "",
                 "Sorry, -j requires a 'json' argument.\n"},
        ScanCase{"aclflags_without_argument", false, {"f", "-p"}, 1, "",
                 "Sorry, -p requires an 'aclflags' argument.\n"},
        // The number of workers: 1 to 256, and never with the editor.
        ScanCase{"jobs_without_argument", false, {"-b", "f", "-J"}, 1, "", kMissingJobs},
        ScanCase{"long_jobs_without_argument", false, {"--jobs"}, 1, "", kMissingJobs},
        ScanCase{"jobs_zero", false, {"-J", "0", "-b", "f"}, 1, "", kBadJobs("0")},
        ScanCase{"jobs_too_many", false, {"--jobs=257", "-b", "f"}, 1, "", kBadJobs("257")},
        ScanCase{"jobs_not_a_number", false, {"-J", "four", "-b", "f"}, 1, "", kBadJobs("four")},
        ScanCase{"jobs_signed", false, {"-J", "+4", "-b", "f"}, 1, "", kBadJobs("+4")},
        ScanCase{"jobs_empty", false, {"--jobs=", "-b", "f"}, 1, "", kBadJobs("")},
        ScanCase{"jobs_bad_before_a_second_action", false, {"-J", "x", "-b", "-b"}, 1, "", kBadJobs("x")},
        ScanCase{"edit_with_jobs", false, {"-e", "-J", "2", "f"}, 1, "", kEditWithJobs},
        ScanCase{"morvik_with_jobs", true, {"--jobs=8", "f"}, 1, "", kEditorWithJobs},
        ScanCase{"edit_with_one_job_goes_on", true, {"-J", "1", "/nonexistent"}, 1, "",
                 "File/directory \"/nonexistent\" could not be identified\n"},
        ScanCase{"jobs_256_goes_on", false, {"-J", "256", "-b", "/nonexistent"}, 1, "",
                 "File/directory \"/nonexistent\" could not be identified\n"},
        ScanCase{"jobs_refused_after_no_action", false, {"-J", "2", "f"}, 1, "", "No action specified.\n"},
        // End of the scan.
        ScanCase{"no_action", false, {"f"}, 1, "", "No action specified.\n"},
        ScanCase{"options_but_no_action", false, {"-t", "-R", "-L", "f"}, 1, "", "No action specified.\n"},
        ScanCase{"no_path", false, {"-b"}, 1, "", "No path(s) specified.\n"},
        ScanCase{"double_hyphen_ends_the_scan", false, {"-b", "--", "f"}, 1, "", "No path(s) specified.\n"},
        ScanCase{"position_taken_and_no_path", false, {"-a", "X", "3"}, 1, "", "No path(s) specified.\n"},
        ScanCase{"hyphen_argument_of_remove", false, {"-x", "-1"}, 1, "", "No path(s) specified.\n"},
        ScanCase{"no_action_checked_before_no_path", false, {"-t"}, 1, "", "No action specified.\n"},
        // Paths that cannot be resolved, and what counts as a path.
        ScanCase{"unresolvable_path", false, {"-b", "/nonexistent/x"}, 1, "",
                 "File/directory \"/nonexistent/x\" could not be identified\n"},
        ScanCase{"lone_hyphen_is_a_path", false, {"-b", "-"}, 1, "",
                 "File/directory \"-\" could not be identified\n"},
        ScanCase{"empty_text_after_add_is_a_path", false, {"-a", "owner@:r::allow", ""}, 1, "",
                 "File/directory \"\" could not be identified\n"},
        ScanCase{"too_large_for_a_position_is_a_path", false, {"-a", "owner@:r::allow", "4294967296"}, 1, "",
                 "File/directory \"4294967296\" could not be identified\n"},
        ScanCase{"all_ones_is_no_position", false, {"-a", "owner@:r::allow", "4294967295"}, 1, "",
                 "File/directory \"4294967295\" could not be identified\n"},
        // Spec files are read after the scan, before any path.
        ScanCase{"spec_file_cannot_be_opened", false, {"-S", "/nonexistent/spec", "f"}, 1, "",
                 "Error opening spec file /nonexistent/spec: No such file or directory\n"},
        ScanCase{"stdin_spec_too_large", false, {"-A", "-", "/nonexistent"}, 1, "",
                 "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n"
                 "Failed to create ACL from contents of 'spec_file' (stdin).\n",
                 std::string(65537, 'a')},
        ScanCase{"spec_file_read_before_paths_resolve", false, {"-X", "-", "/nonexistent"}, 1, "",
                 "File/directory \"/nonexistent\" could not be identified\n", "owner@:r::allow\n"}),
    [](const testing::TestParamInfo<ScanCase>& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Actions on files of the emulated mount.

const Entry kOwnerRwx{0, 0, 1, 0x23, 1};
// The fields match kGroupRxText: mask 0x21 is read, 0x1, plus execute, 0x20. Flag 0x40 marks a
// group principal in NFSv4, and the text form adds it without its being written.
const Entry kGroupRx{0, 0x40, 1, 0x21, 2};
// With special set to 1, the last field selects the principal: 1 is owner@, 2 is group@ and 3 is
// everyone@.
const Entry kEveryoneR{0, 0, 1, 0x1, 3};
// Special is 0 here, so the last field is a numeric user id. The name in kAliceRxText has to
// resolve to 1000 where the binary runs, or the tests that store this entry fail.
const Entry kAliceRx{0, 0, 0, 0x21, 1000};

// These four are the form typed on the command line and in spec files. Each pairs with the Entry
// above, which is what gets stored, and with the Line below, which is what test mode prints.
const std::string kOwnerRwxText = "owner@:rwx::allow";
const std::string kGroupRxText = "group@:rx::allow";
const std::string kEveryoneRText = "everyone@:r::allow";
const std::string kAliceRxText = "user:alice:rx::allow";

// The principal is right-aligned to 18 columns, so owner@ gets 12 blanks and user:alice gets 8.
// After it come 14 permission columns, 7 flag columns and the type.
const std::string kOwnerRwxLine = "            owner@:rwx-----------:-------:allow\n";
// The flag columns stay empty although the stored entry carries 0x40: the group marker is not
// printed as a flag.
const std::string kGroupRxLine = "            group@:r-x-----------:-------:allow\n";
const std::string kEveryoneRLine = "         everyone@:r-------------:-------:allow\n";
const std::string kAliceRxLine = "        user:alice:r-x-----------:-------:allow\n";

// The starting point for the tests that change an ACL, and the value they compare with to show
// that nothing was written. The first argument of encode_acl holds the flags of the ACL as a
// whole, not those of an entry.
const std::vector<uint8_t> kThreeEntries = encode_acl(0, {kOwnerRwx, kGroupRx, kEveryoneR});

// Each test gets its files, links and injected errors through mount_, which comes from the base
// fixture. The helpers here add a known starting ACL and the comparisons on what is stored.
class CliMountTest : public testsupport::Nfs4MountTest {
 protected:
  // A file holding owner@, group@ and everyone@ entries.
  void make_file_with_three_entries(const std::string& rel) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, kThreeEntries);
  }
  // The header goes to standard error while the entries go to standard output, so tests check the
  // two apart. The blank before the line break is part of the text. The path is the one the
  // program shows, which for a symbolic link can differ from the one typed.
  std::string header(const std::string& shown_path) const {
    return "## Test mode only - the resulting ACL for \"" + shown_path + "\": \n";
  }
  // A missing attribute comes back as an empty vector, so a comparison with expected bytes fails
  // with a readable difference instead of throwing. Tests that must tell a missing attribute from
  // an empty one ask mount_->stored_acl directly.
  std::vector<uint8_t> stored(const std::string& rel) const {
    return mount_->stored_acl(rel).value_or(std::vector<uint8_t>{});
  }
};

// Test mode on a file of three entries: what each action makes of them.
struct TestModeCase {
  // Also the suffix of the test name, under the same limits as in ScanCase.
  const char* name;
  std::vector<std::string> args;  // "F" stands for the file
  int status;
  // Holds the entry lines plus one line break that ends the listing, so an ACL without entries
  // prints a lone "\n". A failed action leaves it empty.
  std::string out;
  std::string err;  // "@F@" stands for the file's path
};

void PrintTo(const TestModeCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second testing::Test base.
class TestModeActionTest : public CliMountTest, public testing::WithParamInterface<TestModeCase> {};

// The last check applies to failing rows as well: whether the action worked or not, the file must
// still hold its three original entries.
TEST_P(TestModeActionTest, PrintsTheResultAndStoresNothing) {
  const TestModeCase& c = GetParam();
  make_file_with_three_entries("f");
  // Test mode is switched on here for every row, so rows list just their action. The row that ends
  // in --test thus gives the option twice, which the scan accepts.
  std::vector<std::string> args{"-t"};
  // Replaced here because the mount's path is known only once the fixture is running, after the
  // rows were built. Just an argument that equals "F" as a whole is replaced; a letter inside a
  // longer text stays.
  for (const std::string& arg : c.args) args.push_back(arg == "F" ? mount_->path("f") : arg);

  const RunResult r = ravlen(args);

  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, replace_all(c.err, "@F@", mount_->path("f")));
  EXPECT_EQ(stored("f"), kThreeEntries);
}

// The same text as header() gives, with the placeholder for the path, since rows are built without
// a mount.
const std::string kHeaderF = "## Test mode only - the resulting ACL for \"@F@\": \n";
// An add reports itself on standard error ahead of the test mode header. The index is the one
// used, not the one typed: 4294967294 is reported as 0. The text is the whole argument, so two
// entries joined by a comma still give one line.
std::string add_line(int index, const std::string& text) {
  return "ace_index: " + std::to_string(index) + ", mod_string: " + text + "\n";
}

// With three entries the positions are 0 to 2. An add also takes 3 and appends, while a remove at
// 3 fails with one message and at 4 with an extra one about the range. 4294967294 is -2 as a
// signed 32-bit number: an add turns it into 0, a remove keeps it and finds it out of range.
// 4294967295 does not count as a position, so -x parses it as entry text and fails on that. The
// JSON row shows that a result which could not be stored still prints and exits with 0, plus a
// warning.
INSTANTIATE_TEST_SUITE_P(
    Actions, TestModeActionTest,
    testing::Values(
        TestModeCase{"add_at_position", {"-a", kAliceRxText, "1", "F"}, 0,
                     kOwnerRwxLine + kAliceRxLine + kGroupRxLine + kEveryoneRLine + "\n",
                     add_line(1, kAliceRxText) + kHeaderF},
        TestModeCase{"add_without_position_inserts_first", {"-a", kAliceRxText, "F"}, 0,
                     kAliceRxLine + kOwnerRwxLine + kGroupRxLine + kEveryoneRLine + "\n",
                     add_line(0, kAliceRxText) + kHeaderF},
        TestModeCase{"add_at_the_count_appends", {"--add-spec", kAliceRxText, "3", "F"}, 0,
                     kOwnerRwxLine + kGroupRxLine + kEveryoneRLine + kAliceRxLine + "\n",
                     add_line(3, kAliceRxText) + kHeaderF},
        TestModeCase{"add_position_with_leading_zeros", {"-a", kAliceRxText, "002", "F"}, 0,
                     kOwnerRwxLine + kGroupRxLine + kAliceRxLine + kEveryoneRLine + "\n",
                     add_line(2, kAliceRxText) + kHeaderF},
        TestModeCase{"add_wrapped_position_becomes_zero", {"-a", kAliceRxText, "4294967294", "F"}, 0,
                     kAliceRxLine + kOwnerRwxLine + kGroupRxLine + kEveryoneRLine + "\n",
                     add_line(0, kAliceRxText) + kHeaderF},
        TestModeCase{"add_two_entries_keep_their_order", {"-a", kAliceRxText + "," + kEveryoneRText, "1", "F"}, 0,
                     kOwnerRwxLine + kAliceRxLine + kEveryoneRLine + kGroupRxLine + kEveryoneRLine + "\n",
                     add_line(1, kAliceRxText + "," + kEveryoneRText) + kHeaderF},
        TestModeCase{"remove_at_position", {"-x", "1", "F"}, 0, kOwnerRwxLine + kEveryoneRLine + "\n", kHeaderF},
        TestModeCase{"remove_position_with_leading_zeros", {"-x", "002", "F"}, 0,
                     kOwnerRwxLine + kGroupRxLine + "\n", kHeaderF},
        TestModeCase{"remove_position_equal_to_the_count", {"-x", "3", "F"}, 1, "",
                     "Failed to remove ACE at index 3.\n"},
        TestModeCase{"remove_position_beyond_the_count", {"-x", "4", "F"}, 1, "",
                     "Index 4 is out of range (3 ACEs in ACL)\nFailed to remove ACE at index 4.\n"},
        TestModeCase{"remove_wrapped_position_is_out_of_range", {"-x", "4294967294", "F"}, 1, "",
                     "Index 4294967294 is out of range (3 ACEs in ACL)\n"
                     "Failed to remove ACE at index 4294967294.\n"},
        TestModeCase{"remove_matching", {"--remove-spec", kGroupRxText, "F"}, 0,
                     kOwnerRwxLine + kEveryoneRLine + "\n", kHeaderF},
        TestModeCase{"remove_empty_text", {"-x", "", "F"}, 1, "", "Failed while removing matched ACE(s).\n"},
        TestModeCase{"remove_all_ones_is_entry_text", {"-x", "4294967295", "F"}, 1, "",
                     "ravlen: malformed ACL: invalid \"tag\" field\n"
                     "failed to generate ACL entry\n"
                     "failed to get entry from text: Invalid argument\n"
                     "Failed while removing matched ACE(s).\n"},
        TestModeCase{"set_replaces_everything", {"-s", kAliceRxText + " " + kEveryoneRText, "F"}, 0,
                     kAliceRxLine + kEveryoneRLine + "\n", kHeaderF},
        TestModeCase{"set_empty_text", {"-s", "", "F"}, 1, "", "Failed while inserting ACE(s).\n"},
        TestModeCase{"set_separators_only", {"-s", " ,\t", "F"}, 1, "", "Failed while inserting ACE(s).\n"},
        TestModeCase{"modify_in_place", {"-m", kGroupRxText, kAliceRxText, "F"}, 0,
                     kOwnerRwxLine + kAliceRxLine + kEveryoneRLine + "\n", kHeaderF},
        TestModeCase{"modify_long_form", {"--modify", kEveryoneRText, kAliceRxText, "F"}, 0,
                     kOwnerRwxLine + kGroupRxLine + kAliceRxLine + "\n", kHeaderF},
        TestModeCase{"aclflags_keep_the_entries", {"-p", "protected", "F"}, 0,
                     kOwnerRwxLine + kGroupRxLine + kEveryoneRLine + "\n", kHeaderF},
        TestModeCase{"json_replaces_the_entries", {"-j", "{\"acl\": []}", "F"}, 0, "\n",
                     kHeaderF + "ravlen: @F@: would not be stored: an ACL without entries cannot be stored\n"},
        TestModeCase{"test_given_after_the_path", {"-x", "0", "F", "--test"}, 0,
                     kGroupRxLine + kEveryoneRLine + "\n", kHeaderF}),
    [](const testing::TestParamInfo<TestModeCase>& param_info) { return std::string(param_info.param.name); });

// Here the action itself succeeds and the failure comes from printing. The header is already out
// by then, but no part of the listing may reach standard output, not even the first entry, which
// could be shown.
TEST_F(CliMountTest, TestModeFailsWhenTheResultCannotBeShownAsText) {
  mount_->make_file("f");
  const auto unprintable = encode_acl(0, {kOwnerRwx, {4, 0, 1, 0x1, 1}});  // type 4 has no word
  mount_->set_stored_acl("f", unprintable);

  // The same path is given twice so that the output tells whether the run went on: a second header
  // would mean that the failure did not end it.
  const RunResult r = ravlen({"-t", "-p", "protected", mount_->path("f"), mount_->path("f")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, header(mount_->path("f")) + "Failed to convert ACL to text\n");
  EXPECT_EQ(stored("f"), unprintable);
}

// These actions start from the ACL that is already there, so on a file without one they must fail
// alike, whatever their arguments. Removal appears twice, by position and by entry text.
TEST_F(CliMountTest, EveryActionButSetNeedsTheStoredAcl) {
  mount_->make_file("f");
  mount_->remove_stored_acl("f");
  const std::vector<std::vector<std::string>> commands = {
      {"-b"},
      {"-p", "protected"},
      {"-x", "0"},
      {"-x", kOwnerRwxText},
      {"-a", kOwnerRwxText},
      {"-m", kOwnerRwxText, kEveryoneRText},
      {"-j", "{\"acl\": []}"},
      {"-e"},
  };
  // Copied on purpose, because the path is appended to the list and the table is const.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.push_back(mount_->path("f"));
    // The editor matters for the -e row alone: should that run get as far as starting one, it
    // would end at once instead of waiting for input.
    const RunResult r = ravlen(args, with_editor("true"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ravlen: " + mount_->path("f") + ": no ACL is stored\nFailed to instantiate ACL.\n");
  }
  // Checked once after the loop, since the rows share one file: had any of the runs created the
  // attribute, it would still be there.
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt);
}

// The counterpart of the test above: -s needs nothing from the old ACL, so it gets as far as a
// result. Test mode therefore succeeds on a file where the real store cannot.
TEST_F(CliMountTest, SetBuildsItsAclWithoutTheStoredOne) {
  mount_->make_file("f");
  mount_->remove_stored_acl("f");

  const RunResult shown = ravlen({"-t", "-s", kAliceRxText, mount_->path("f")});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, kAliceRxLine + "\n");
  EXPECT_EQ(shown.err, header(mount_->path("f")));

  // The attribute is only ever replaced, so storing on this file fails.
  const RunResult stored_run = ravlen({"-s", kAliceRxText, mount_->path("f")});
  // Status 255 marks an ACL that was built but could not be written, while failures before that
  // point end with 1. The reason is the system's text for ENODATA, which Linux returns when an
  // attribute to be replaced does not exist.
  EXPECT_EQ(stored_run.status, 255);
  EXPECT_EQ(stored_run.out, "");
  EXPECT_EQ(stored_run.err, "ravlen: " + mount_->path("f") + ": No data available\n");
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt);
}

TEST_F(CliMountTest, FailedStoreEndsWithStatus255NamingTheObjectAndReason) {
  make_file_with_three_entries("f");
  // Just the write is made to fail. Reading has to keep working, because -p takes the entries from
  // the stored ACL and would otherwise stop earlier with status 1.
  mount_->inject("f", testsupport::XattrOp::Write, EIO);

  const RunResult r = ravlen({"-p", "protected", mount_->path("f")});

  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ravlen: " + mount_->path("f") + ": Input/output error\n");
  EXPECT_EQ(stored("f"), kThreeEntries);
}

// ---------------------------------------------------------------------------
// What real runs leave in the backing store.

TEST_F(CliMountTest, StoresTheBytesOfEachAction) {
  // Unlike the test mode table, this one compares the encoded bytes, so it also catches wrong
  // flags or ids that a printed line might not show.
  struct StoreCase {
    // Serves as the file's name in the mount too, so each row works on a file of its own and rows
    // cannot affect one another.
    const char* name;
    std::vector<std::string> args;  // the file's path is appended
    std::vector<uint8_t> expected;
    // Empty except for the add, which reports its position in real runs as well as in test mode.
    std::string err;
  };
  // The two last rows fix the bits of the ACL flags: auto-inherit and protected together give 3,
  // and defaulted brings that to 7. The add at 2 lands before the entry that was at 2. The
  // matching removal lists everyone@ before owner@, the reverse of the stored order, and still
  // takes out both.
  const std::vector<StoreCase> cases = {
      {"set", {"-s", kOwnerRwxText + "," + kAliceRxText}, encode_acl(0, {kOwnerRwx, kAliceRx}), ""},
      {"add", {"-a", kAliceRxText, "2"}, encode_acl(0, {kOwnerRwx, kGroupRx, kAliceRx, kEveryoneR}),
       add_line(2, kAliceRxText)},
      {"remove_at", {"-x", "0"}, encode_acl(0, {kGroupRx, kEveryoneR}), ""},
      {"remove_matching", {"-x", kEveryoneRText + " " + kOwnerRwxText}, encode_acl(0, {kGroupRx}), ""},
      {"modify", {"-m", kOwnerRwxText, kAliceRxText}, encode_acl(0, {kAliceRx, kGroupRx, kEveryoneR}), ""},
      {"aclflags", {"-p", "auto-inherit,protected"}, encode_acl(3, {kOwnerRwx, kGroupRx, kEveryoneR}), ""},
      {"all_aclflags", {"-p", "auto-inherit,protected,defaulted"},
       encode_acl(7, {kOwnerRwx, kGroupRx, kEveryoneR}), ""},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_file_with_three_entries(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(mount_->path(c.name));
    const RunResult r = ravlen(args);
    EXPECT_EQ(r.status, 0);
    // The resulting entries are printed in test mode only, so a real run has to leave standard
    // output empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stored(c.name), c.expected);
  }
}

TEST_F(CliMountTest, AclFlagsReplaceTheOldFlags) {
  mount_->make_file("f");
  // Starts with all three flags set, so that the result tells replacing from adding: "defaulted"
  // must leave 0x4, whereas merging it in would leave 0x7.
  mount_->set_stored_acl("f", encode_acl(0x7, {kOwnerRwx}));
  ASSERT_EQ(ravlen({"-p", "defaulted", mount_->path("f")}).status, 0);
  EXPECT_EQ(stored("f"), encode_acl(0x4, {kOwnerRwx}));
}

// No -e is given, since the start name alone selects editing. The editor changes nothing, so the
// output shows the stored entries after a full trip through the text form and back.
TEST_F(CliMountTest, EditorStartNameEditsAndPrintsInTestMode) {
  make_file_with_three_entries("f");
  const RunResult r = run_binary(testsupport::morvik_binary(), {"--test", mount_->path("f")}, with_editor("true"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kOwnerRwxLine + kGroupRxLine + kEveryoneRLine + "\n");
  EXPECT_EQ(r.err, header(mount_->path("f")));
}

// ---------------------------------------------------------------------------
// Spec files and standard input.

TEST_F(CliMountTest, SpecFileSetsEveryPathWithItsCommentsDropped) {
  // Covers both places for a comment, a line of its own and the end of a line after an entry. Line
  // breaks separate entries here, where the command line tests use commas or blanks.
  mount_->make_file("spec", 0644,
                    "# the new ACL\n" + kOwnerRwxText + " # owner first\n" + kAliceRxText + "\n");
  make_file_with_three_entries("f1");
  make_file_with_three_entries("f2");

  const RunResult r = ravlen({"-S", mount_->path("spec"), mount_->path("f1"), mount_->path("f2")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored("f1"), encode_acl(0, {kOwnerRwx, kAliceRx}));
  EXPECT_EQ(stored("f2"), encode_acl(0, {kOwnerRwx, kAliceRx}));
}

// Standard input cannot be read a second time, so the text has to be kept for the later paths. If
// each path read it anew, the second would find it at its end and f2 would not get these entries.
TEST_F(CliMountTest, StandardInputIsReadOnceForEveryPath) {
  make_file_with_three_entries("f1");
  make_file_with_three_entries("f2");

  const RunResult r = ravlen({"--set-file", "-", mount_->path("f1"), mount_->path("f2")},
                             with_stdin(kEveryoneRText + "\n" + kAliceRxText + "\n"));

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored("f1"), encode_acl(0, {kEveryoneR, kAliceRx}));
  EXPECT_EQ(stored("f2"), encode_acl(0, {kEveryoneR, kAliceRx}));
}

TEST_F(CliMountTest, AddFileTakesAPositionAfterItsName) {
  make_file_with_three_entries("f");
  const std::string text = kAliceRxText + "\n";

  // The "1" after the source is taken as the position, not as a path. Were it a path, the run
  // would end with an unresolved name.
  const RunResult r = ravlen({"-A", "-", "1", mount_->path("f")}, with_stdin(text));

  EXPECT_EQ(r.status, 0);
  // The text is echoed with the line break it came with, and the report adds its own, so the line
  // is followed by an empty one.
  EXPECT_EQ(r.err, "ace_index: 1, mod_string: " + text + "\n");
  EXPECT_EQ(stored("f"), encode_acl(0, {kOwnerRwx, kAliceRx, kGroupRx, kEveryoneR}));
}

// The add's line shows the text as given, but no byte of it can drive the
// terminal: controls, C1 and bytes outside UTF-8 come escaped, and a spec
// file's line breaks stay.
TEST_F(CliMountTest, AddLineEscapesWhatCouldDriveTheTerminal) {
  make_file_with_three_entries("f");
  // Some literals are split, as in "\x9b" "b", because a hex escape takes in every hex digit that
  // follows and would swallow the b. The rows cover an escape sequence closed by BEL, the C1
  // control U+009B in its two UTF-8 bytes, and the byte 0xff, which cannot occur in UTF-8.
  const struct {
    std::string text;
    // Written with doubled backslashes, so it holds visible text: ESC appears as the four
    // characters \033, while the C1 and invalid bytes appear in the \x form.
    std::string shown;
  } cases[] = {
      {"user:\x1b]0;x\x07:r::allow", "user:\\033]0;x\\007:r::allow"},
      {"user:a\xc2\x9b" "b:r::allow", "user:a\\xc2\\x9bb:r::allow"},
      {"user:a\xff" "b:r::allow\nuser:c:r::allow\n", "user:a\\xffb:r::allow\nuser:c:r::allow\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = ravlen({"-A", "-", mount_->path("f")}, with_stdin(c.text));
    // The add itself fails for these entries, yet its report comes first. Whatever else the
    // failure prints is left open, so just the start of standard error is compared.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("ace_index: 0, mod_string: " + c.shown + "\n")) << r.err;
    // Searches the whole of standard error, so an error message after the report may not repeat
    // the raw escape byte either.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(stored("f"), kThreeEntries);
  }
}

TEST_F(CliMountTest, RemoveFileRemovesTheMatchingEntries) {
  // The group@ line is commented out, so its entry has to survive. If the # were ignored, the file
  // would list all three entries and the check on the remaining one would fail.
  mount_->make_file("spec", 0644, kOwnerRwxText + "\n#" + kGroupRxText + "\n" + kEveryoneRText + "\n");
  make_file_with_three_entries("f");

  const RunResult r = ravlen({"-X", mount_->path("spec"), mount_->path("f")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored("f"), encode_acl(0, {kGroupRx}));
}

TEST_F(CliMountTest, SpecFileThatYieldsNothingNamesTheFile) {
  // One byte over the limit of 65536. The size message is the same as for standard input, but the
  // line after it names the file where that one says (stdin).
  mount_->make_file("spec", 0644, std::string(65537, 'x'));
  make_file_with_three_entries("f");

  const RunResult r = ravlen({"-S", mount_->path("spec"), mount_->path("f")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n"
                   "Failed to create ACL from contents of 'spec_file' " + mount_->path("spec") + ".\n");
  EXPECT_EQ(stored("f"), kThreeEntries);
}

// ---------------------------------------------------------------------------
// Several paths: in order, each finished before the next, the first failure
// ending the run.

TEST_F(CliMountTest, PathsStandBeforeBetweenAndAfterOptions) {
  make_file_with_three_entries("f1");
  make_file_with_three_entries("f2");
  make_file_with_three_entries("f3");

  // One path comes before the action, so the scan must collect paths and act on them later. -R is
  // given between paths and still leaves plain files treated as usual; flag value 2 is protected
  // alone.
  const RunResult r = ravlen({mount_->path("f1"), "-p", "protected", mount_->path("f2"), "-R", mount_->path("f3")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* rel : {"f1", "f2", "f3"}) {
    EXPECT_EQ(stored(rel), encode_acl(2, {kOwnerRwx, kGroupRx, kEveryoneR})) << rel;
  }
}

TEST_F(CliMountTest, UnresolvablePathStopsTheRunAndEarlierPathsKeepTheirChanges) {
  make_file_with_three_entries("f1");
  make_file_with_three_entries("f2");

  // The missing path stands in the middle, so one run shows both halves of the rule: f1 has lost
  // its first entry and is not restored, while f2 is not reached.
  const RunResult r = ravlen({"-x", "0", mount_->path("f1"), mount_->path("missing"), mount_->path("f2")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File/directory \"" + mount_->path("missing") + "\" could not be identified\n");
  EXPECT_EQ(stored("f1"), encode_acl(0, {kGroupRx, kEveryoneR}));
  EXPECT_EQ(stored("f2"), kThreeEntries);
}

TEST_F(CliMountTest, FailingActionStopsTheRunAndEarlierPathsKeepTheirChanges) {
  make_file_with_three_entries("f1");
  mount_->make_file("bare");
  mount_->remove_stored_acl("bare");
  make_file_with_three_entries("f3");

  // As above, but the middle path exists and it is the action on it that fails, because there is
  // no ACL to start from.
  const RunResult r = ravlen({"-p", "protected", mount_->path("f1"), mount_->path("bare"), mount_->path("f3")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlen: " + mount_->path("bare") + ": no ACL is stored\nFailed to instantiate ACL.\n");
  EXPECT_EQ(stored("f1"), encode_acl(2, {kOwnerRwx, kGroupRx, kEveryoneR}));
  EXPECT_EQ(stored("f3"), kThreeEntries);
}

TEST_F(CliMountTest, FailedStoreStopsTheRunAfterEarlierPaths) {
  make_file_with_three_entries("f1");
  make_file_with_three_entries("f2");
  make_file_with_three_entries("f3");
  // EACCES gives the text "Permission denied". Only f2 is affected, so f3 keeping its entries
  // shows that the run stopped there, not that its own write failed.
  mount_->inject("f2", testsupport::XattrOp::Write, EACCES);

  // Position 2 is the last of the three entries, so f1 keeps owner@ and group@.
  const RunResult r = ravlen({"-x", "2", mount_->path("f1"), mount_->path("f2"), mount_->path("f3")});

  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ravlen: " + mount_->path("f2") + ": Permission denied\n");
  EXPECT_EQ(stored("f1"), encode_acl(0, {kOwnerRwx, kGroupRx}));
  EXPECT_EQ(stored("f2"), kThreeEntries);
  EXPECT_EQ(stored("f3"), kThreeEntries);
}

TEST_F(CliMountTest, LoneHyphenIsAFileAndStandardInputStaysUnread) {
  make_file_with_three_entries("-");

  RunOptions in_mount = with_stdin("ignored\n");
  // The run starts inside the mount, because a bare "-" names the file just when it is relative to
  // the directory that holds it.
  in_mount.cwd = mount_->path("");
  const RunResult r = ravlen({"-x", "0", "-"}, in_mount);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored("-"), encode_acl(0, {kGroupRx, kEveryoneR}));
}

TEST_F(CliMountTest, PhysicalWalkWithoutRecursionShowsThePathAsTyped) {
  make_file_with_three_entries("f");
  mount_->make_symlink("f", "link");
  RunOptions in_mount;
  in_mount.cwd = mount_->path("");

  // With -P the header shows "link" as given; the run below without it shows the full path of the
  // target. The entries come from the target's ACL in this run too.
  const RunResult typed = ravlen({"-t", "-P", "-x", "0", "link"}, in_mount);
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, kGroupRxLine + kEveryoneRLine + "\n");
  EXPECT_EQ(typed.err, header("link"));

  const RunResult resolved = ravlen({"-t", "-x", "0", "link"}, in_mount);
  EXPECT_EQ(resolved.status, 0);
  EXPECT_EQ(resolved.err, header(mount_->path("f")));

  // Storing through the link changes its target.
  ASSERT_EQ(ravlen({"-P", "-x", "0", "link"}, in_mount).status, 0);
  // Two entries remain, not one: the two earlier runs were in test mode and wrote nothing, so just
  // this last removal counts.
  EXPECT_EQ(stored("f"), encode_acl(0, {kGroupRx, kEveryoneR}));
}

// The path exists and the action is valid, so a run that acted before finishing the scan would
// leave a changed ACL behind. The scan table cannot show this, as its version row uses a path that
// does not exist.
TEST_F(CliMountTest, VersionAnywhereTouchesNoPath) {
  make_file_with_three_entries("f");
  const RunResult r = ravlen({"-x", "0", mount_->path("f"), "--version", mount_->path("f")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ravlen " + kVersion + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stored("f"), kThreeEntries);
}

}  // namespace
