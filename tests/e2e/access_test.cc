// ravlen-get --access on the emulated NFSv4 mount: seeded random ACLs and
// owners against the rule written out in the test, for named users with
// their groups, a uid without a name, root and groups given instead, in text
// and in JSON, over single paths and with -R; and the bad users and groups
// that stop the run before anything is printed.
#include <jansson.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/access_rule.h"
#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::RuleDecision;
using testsupport::RuleObject;
using testsupport::RuleUser;
using testsupport::RuleVerdict;
using testsupport::RunResult;

// Takes the arguments by value, so a caller can go on using its own list for the next run.
RunResult ravlen_get(std::vector<std::string> args) {
  return testsupport::run_binary(testsupport::ravlen_get_binary(), std::move(args));
}

// The permission names in the order of the compact mask, and their letters.
struct Permission {
  const char* name;
  char letter;
  uint32_t bit;
};
// The order of the rows matters: the mask is built in it, and both the JSON "bits" and the text
// lines are matched to it by position. It does not follow the bit values: append_data (0x4) comes
// after execute (0x20).
const Permission kPermissions[] = {
    {"read_data", 'r', 0x1},         {"write_data", 'w', 0x2},         {"execute", 'x', 0x20},
    {"append_data", 'p', 0x4},       {"delete_child", 'D', 0x40},      {"delete", 'd', 0x10000},
    {"read_attributes", 'a', 0x80},  {"write_attributes", 'A', 0x100}, {"read_xattr", 'R', 0x8},
    {"write_xattr", 'W', 0x10},      {"read_acl", 'c', 0x20000},       {"write_acl", 'C', 0x40000},
    {"write_owner", 'o', 0x80000},   {"synchronize", 's', 0x100000},
};

// Asks the rule about one bit at a time. Denied and not granted both become '-', so the mask alone
// cannot tell them apart; the checks for each permission do that.
std::string expected_mask(const RuleObject& object, const RuleUser& user) {
  std::string mask;
  for (const Permission& p : kPermissions) {
    mask += testsupport::rule_decision(object, user, p.bit).verdict == RuleVerdict::allowed ? p.letter : '-';
  }
  return mask;
}

// Turns the rule's entries into the rows of encode_acl(). A whotype other than 0 is a special
// principal and moves into the last word: whotype 3 gives 1 in third place and 3 in the last. With
// whotype 0 the entry is a named one, and who, such as 2000, goes there instead.
std::vector<uint8_t> encoded(const RuleObject& object) {
  std::vector<std::array<uint32_t, 5>> entries;
  for (const testsupport::RuleEntry& e : object.entries) {
    const bool special = e.whotype != 0;
    entries.push_back({e.type, e.flags, special ? 1u : 0u, e.mask, special ? e.whotype : e.who});
  }
  return testsupport::encode_acl(0, entries);
}

// Drops the one reference that json_loads() returns. What json_object_get() and json_array_get()
// hand out is borrowed from the document, so it must not be released and is valid only while the
// document lives.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

// One JSON document per line, by "path".
std::map<std::string, Json> documents_by_path(const std::string& out) {
  std::map<std::string, Json> documents;
  for (const std::string& line : testsupport::lines_of(out)) {
    json_error_t error;
    Json document(json_loads(line.c_str(), 0, &error));
    EXPECT_TRUE(document) << error.text << ": " << line;
    if (!document) continue;
    documents[json_string_value(json_object_get(document.get(), "path"))] = std::move(document);
  }
  return documents;
}

// The text blocks, from "# file: PATH" to the empty line, by path; the
// object's owner and group lines, which the listing's own tests cover, left
// out.
std::map<std::string, std::vector<std::string>> blocks_by_path(const std::string& out) {
  std::map<std::string, std::vector<std::string>> blocks;
  // Points into the map; std::map does not move its elements on insertion, so the pointer stays
  // good when later blocks are added.
  std::vector<std::string>* block = nullptr;
  for (const std::string& line : testsupport::lines_of(out)) {
    if (line.rfind("# file: ", 0) == 0) {
      // Skips the 8 characters of "# file: ", which leaves the path as the key.
      block = &blocks[line.substr(8)];
    } else if (block && !line.empty() && line.rfind("# owner: ", 0) != 0 && line.rfind("# group: ", 0) != 0) {
      // The "# user: " line is kept, so in each block element 0 is the user, element 1 the mask,
      // and the permissions follow from element 2.
      block->push_back(line);
    }
  }
  return blocks;
}

