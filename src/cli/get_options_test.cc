/*
 * Turns lists of strings into argument vectors, runs parse_get_command_line on them and compares
 * the command, the option values and the paths with what a table row expects. The rows go through
 * Scan, which owns the strings that the parsed line points into, so a result can be read only
 * while its Scan lives. Option values are compared for command lines expected to list; for the
 * other outcomes the command alone counts. The tests cover spellings and conflicts, the valued
 * options, the audits with what they require, and the order of paths.
 */
#include "cli/get_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/nfs4_ace_to_text_bsd.h"

namespace {

// One scan of "ravlen-get" and args; the argument strings live as long as
// the result, whose paths point into them.
struct Scan {
  // The order matters: the program name goes in before any pointer is taken, because inserting
  // into the vector moves the strings, and a short string may keep its characters inside the
  // object itself. Pointers taken earlier would then dangle.
  explicit Scan(const std::vector<std::string>& args) : storage(args) {
    storage.insert(storage.begin(), "ravlen-get");
    for (std::string& arg : storage) argv.push_back(arg.data());
    // As in main's argv, a null pointer ends the vector and is not counted. For {"-n", "f"} argv
    // has four elements while argc, taken from storage, is 3.
    argv.push_back(nullptr);
    line = parse_get_command_line(static_cast<int>(storage.size()), argv.data());
  }
  // Copies the pointers into strings, so that the tests compare contents and not addresses.
  std::vector<std::string> paths() const { return {line.options.paths.begin(), line.options.paths.end()}; }

