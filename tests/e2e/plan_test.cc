// A mistake in the command (entry text that does not parse, a principal
// nobody knows, a bad JSON document or flags text) is refused once, before
// any object is read: the same lines and status as a single path gives,
// whether the run names one path, several, a tree or a tree with workers.
// The mount's counters show that no attribute was read or written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;

struct BadCommand {
  const char* name;
  std::vector<std::string> args;  // before the paths
  std::string stdin_text;         // for "-" spec files
  int status;
  std::string err;
};

const std::string kTag = "ravlen: malformed ACL: invalid \"tag\" field\n";
const std::string kNoEntry = "failed to generate ACL entry\nfailed to get entry from text: Invalid argument\n";
const std::string kDave = "acl_nfs4_set_who(): name [dave] is invalid\n";

const std::vector<BadCommand>& bad_commands() {
  static const std::vector<BadCommand> all = {
      {"add_bad_text", {"-a", "bogus:r::allow"}, "", 1,
       "ace_index: 0, mod_string: bogus:r::allow\n" + kTag + kNoEntry + "Failed while inserting ACE(s) (at index 0).\n"},
      {"add_unknown_user_at_position", {"-a", "user:dave:r::allow", "2"}, "", 1, ""},
      {"add_file_bad_text", {"-A", "-"}, "owner@:r::allow\nbogus:r::allow\n", 1, ""},
      {"set_bad_text", {"-s", "owner@:r::allow,bogus:r::allow"}, "", 1, ""},
      {"set_unknown_group", {"-s", "group:nosuchgroup:r::allow"}, "", 1, ""},
      {"set_file_bad_text", {"-S", "-"}, "bogus\n", 1, ""},
      {"set_no_entry", {"-s", ""}, "", 1, "Failed while inserting ACE(s).\n"},
      {"remove_bad_text", {"-x", "user:dave:r::allow"}, "", 1, ""},
      {"remove_no_entry", {"-x", ","}, "", 1, "Failed while removing matched ACE(s).\n"},
      {"remove_file_bad_text", {"-X", "-"}, "owner@:r::nonsense\n", 1, ""},
      {"modify_bad_from", {"-m", "bogus:r::allow", "owner@:r::allow"}, "", 1,
       kTag + "Failed while trying to replace ACE.\n"},
      {"modify_unknown_to", {"-m", "owner@:r::allow", "user:dave:r::allow"}, "", 1, ""},
      {"flags_bad_text", {"-p", "sticky"}, "", 1, ""},
      {"json_syntax", {"-j", "{\"acl\": ["}, "", 65, ""},
      {"json_unknown_user", {"-j", R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {},
                                         "tag": "USER", "who": "dave"}]})"},
       "", 1, "acl_nfs4_set_who(): name [dave] is invalid\n"},
      {"json_no_entries", {"-j", R"({"entries": []})"}, "", 1, ""},
  };
  return all;
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
  bool tree;
};

const Mode kModes[] = {
    {"single", {}, false},
    {"two_paths", {}, false},
    {"tree", {"-R"}, true},
    {"tree_jobs", {"-R", "-J", "8"}, true},
};

class PlanTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    mount_->make_dir("t");
    for (int d = 0; d < 4; ++d) {
      const std::string dir = "t/d" + std::to_string(d);
      mount_->make_dir(dir);
      for (int f = 0; f < 5; ++f) mount_->make_file(dir + "/f" + std::to_string(f));
    }
    mount_->make_file("one");
    mount_->make_file("two");
  }

  RunResult run(const BadCommand& command, const Mode& mode) {
    std::vector<std::string> args = mode.options;
    args.insert(args.end(), command.args.begin(), command.args.end());
    if (mode.tree) {
      args.push_back(mount_->path("t"));
    } else {
      args.push_back(mount_->path("one"));
      if (std::string(mode.name) == "two_paths") args.push_back(mount_->path("two"));
    }
    RunOptions options;
    options.stdin_text = command.stdin_text;
    return testsupport::run_ravlen(args, options);
  }
};

TEST_F(PlanTest, BadCommandIsRefusedOnceBeforeAnyObject) {
  for (const BadCommand& command : bad_commands()) {
    // A single path gives the reference: today's lines for the mistake.
    mount_->reset_counters();
    const RunResult reference = run(command, kModes[0]);
    SCOPED_TRACE(command.name);
    EXPECT_EQ(reference.status, command.status) << reference.err;
    EXPECT_EQ(reference.out, "");
    if (!command.err.empty()) {
      EXPECT_EQ(reference.err, command.err);
    }
    EXPECT_FALSE(reference.err.empty());
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(mode.name);
      mount_->reset_counters();
      const RunResult result = run(command, mode);
      EXPECT_EQ(result.status, command.status);
      EXPECT_EQ(result.err, reference.err);
      EXPECT_EQ(result.out, "");
      std::map<std::string, uint64_t> counters = mount_->counters();
      EXPECT_EQ(counters["getxattr"], 0u);
      EXPECT_EQ(counters["setxattr"], 0u);
      EXPECT_EQ(counters["readdir"], 0u);
    }
  }
}

// The principal is looked up once, in the parse, not once an object.
TEST_F(PlanTest, UnknownPrincipalIsNamedOnce) {
  const RunResult result = run(BadCommand{"", {"-a", "user:dave:r::allow"}, "", 1, ""}, kModes[3]);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ace_index: 0, mod_string: user:dave:r::allow\n" + kDave + kNoEntry +
                            "Failed while inserting ACE(s) (at index 0).\n");
}

}  // namespace