// Line n (from 0) of a program's output.
std::string line_of(const std::string& out, size_t n) {
  const std::vector<std::string> lines = testsupport::lines_of(out);
  // Output that is too short gives a text no expected line equals, so the test fails with a
  // readable message instead of reading past the end.
  return n < lines.size() ? lines[n] : "(no line " + std::to_string(n) + ")";
}

// The words the program prints in its text form. The last case breaks out to the final return, so
// the function returns a word on every path.
std::string verdict_word(RuleVerdict verdict) {
  switch (verdict) {
    case RuleVerdict::allowed:
      return "allowed";
    case RuleVerdict::denied:
      return "denied";
    case RuleVerdict::not_granted:
      break;
  }
  return "not granted";
}

// A user as the command line names it, the groups the program must take
// for it, and the line that names them.
struct UserCase {
  // The --access option has to come first, since the tests name a case by element 0.
  std::vector<std::string> options;
  // The order of the groups counts: it is compared with the JSON "groups" array element by
  // element.
  RuleUser user;
  std::string user_line;
};

class AccessTest : public testsupport::Nfs4MountTest {
 protected:
  // Objects t/o00 ... below the directory t, with random ACLs, owners and
  // groups; t itself has one too. Returns them by absolute path.
  std::map<std::string, RuleObject> make_random_tree(unsigned seed, int count) {
    // A small pool, so that owners, groups and entries often meet the users asked about. The ids
    // 4242 and 4243 have no name and appear as bare numbers in the expected lines.
    const std::vector<uint32_t> ids = {0, 50, 100, 1000, 1001, 1002, 2000, 4242, 4243};
    // A fixed seed gives the same number sequence in each run, so a failing tree can be made
    // again.
    std::mt19937 random(seed);
    std::map<std::string, RuleObject> objects;
    mount_->make_dir("t");
    // Round -1 stands for the directory t itself, so count = 40 gives 41 objects.
    for (int i = -1; i < count; ++i) {
      RuleObject object = testsupport::random_rule_object(random, ids);
      char name[16];
      std::snprintf(name, sizeof name, "t/o%02d", i);
      std::string rel = name;
      if (i < 0) {
        rel = "t";
        // The drawn type is overridden, because t really is a directory and the rule has to judge
        // it as one.
        object.directory = true;
      } else if (object.directory) {
        mount_->make_dir(rel);
      } else {
        mount_->make_file(rel);
      }
      mount_->set_stored_acl(rel, encoded(object));
      const std::string backing = mount_->backing_dir() + "/" + rel;
      // The real owner and group must be those of the rule's object, or owner@ and group@ entries
      // would be judged for different ids on the two sides.
      EXPECT_EQ(::lchown(backing.c_str(), object.owner, object.group), 0) << rel;
      // Keyed by the full path on the mount, the form in which the program is given its paths and
      // prints them back.
      objects[mount_->path(rel)] = object;
    }
    return objects;
  }
};