  // Owns the characters behind argv and line, and must not change after the constructor. A copied
  // Scan would still point into the strings of the one it was copied from.
  std::vector<std::string> storage;
  std::vector<char*> argv;
  GetCommandLine line;
};

// The fields after command are expectations for GetCommand::list only. A row that leaves out jobs
// expects 1, the serial walk.
struct OptionCase {
  std::vector<std::string> args;
  GetCommand command;
  int format_options;
  bool json;
  bool recursive;
  int walk_type;
  unsigned jobs = 1;
};

TEST(GetOptionsTest, ScanGivesTheCommandAndTheChoices) {
  constexpr int kAll = FORMAT_NUMERIC_IDS | FORMAT_VERBOSE | FORMAT_APPEND_ID;
  const auto list = GetCommand::list;
  const auto misuse = GetCommand::misuse;
  // Repeating a choice is accepted, but opposing choices are not: -P twice is a listing, -L with
  // -P is misuse. For -J the last value stands, so --jobs=256 followed by -J4 gives 4. The refused
  // counts 0 and 257 lie just outside the range 1 to 256, and -J as the last word, with no
  // argument at all, is misuse and not bad_jobs.
  const OptionCase cases[] = {
      {{"f"}, list, 0, false, false, WALK_DEFAULT},
      {{"-n", "-v", "-i", "f"}, list, kAll, false, false, WALK_DEFAULT},
      {{"-nvi", "f"}, list, kAll, false, false, WALK_DEFAULT},
      {{"--numeric", "--verbose", "--append-id", "f"}, list, kAll, false, false, WALK_DEFAULT},
      {{"--num", "--verb", "--app", "f"}, list, kAll, false, false, WALK_DEFAULT},
      {{"-j", "-n", "f"}, list, FORMAT_NUMERIC_IDS, true, false, WALK_DEFAULT},
      {{"f", "--json"}, list, 0, true, false, WALK_DEFAULT},
      {{"-R", "-L", "d"}, list, 0, false, true, WALK_LOGICAL},
      {{"--recursive", "--physical", "d"}, list, 0, false, true, WALK_PHYSICAL},
      {{"-P", "-P", "d"}, list, 0, false, false, WALK_PHYSICAL},
      {{"-L", "-P", "d"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"--logical", "-P", "d"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"-h", "f"}, GetCommand::help, 0, false, false, WALK_DEFAULT},
      {{"f", "--help"}, GetCommand::help, 0, false, false, WALK_DEFAULT},
      {{"--version", "f"}, GetCommand::version, 0, false, false, WALK_DEFAULT},
      {{"--vers"}, GetCommand::version, 0, false, false, WALK_DEFAULT},
      {{}, misuse, 0, false, false, WALK_DEFAULT},
      {{"-n", "-R"}, GetCommand::no_path, 0, false, false, WALK_DEFAULT},
      {{"--"}, GetCommand::no_path, 0, false, false, WALK_DEFAULT},
      {{"-q", "f"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"-?", "f"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"--no-such-option", "f"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"--json=yes", "f"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"--ver", "f"}, misuse, 0, false, false, WALK_DEFAULT},  // --verbose or --version
      {{"-R", "-J", "16", "d"}, list, 0, false, true, WALK_DEFAULT, 16},
      {{"--jobs=256", "-J4", "d"}, list, 0, false, false, WALK_DEFAULT, 4},
      {{"--jo", "1", "d"}, list, 0, false, false, WALK_DEFAULT, 1},
      {{"d", "-J"}, misuse, 0, false, false, WALK_DEFAULT},
      {{"-J", "0", "d"}, GetCommand::bad_jobs, 0, false, false, WALK_DEFAULT},
      {{"-J", "257", "d"}, GetCommand::bad_jobs, 0, false, false, WALK_DEFAULT},
  };
  for (const OptionCase& c : cases) {
    // The brackets show in a failure message where one argument ends and the next begins: -J and
    // 16 print as " [-J] [16]".
    std::string args;
    for (const std::string& arg : c.args) args += " [" + arg + "]";
    const Scan scan(c.args);
    const GetCommandLine& line = scan.line;
    EXPECT_EQ(line.command, c.command) << args;
    // Skips the values in rows that do not list. The row for -n -R without a path, for example,
    // states format 0 and recursive false although both options were given, and those fields are
    // placeholders.
    if (line.command != GetCommand::list) continue;
    EXPECT_EQ(line.options.format_options, c.format_options) << args;
    EXPECT_EQ(line.options.json, c.json) << args;
    EXPECT_EQ(line.options.recursive, c.recursive) << args;
    EXPECT_EQ(line.options.walk_type, c.walk_type) << args;
    EXPECT_EQ(line.options.jobs, c.jobs) << args;
  }
}

TEST(GetOptionsTest, SkipTrivialIsItsOwnSwitch) {
  const struct {
    std::vector<std::string> args;
    bool skip_trivial;
  } cases[] = {
      {{"f"}, false},
      {{"-s", "f"}, true},
      {{"--skip-trivial", "f"}, true},
      {{"--skip", "f"}, true},
      {{"-sRj", "d"}, true},
  };
  for (const auto& c : cases) {
    const Scan scan(c.args);
    // A wrong command ends the whole test here, since skip_trivial would say nothing about a line
    // that was refused.
    ASSERT_EQ(scan.line.command, GetCommand::list) << c.args[0];
    EXPECT_EQ(scan.line.options.skip_trivial, c.skip_trivial) << c.args[0];
  }
  // The table looks at skip_trivial alone; this checks that a letter behind -s in the same bundle
  // takes effect too.
  EXPECT_TRUE(Scan({"-sRj", "d"}).line.options.json);
}

// The values are only kept here; the run checks them before printing.
TEST(GetOptionsTest, AccessAndGroupsKeepTheirValues) {
  // Null and "" are different answers: --access= was given, with an empty value. list_paths tests
  // the pointers and not the text, so an empty user still goes to resolve_access_user. The scan
  // also accepts --groups without --access, and the last --access wins.
  const struct {
    std::vector<std::string> args;
    GetCommand command;
    const char* user;    // null: not given
    const char* groups;  // null: not given
  } cases[] = {
      {{"--access=alice", "f"}, GetCommand::list, "alice", nullptr},
      {{"--access", "1000", "--groups=staff,50", "f"}, GetCommand::list, "1000", "staff,50"},
      {{"--access=", "--groups=", "f"}, GetCommand::list, "", ""},
      {{"--groups=devs", "f"}, GetCommand::list, nullptr, "devs"},
      {{"--access=bob", "--access=alice", "f"}, GetCommand::list, "alice", nullptr},
      {{"--access", "f"}, GetCommand::no_path, nullptr, nullptr},  // f is the user
      {{"f", "--access"}, GetCommand::misuse, nullptr, nullptr},
      {{"f", "--groups"}, GetCommand::misuse, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Scan scan(c.args);
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    EXPECT_EQ(scan.line.command, c.command);
    if (c.command != GetCommand::list) continue;
    // EXPECT_STREQ takes two null pointers as equal and a null pointer as different from "", which
    // keeps the rows for absent and empty values apart.
    EXPECT_STREQ(scan.line.options.access_user, c.user);
    EXPECT_STREQ(scan.line.options.access_groups, c.groups);
    // Also shows that a value written as its own word, such as the 1000 after --access, is not
    // taken for a path as well.
    EXPECT_EQ(scan.paths(), std::vector<std::string>{"f"});
  }
}

// One question a run: the audits and --access exclude each other, and each
// needs what it works on.
TEST(GetOptionsTest, AuditsTakeOneQuestionAndWhatItNeeds) {
  // Both sides of each limit are here: -s goes with --access but not with --orphans, and --can
  // goes with --access but neither alone nor beside --cannot.
  const struct {
    std::vector<std::string> args;
    GetCommand command;
  } cases[] = {
      {{"-R", "--who=user:alice", "d"}, GetCommand::list},
      {{"--who=owner@", "f"}, GetCommand::list},
      {{"--orphans", "-j", "f"}, GetCommand::list},
      {{"-R", "--check-inheritance", "-J", "4", "d"}, GetCommand::list},
      {{"-R", "--compare=dump", "d"}, GetCommand::list},
      {{"--access=alice", "--can=rw", "f"}, GetCommand::list},
      {{"--access=alice", "--cannot=x", "-s", "f"}, GetCommand::list},
      {{"--check-inheritance", "d"}, GetCommand::misuse},       // needs -R
      {{"--compare=dump", "d"}, GetCommand::misuse},            // needs -R
      {{"-R", "--who=owner@", "--orphans", "d"}, GetCommand::misuse},
      {{"-R", "--compare=x", "--check-inheritance", "d"}, GetCommand::misuse},
      {{"--access=alice", "--who=owner@", "f"}, GetCommand::misuse},
      {{"--can=r", "f"}, GetCommand::misuse},                    // needs --access
      {{"--access=alice", "--can=r", "--cannot=w", "f"}, GetCommand::misuse},
      {{"-s", "--orphans", "f"}, GetCommand::misuse},
      {{"--check-inheritance"}, GetCommand::no_path},            // alone: the path is missing first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    EXPECT_EQ(Scan(c.args).line.command, c.command);
  }
  // Here the dump is a separate word, and the second audit is still noticed after it. The same
  // line without --who, below, shows that the word becomes the value of --compare and leaves d as
  // the only path.
  const Scan scan({"-R", "--compare", "base.jsonl", "--who=user:bob", "d"});
  EXPECT_EQ(scan.line.command, GetCommand::misuse);
  const Scan kept({"-R", "--compare", "base.jsonl", "d"});
  EXPECT_STREQ(kept.line.options.compare_dump, "base.jsonl");
  EXPECT_EQ(kept.paths(), std::vector<std::string>{"d"});
}

// A lone "-" and an empty argument both count as paths. The first "--" ends the options and is
// dropped; a second one is an ordinary path, so {"--", "--"} leaves a single "--".
TEST(GetOptionsTest, PathsKeepTheirOrderAmongOptionsAndAfterTheMarker) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> paths;
  } cases[] = {
      {{"a", "-n", "b", "-R", "c"}, {"a", "b", "c"}},
      {{"-", "a"}, {"-", "a"}},
      {{"a", "--", "-n", "--json"}, {"a", "-n", "--json"}},
      {{"--", "--"}, {"--"}},
      {{""}, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan(c.args).paths(), c.paths) << c.args.size();
  }
}

}  // namespace