// Compares each document with the rule: user, groups, mask, and for each permission its verdict
// and deciding entry. A failed ASSERT leaves only this helper, so the calling test goes on.
void expect_json_agrees(const std::map<std::string, RuleObject>& objects, const UserCase& c, const RunResult& r) {
  const std::map<std::string, Json> documents = documents_by_path(r.out);
  // Checked before the lookups, so that an extra document, which the loop over the objects would
  // not see, fails as well.
  ASSERT_EQ(documents.size(), objects.size()) << r.out;
  for (const auto& [path, object] : objects) {
    SCOPED_TRACE(path);
    ASSERT_EQ(documents.count(path), 1u);
    json_t* document = documents.at(path).get();
    json_t* user = json_object_get(document, "user");
    EXPECT_EQ(json_integer_value(json_object_get(user, "uid")), c.user.uid);
    std::vector<uint32_t> gids;
    size_t i = 0;
    json_t* group = nullptr;
    json_array_foreach(json_object_get(document, "groups"), i, group) {
      gids.push_back(static_cast<uint32_t>(json_integer_value(json_object_get(group, "gid"))));
    }
    // Equality of the whole list: a missing group, an additional one or a changed order fails.
    EXPECT_EQ(gids, c.user.gids);
    EXPECT_STREQ(json_string_value(json_object_get(document, "allowed")), expected_mask(object, c.user).c_str());
    json_t* bits = json_object_get(document, "bits");
    ASSERT_EQ(json_array_size(bits), std::size(kPermissions));
    for (size_t b = 0; b < std::size(kPermissions); ++b) {
      const Permission& p = kPermissions[b];
      const RuleDecision expected = testsupport::rule_decision(object, c.user, p.bit);
      json_t* bit = json_array_get(bits, b);
      EXPECT_STREQ(json_string_value(json_object_get(bit, "name")), p.name);
      EXPECT_EQ(json_is_true(json_object_get(bit, "allowed")), expected.verdict == RuleVerdict::allowed) << p.name;
      json_t* entry = json_object_get(bit, "entry");
      // A negative entry means that no entry decided the bit. The JSON then has to say null, not
      // leave the key out or give a number.
      if (expected.entry < 0) {
        EXPECT_TRUE(json_is_null(entry)) << p.name;
      } else {
        EXPECT_EQ(json_integer_value(entry), expected.entry) << p.name;
      }
    }
  }
}

// The same comparison for the text form, where each permission is a line of name, verdict and, if
// an entry decided it, "entry N:" with the entry's text.
void expect_text_agrees(const std::map<std::string, RuleObject>& objects, const UserCase& c, const RunResult& r) {
  const auto blocks = blocks_by_path(r.out);
  ASSERT_EQ(blocks.size(), objects.size()) << r.out;
  for (const auto& [path, object] : objects) {
    SCOPED_TRACE(path);
    ASSERT_EQ(blocks.count(path), 1u);
    const std::vector<std::string>& lines = blocks.at(path);
    // The user line, the mask and one line for each of the 14 permissions: 16 in all.
    ASSERT_EQ(lines.size(), 2 + std::size(kPermissions)) << r.out;
    EXPECT_EQ(lines[0], "# user: " + c.user_line);
    EXPECT_EQ(lines[1], "allowed: " + expected_mask(object, c.user));
    for (size_t b = 0; b < std::size(kPermissions); ++b) {
      const Permission& p = kPermissions[b];
      const RuleDecision expected = testsupport::rule_decision(object, c.user, p.bit);
      std::istringstream line(lines[2 + b]);
      std::string name, verdict, entry_word, position;
      line >> name >> verdict;
      // "not granted" is two words and >> stops after the first. The rest of the line is "
      // granted", and substr(1) drops its blank. This reads the line to its end, so any text after
      // the verdict would make the comparison fail.
      if (verdict == "not") verdict += " " + std::string(std::istreambuf_iterator<char>(line), {}).substr(1);
      EXPECT_EQ(name, p.name);
      EXPECT_EQ(verdict, verdict_word(expected.verdict)) << lines[2 + b];
      if (expected.entry >= 0) {
        line >> entry_word >> position;
        // Only the position is compared here; the entry's text behind the colon is pinned by the
        // manual page's example.
        EXPECT_EQ(entry_word + " " + position, "entry " + std::to_string(expected.entry) + ":") << lines[2 + b];
      }
    }
  }
}

// The users asked about: by name, by uid, one without a name and so without groups, and root. The
// last two use --groups, which replaces the user's own groups instead of adding to them: bob has
// 1001 and 50 by himself, but just 2000 and 4243 when those are given.
const std::vector<UserCase>& user_cases() {
  static const std::vector<UserCase> cases = {
      {{"--access=alice"}, {1000, {1000, 50, 2000}}, "alice (1000); groups: alice (1000), staff (50), devs (2000)"},
      {{"--access=1001"}, {1001, {1001, 50}}, "bob (1001); groups: bob (1001), staff (50)"},
      {{"--access=carol"}, {1002, {100}}, "carol (1002); groups: users (100)"},
      {{"--access=4242"}, {4242, {}}, "4242; groups: none"},
      {{"--access=root"}, {0, {0}}, "root (0); groups: root (0)"},
      {{"--access=bob", "--groups=devs,4243"}, {1001, {2000, 4243}}, "bob (1001); groups: devs (2000), 4243"},
      {{"--access=4242", "--groups=staff"}, {4242, {50}}, "4242; groups: staff (50)"},
  };
  return cases;
}

// Runs ravlen-get with args as text and with --json: both agree with the
// rule, and the text's "allowed:" line is the JSON's mask for every object.
void expect_both_forms_agree(const std::map<std::string, RuleObject>& objects, const UserCase& c,
                             std::vector<std::string> args) {
  // The list is copied for this run, because the JSON run below uses it again with one option
  // more.
  const RunResult text = ravlen_get(args);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  expect_text_agrees(objects, c, text);

  args.push_back("--json");
  const RunResult json = ravlen_get(args);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  expect_json_agrees(objects, c, json);

  const std::map<std::string, Json> documents = documents_by_path(json.out);
  for (const auto& [path, lines] : blocks_by_path(text.out)) {
    ASSERT_EQ(documents.count(path), 1u) << path;
    ASSERT_GE(lines.size(), 2u) << path;
    // json_string_value() returns null when the key is missing or no string, and a std::string
    // must not be built from null.
    const char* mask = json_string_value(json_object_get(documents.at(path).get(), "allowed"));
    EXPECT_EQ(lines[1], "allowed: " + std::string(mask ? mask : "(none)")) << path;
  }
}

TEST_F(AccessTest, SeededRandomTreeAgreesWithTheRuleInTextAndJsonWithR) {
  // The directory and 40 objects in it; each user is then asked about the same tree.
  const std::map<std::string, RuleObject> objects = make_random_tree(1919, 40);
  for (const UserCase& c : user_cases()) {
    SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
    std::vector<std::string> args = c.options;
    // Only t is named, so the walk has to find the others itself; the size checks in the helpers
    // notice any it misses.
    args.insert(args.end(), {"-R", mount_->path("t")});
    expect_both_forms_agree(objects, c, args);
  }
}

TEST_F(AccessTest, SinglePathsAnswerAsTheWalkDoes) {
  const std::map<std::string, RuleObject> objects = make_random_tree(8881, 30);
  // Three of the cases are enough here: a named user, a uid without a name, and a user with groups
  // given instead.
  for (const UserCase& c : {user_cases()[0], user_cases()[3], user_cases()[5]}) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = c.options;
    // Names every object itself, t included. Without -R, t is expected to answer for itself alone,
    // so the number of answers again equals the number of objects.
    for (const auto& entry : objects) args.push_back(entry.first);
    expect_both_forms_agree(objects, c, args);
  }
}

// The example of the manual page, as it stands there: a deny for a group of
// alice's above her own allow decides write_data and append_data.
TEST_F(AccessTest, TheManualPagesWorkedExample) {
  mount_->make_file("report.txt");
  // The owner is bob, so owner@ does not apply to alice; the group staff is one of hers, so group@
  // does.
  ASSERT_EQ(::chown(mount_->path("report.txt").c_str(), 1001, 50), 0);  // bob, staff
  testsupport::RunOptions in_mount;
  // Run inside the mount, so that the path can be given, and is printed, as plain "report.txt".
  in_mount.cwd = mount_->path("");
  const RunResult set = testsupport::run_binary(
      testsupport::ravlen_binary(),
      {"-s", "owner@:rwpaARWcCos::allow,g:devs:wp::deny,u:alice:rwxpaRc::allow,group@:raRcs::allow,everyone@:aRcs::allow",
       "report.txt"},
      in_mount);
  ASSERT_EQ(set.status, 0) << set.err;
  const RunResult r = testsupport::run_binary(testsupport::ravlen_get_binary(), {"--access=alice", "report.txt"}, in_mount);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Entries count from 0: owner@, devs, alice, group@. For write_data the deny for devs at 1 is
  // reached before alice's allow at 2 and settles it. Her entry lacks synchronize, so the search
  // goes on to group@ at 3. No entry that applies to her names delete, which leaves it not granted
  // rather than denied.
  EXPECT_EQ(r.out,
            "# file: report.txt\n"
            "# owner: bob\n"
            "# group: staff\n"
            "# user: alice (1000); groups: alice (1000), staff (50), devs (2000)\n"
            "allowed: r-x---a-R-c--s\n"
            "read_data         allowed  entry 2: user:alice:rwxp--a-R-c---:-------:allow\n"
            "write_data        denied   entry 1: group:devs:-w-p----------:-------:deny\n"
            "execute           allowed  entry 2: user:alice:rwxp--a-R-c---:-------:allow\n"
            "append_data       denied   entry 1: group:devs:-w-p----------:-------:deny\n"
            "delete_child      not granted\n"
            "delete            not granted\n"
            "read_attributes   allowed  entry 2: user:alice:rwxp--a-R-c---:-------:allow\n"
            "write_attributes  not granted\n"
            "read_xattr        allowed  entry 2: user:alice:rwxp--a-R-c---:-------:allow\n"
            "write_xattr       not granted\n"
            "read_acl          allowed  entry 2: user:alice:rwxp--a-R-c---:-------:allow\n"
            "write_acl         not granted\n"
            "write_owner       not granted\n"
            "synchronize       allowed  entry 3: group@:r-----a-R-c--s:-------:allow\n"
            "\n");
  const RunResult as_staff = testsupport::run_binary(
      testsupport::ravlen_get_binary(), {"--access=alice", "--groups=staff", "report.txt"}, in_mount);
  // With staff as the only group the deny for devs no longer applies, so w and p now come from
  // alice's own entry. Index 4 is the fifth line, after the file, owner, group and user lines.
  EXPECT_EQ(line_of(as_staff.out, 4), "allowed: rwxp--a-R-c--s");
}

TEST_F(AccessTest, AnObjectThatCannotBeReadIsReportedAndTheWalkGoesOn) {
  mount_->make_dir("d");
  mount_->make_file("d/a");
  mount_->make_file("d/none");
  // Without its attribute the file fails with ENODATA, whose text is "No data available" in the
  // message below.
  mount_->remove_stored_acl("d/none");
  mount_->make_file("d/z");
  for (const bool json : {false, true}) {
    const RunResult r = ravlen_get({"--access=alice", "-R", json ? "--json" : "--verbose", mount_->path("d")});
    SCOPED_TRACE(json ? "--json" : "--verbose");
    // One unreadable object is enough for status 1, although the others are answered.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ravlen-get: " + mount_->path("d/none") + ": No data available\n");
    const size_t shown = json ? documents_by_path(r.out).size() : blocks_by_path(r.out).size();
    // The directory d itself, d/a and d/z; d/none gets a message and no block or document.
    EXPECT_EQ(shown, 3u) << r.out;
  }
}

TEST_F(AccessTest, BadUsersAndGroupsStopTheRunBeforeAnythingIsPrinted) {
  mount_->make_file("f");
  const std::string f = mount_->path("f");
  // Each bad option with the one message it must give. The ids end at 4294967294 because
  // 4294967295 is -1 as an unsigned 32-bit number, which system calls such as chown() take to mean
  // "no id"; 4294967296 no longer fits in 32 bits.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--access="}, "--access needs a user name or uid"},
      {{"--access=nosuchuser"}, "--access: no such user: nosuchuser"},
      {{"--access=-1"}, "--access: -1 is not a uid (0 to 4294967294)"},
      {{"--access=4294967296"}, "--access: 4294967296 is not a uid (0 to 4294967294)"},
      {{"--groups=devs"}, "--groups needs --access"},
      {{"--access=alice", "--groups=nosuchgroup"}, "--groups: no such group: nosuchgroup"},
      {{"--access=alice", "--groups=staff,,devs"}, "--groups: empty group name in staff,,devs"},
      {{"--access=alice", "--groups=-7"}, "--groups: -7 is not a gid (0 to 4294967294)"},
  };
  for (const auto& c : cases) {
    // Each case runs plain and again with -R and --json, since a bad option has to stop the run in
    // both.
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"-R", "--json"}}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), more.begin(), more.end());
      // One path could be answered and the other would give a message of its own. With empty
      // output and the option's message alone, the run shows that it stopped before reporting on
      // either.
      args.insert(args.end(), {f, mount_->path("missing")});
      const RunResult r = ravlen_get(args);
      SCOPED_TRACE(c.args[0] + (more.empty() ? "" : " -R --json"));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "ravlen-get: " + c.message + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
