// ravlen-get's audits and ravlen's tree clean-ups on the emulated mount: a
// seeded random tree of a few hundred objects whose ACLs name a dozen
// principals (some ids without a record, some entries inherited). Each
// expected answer is worked out here from the entries stored through the
// backing store, never from the programs' own listings; -J 8 must print
// (and store) exactly what -J 1 does.
#include <gtest/gtest.h>
#include <jansson.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::lines_of;
using testsupport::ravlen_get_binary;
using testsupport::run_ravlen;
using testsupport::RunOptions;
using testsupport::RunResult;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}
using Entries = std::vector<Ace>;

// These values go into the words of an Ace as encode_acl stores them, so they have to keep the
// numbering of the NFSv4 ACL protocol.
constexpr uint32_t kAllow = 0, kDeny = 1;
constexpr uint32_t F = 0x1, D = 0x2, I = 0x8, kGroup = 0x40, kInherited = 0x80;
// These are who values for entries whose special field is 1. With special 0 the same field holds a
// uid or gid, so 2 there would be an ordinary id and not group@.
constexpr uint32_t kOwnerWho = 1, kGroupWho = 2, kEveryoneWho = 3;
constexpr uint32_t R = 0x1, W = 0x2, X = 0x20;

// One row of the table from which random entries are drawn. The tests also index the table
// directly ([0] is uid 1000, [1] uid 1001, [4] uid 4242), so new rows belong at its end; any
// change to it gives a different random tree.
struct Principal {
  uint32_t special;  // 0 for a named one, else the whotype
  uint32_t id;
  bool group;
  bool has_record;
};

// A dozen principals of tests/data, and ids that have no record there.
const Principal kPrincipals[] = {
    {0, 1000, false, true},  {0, 1001, false, true},  {0, 1002, false, true}, {0, 1020, false, true},
    {0, 4242, false, false}, {0, 5555, false, false}, {0, 50, true, true},    {0, 100, true, true},
    {0, 2000, true, true},   {0, 7777, true, false},  {kOwnerWho, 0, false, true},
    {kGroupWho, 0, true, true}, {kEveryoneWho, 0, false, true},
};

// Builds the stored form of an entry for p. The group flag comes from the principal, not the
// caller: group@ with type allow and mask R gives {0, 0x40, 1, 0x1, 2}, while uid 4242 gives {0,
// 0, 0, 0x1, 4242}.
Ace entry_of(const Principal& p, uint32_t type, uint32_t flags, uint32_t mask) {
  if (p.special != 0) return {type, flags | (p.special == kGroupWho ? kGroup : 0), 1, mask, p.special};
  return {type, flags | (p.group ? kGroup : 0), 0, mask, p.id};
}

// True for group@ as well as for named groups, so a caller that compares ids has to rule out
// special entries first.
bool is_group_entry(const Ace& ace) { return (ace[1] & kGroup) != 0; }

// An orphan: a named id that none of the principals with a record is.
bool is_orphan(const Ace& ace) {
  // owner@, group@ and everyone@ name no id, so there is no record that could be lacking.
  if (ace[2] != 0) return false;
  for (const Principal& p : kPrincipals) {
    // The kind must match as well as the number, because users and groups are separate id spaces:
    // a record for gid 50 says nothing about uid 50.
    if (p.special == 0 && p.id == ace[4] && p.group == is_group_entry(ace) && p.has_record) return false;
  }
  // An id absent from the table counts as an orphan too. A test that stores an entry for some
  // other id with a record must add that id to kPrincipals, or the expected answers will be wrong.
  return true;
}

// What the test believes an object holds. The entries stand in stored order, and their indexes are
// the positions the audits are expected to report.
struct Object {
  bool directory;
  Entries entries;
};

// Runs the audit program with args taken as they are; run_ravlen is the counterpart for the
// program that changes ACLs.
RunResult ravlen_get(std::vector<std::string> args, const RunOptions& options = {}) {
  return testsupport::run_binary(ravlen_get_binary(), std::move(args), options);
}

// json_loads hands over a new reference, which this drops. The values got from json_object_get and
// json_array_get are borrowed from the document and must not be put into a Json.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

// path -> the positions its document holds under member, one document a line.
std::map<std::string, std::vector<int>> positions_by_path(const std::string& out, const char* member) {
  std::map<std::string, std::vector<int>> found;
  for (const std::string& line : lines_of(out)) {
    json_error_t error;
    Json document(json_loads(line.c_str(), 0, &error));
    // EXPECT and a continue are used because a fatal assertion cannot leave a function that
    // returns a value; the bad line is reported and the others are still read.
    EXPECT_TRUE(document) << line;
    if (!document) continue;
    EXPECT_EQ(json_object_get(document.get(), "acl"), nullptr) << "not a dump: " << line;
    const std::string path = json_string_value(json_object_get(document.get(), "path"));
    // The key is created before any position is read, so a document with an empty or absent member
    // still shows up with an empty vector. A path printed twice gets both lists joined, which
    // makes an unwanted repeat fail the comparison with the expected map.
    std::vector<int>& positions = found[path];
    json_t* entries = json_object_get(document.get(), member);
    // jansson gives size 0 for a null pointer or a value that is not an array, so the loop is
    // simply skipped then.
    for (size_t i = 0; i < json_array_size(entries); ++i) {
      positions.push_back(static_cast<int>(json_integer_value(json_object_get(json_array_get(entries, i), "position"))));
    }
  }
  return found;
}

// Builds the random tree afresh for each test and keeps a model of it in tree_, from which the
// tests derive their expected answers. Tests may alter objects on the mount, but the model follows
// only when they go through make().
class AuditTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    // The base set-up can skip or fail, and returning from it does not stop this function; going
    // on would use a mount that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    // The seed is fixed so that a failure can be run again on the same tree. Adding, removing or
    // reordering a pick changes everything drawn after it, and the size guards in the tests may
    // then need another look.
    std::mt19937 random(20261231);
    // Yields 0 to n - 1; n must not be 0, since it is the divisor.
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    make("top", true, random_entries(true, pick));
    std::vector<std::string> directories{"top"};
    for (int i = 0; i < 240; ++i) {
      const std::string parent = directories[pick(static_cast<uint32_t>(directories.size()))];
      // The length limit bounds the depth: a directory is made only under a parent shorter than 40
      // characters, so the longest directory path is 39 characters plus at most five, as in
      // "/d239". Files can still go into those longest directories.
      const bool directory = pick(3) == 0 && parent.size() < 40;
      // The running number keeps names unique, so no object is made twice and the tree has 241
      // entries with top.
      const std::string rel = parent + "/" + (directory ? "d" : "f") + std::to_string(i);
      make(rel, directory, random_entries(directory, pick));
      if (directory) directories.push_back(rel);
    }
  }

  template <typename Pick>
  static Entries random_entries(bool directory, Pick& pick) {
    Entries entries;
    // One to five entries, never none; the tests on orphans read entries[0] without a check and
    // rely on this.
    const uint32_t count = 1 + pick(5);
    for (uint32_t i = 0; i < count; ++i) {
      // Principals are drawn with repetition, so one ACL can name the same principal several
      // times, with allow and deny mixed. Order then matters for effective access.
      const Principal& p = kPrincipals[pick(std::size(kPrincipals))];
      uint32_t flags = pick(4) == 0 ? kInherited : 0;
      if (directory && pick(2) == 0) flags |= pick(2) == 0 ? (F | D) : F;
      const uint32_t masks[] = {R, R | W, R | X, W, R | W | X};
      entries.push_back(entry_of(p, pick(4) == 0 ? kDeny : kAllow, flags, masks[pick(5)]));
    }
    return entries;
  }

  // Creates the object, stores its ACL through the backing store and records both in the model.
  // The object has to exist before its ACL is stored, and tree_ is keyed by the full path because
  // that is what the programs print for an absolute operand.
  void make(const std::string& rel, bool directory, const Entries& entries) {
    if (directory) {
      mount_->make_dir(rel);
    } else {
      mount_->make_file(rel);
    }
    mount_->set_stored_acl(rel, encode_acl(0, entries));
    tree_[mount_->path(rel)] = {directory, entries};
  }

  // Inverse of mount_->path() for anything below the mount: the + 1 drops the slash, so with the
  // mount at /m, "/m/top/f3" becomes "top/f3". The mount's own path is not a valid argument.
  std::string rel_of(const std::string& path) const { return path.substr(mount_->path("").size() + 1); }

  // The stored entries are the ones the tree was given: the expected answers
  // below rest on the backing store's bytes.
  void expect_stored_as_made() {
    for (const auto& [path, object] : tree_) {
      // A fatal assertion leaves only this helper at the first mismatch; the calling test carries
      // on.
      ASSERT_EQ(mount_->stored_hex(rel_of(path)), testsupport::hex(encode_acl(0, object.entries))) << path;
    }
  }

  // Every object's stored bytes are those of its entries after change(),
  // byte for byte.
  template <typename Change>
  void expect_stored_as(Change change) {
    // Unlike the check above, this goes on after a mismatch and reports each object that differs.
    // change() gets the entries as made, so the expectation does not build on an earlier run's
    // result.
    for (const auto& [path, object] : tree_) {
      EXPECT_EQ(mount_->stored_hex(rel_of(path)), testsupport::hex(encode_acl(0, change(object.entries)))) << path;
    }
  }

  // Back to the tree as made, for another run of a clean-up.
  void restore_as_made() {
    // Resets the ACLs only; an object removed or renamed by the test is not brought back.
    for (const auto& [path, object] : tree_) mount_->set_stored_acl(rel_of(path), encode_acl(0, object.entries));
  }

  // Runs the audit with -J 1 and -J 8, which must print the same bytes.
  RunResult run_both_ways(std::vector<std::string> args, const RunOptions& options = {}) {
    // The copy is taken before either list gets its -J, so the two runs differ in that option
    // alone.
    std::vector<std::string> serial = args;
    serial.insert(serial.begin(), {"-J", "1"});
    args.insert(args.begin(), {"-J", "8"});
    const RunResult one = ravlen_get(serial, options);
    const RunResult eight = ravlen_get(args, options);
    // Standard output and status must agree; standard error is not compared. The caller receives
    // the serial run, so a check on err covers only that one.
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.status, eight.status);
    return one;
  }

  // The map is sorted, so tree_.rbegin() is the last path in byte order, which several tests take
  // as a convenient single victim. Objects made directly through mount_ are not in here.
  std::map<std::string, Object> tree_;  // by path on the mount
};

TEST_F(AuditTest, WhoListsExactlyTheEntriesNamingThePrincipals) {
  expect_stored_as_made();
  // alice, staff, owner@ and an id without a record.
  const auto named = [](const Ace& ace) {
    // Special entries are settled before ids are looked at, or everyone@ and group@ would be
    // compared by their who value as though it were an id.
    if (ace[2] == 1) return ace[4] == kOwnerWho;
    return is_group_entry(ace) ? ace[4] == 50 : (ace[4] == 1000 || ace[4] == 4242);
  };
  std::map<std::string, std::vector<int>> expected;
  for (const auto& [path, object] : tree_) {
    for (size_t i = 0; i < object.entries.size(); ++i) {
      if (named(object.entries[i])) expected[path].push_back(static_cast<int>(i));
    }
  }
  // Together these two bounds keep the test meaningful: a listing that printed nothing, or one
  // that printed the whole tree, could not match.
  ASSERT_GT(expected.size(), 20u);
  ASSERT_LT(expected.size(), tree_.size());
  const std::vector<std::string> args{"-R", "--who=user:alice,group:staff,owner@,user:4242", mount_->path("top")};
  std::vector<std::string> json = args;
  json.insert(json.begin(), "-j");
  const RunResult listed = run_both_ways(json);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(positions_by_path(listed.out, "entries"), expected);

  const RunResult text = run_both_ways(args);
  EXPECT_EQ(text.status, 0) << text.err;
  size_t entry_lines = 0;
  // The comparison yields a bool, which adds 1 for each line starting with "entry ".
  for (const std::string& line : lines_of(text.out)) entry_lines += line.rfind("entry ", 0) == 0;
  size_t expected_lines = 0;
  for (const auto& [path, positions] : expected) expected_lines += positions.size();
  EXPECT_EQ(entry_lines, expected_lines);
  EXPECT_NE(text.out.find("# file: " + mount_->path("top")), std::string::npos);
}

TEST_F(AuditTest, WhoRefusesAnUnknownPrincipalBeforeReadingAnything) {
  // Building the tree may itself have caused requests, so the count starts here; zero getxattr
  // afterwards shows that the names were resolved before the walk.
  mount_->reset_counters();
  const RunResult refused = ravlen_get({"-R", "--who=user:alice,user:nosuchuser", mount_->path("top")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("nosuchuser"), std::string::npos) << refused.err;
  EXPECT_EQ(mount_->counters()["getxattr"], 0u);

  // A numeric id is accepted without a record, where an unknown name is refused. No row of
  // kPrincipals has gid 1234, so the listing is empty.
  const RunResult none = ravlen_get({"-R", "--who=group:1234", mount_->path("top")});
  EXPECT_EQ(none.status, 0) << none.err;  // nothing matches: still a success
  EXPECT_EQ(none.out, "");
}

TEST_F(AuditTest, OrphansListsTheIdsWithoutARecord) {
  std::map<std::string, std::vector<int>> expected;
  for (const auto& [path, object] : tree_) {
    for (size_t i = 0; i < object.entries.size(); ++i) {
      if (is_orphan(object.entries[i])) expected[path].push_back(static_cast<int>(i));
    }
  }
  ASSERT_GT(expected.size(), 10u);
  const RunResult listed = run_both_ways({"-R", "-j", "--orphans", mount_->path("top")});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(positions_by_path(listed.out, "entries"), expected);
  // Progress output must not leak into standard output, where it would make the two runs differ.
  EXPECT_EQ(run_both_ways({"-R", "--progress", "--orphans", mount_->path("top")}).status, 0);
}

// alice (uid 1000, groups alice, staff, devs) on objects owned by root.
uint32_t alice_allowed(const Entries& entries) {
  // Entries are evaluated in order and the first one to mention a bit settles it. With deny W for
  // alice followed by allow R | W for everyone@, W is decided first, the second entry adds just R,
  // and the result is 0x1, so alice lacks rw.
  uint32_t decided = 0, allowed = 0;
  for (const Ace& ace : entries) {
    // Other entry types, such as audit and alarm, neither grant nor refuse, so they must not mark
    // bits as decided.
    if (ace[0] != kAllow && ace[0] != kDeny) continue;
    if (ace[1] & I) continue;
    bool applies = false;
    if (ace[2] == 1) {
      applies = ace[4] == kEveryoneWho;  // owner@ and group@ are root's
    } else if (is_group_entry(ace)) {
      // The three gids are alice's groups; the number 1000 means her own group here and her uid in
      // the branch below.
      applies = ace[4] == 1000 || ace[4] == 50 || ace[4] == 2000;
    } else {
      applies = ace[4] == 1000;
    }
    if (!applies) continue;
    // Bits settled by an earlier entry are masked out, so a later entry cannot overturn them.
    const uint32_t fresh = ace[3] & ~decided;
    if (ace[0] == kAllow) allowed |= fresh;
    decided |= fresh;
  }
  return allowed;
}

TEST_F(AuditTest, CanAndCannotSplitTheTreeByEffectiveAccess) {
  // Each object lands in exactly one set. Having just one of the two bits counts as cannot, since
  // --can=rw asks for both.
  std::set<std::string> can, cannot;
  for (const auto& [path, object] : tree_) {
    ((alice_allowed(object.entries) & (R | W)) == (R | W) ? can : cannot).insert(path);
  }
  ASSERT_FALSE(can.empty());
  ASSERT_FALSE(cannot.empty());
  for (const auto& [option, expected] : {std::pair{"--can=rw", can}, std::pair{"--cannot=rw", cannot}}) {
    const RunResult listed = run_both_ways({"-R", "-j", "--access=alice", option, mount_->path("top")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> paths;
    // Only the paths matter here; "bits" merely names a member for the helper to look at, and the
    // key is recorded whatever it holds.
    for (const auto& [path, positions] : positions_by_path(listed.out, "bits")) paths.insert(path);
    EXPECT_EQ(paths, expected) << option;
  }
  EXPECT_EQ(ravlen_get({"-R", "--access=alice", "--can=rq", mount_->path("top")}).status, 1);
  EXPECT_EQ(ravlen_get({"-R", "--can=r", mount_->path("top")}).status, 1);  // needs --access
}

TEST_F(AuditTest, CompareFindsExactlyWhatChangedSinceTheDump) {
  RunOptions in_mount;
  // Running from the mount lets the operand be the relative "top", so the dump holds relative
  // paths.
  in_mount.cwd = mount_->path("");
  const RunResult dumped = ravlen_get({"-R", "-j", "top"}, in_mount);
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // The dump lies beside the mount and not within it, so writing it adds nothing to the tree being
  // compared.
  const std::string dump = mount_->path("") + "/../baseline.jsonl";
  // The temporary stream is closed at the end of this statement, so the whole dump is on disk
  // before the next program opens it.
  std::ofstream(dump) << dumped.out;

  const RunResult same = run_both_ways({"-R", "--compare=" + dump, "top"}, in_mount);
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  // The dump's relative paths are taken from the current directory, so an
  // absolute tree matches them too.
  EXPECT_EQ(ravlen_get({"-R", "--compare=" + dump, mount_->path("top")}, in_mount).status, 0);

  const std::string changed = tree_.rbegin()->first.substr(mount_->path("").size() + 1);
  mount_->set_stored_acl(changed, encode_acl(0, {entry_of(kPrincipals[1], kAllow, 0, R)}));
  const RunResult one = run_both_ways({"-R", "-j", "--compare=" + dump, "top"}, in_mount);
  // Status 2 means that differences were found; 0 is no difference and 1 a failure, so a script
  // can tell the cases apart.
  EXPECT_EQ(one.status, 2) << one.err;
  const auto differing = positions_by_path(one.out, "dump");
  ASSERT_EQ(differing.size(), 1u) << one.out;
  EXPECT_EQ(differing.begin()->first, changed);
  // The "dump" member lists the entries the dump has for the object, so its length is that of the
  // original ACL and not of the single entry stored above.
  EXPECT_EQ(differing.begin()->second.size(), tree_.rbegin()->second.entries.size());

  // An object only the tree holds, and one only the dump holds; a subtree
  // compares only the dump's objects under it.
  mount_->make_file("top/new");
  const std::string gone = changed;
  ASSERT_EQ(std::remove(mount_->path(gone).c_str()), 0);
  const RunResult text = run_both_ways({"-R", "--compare=" + dump, "top"}, in_mount);
  EXPECT_EQ(text.status, 2);
  // The order is part of the expectation: what the walk meets comes first, and what is left over
  // from the dump follows. The removed object's earlier ACL change is no longer reported, as there
  // is nothing to compare.
  EXPECT_EQ(text.out, "# file: top/new\nmissing from the dump\n\n# file: " + gone + "\nmissing from the tree\n\n");
}

// The dump names objects as the walk showed them: through a symbolic link
// in the operand, or twice under overlapping operands; the same operands
// compare to nothing, and an object gone from the inner tree is told once.
TEST_F(AuditTest, CompareMatchesTheDumpOfTheSameOperands) {
  RunOptions in_mount;
  in_mount.cwd = mount_->path("");
  const std::string dump = mount_->path("") + "/../operands.dump";
  mount_->make_symlink("top", "link");
  const RunResult linked = ravlen_get({"-R", "link"}, in_mount);
  ASSERT_EQ(linked.status, 0) << linked.err;
  // Shows that the link was followed and that names keep the operand's spelling; otherwise the
  // comparison below could pass on a dump without the tree's objects.
  ASSERT_NE(linked.out.find("# file: link/"), std::string::npos) << linked.out;
  std::ofstream(dump) << linked.out;
  const RunResult through_link = run_both_ways({"-R", "--compare=" + dump, "link"}, in_mount);
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  EXPECT_EQ(through_link.out, "");

  std::string gone;  // the deepest file: its directory's objects are in the dump twice
  for (const auto& [path, object] : tree_) {
    if (!object.directory && rel_of(path).size() > gone.size()) gone = rel_of(path);
  }
  const std::string inner = gone.substr(0, gone.rfind('/'));
  // If the file lay directly in top, inner would be top itself and the operands would not test a
  // nested overlap.
  ASSERT_NE(inner, "top") << gone;
  const RunResult overlapping = ravlen_get({"-R", "--json", "top", inner, "top"}, in_mount);
  ASSERT_EQ(overlapping.status, 0) << overlapping.err;
  std::ofstream(dump) << overlapping.out;
  const RunResult same = run_both_ways({"-R", "--compare=" + dump, "top", inner, "top"}, in_mount);
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");

  ASSERT_EQ(std::remove(mount_->path(gone).c_str()), 0);
  // The second list drops an operand and puts inner first, so the missing file must be reported
  // once whichever operand reaches its directory first, although the dump was made with three
  // operands.
  for (const std::vector<std::string>& operands : {std::vector<std::string>{"top", inner, "top"},
                                                   std::vector<std::string>{inner, "top"}}) {
    std::vector<std::string> args{"-R", "--compare=" + dump};
    args.insert(args.end(), operands.begin(), operands.end());
    const RunResult one_gone = run_both_ways(args, in_mount);
    EXPECT_EQ(one_gone.status, 2) << one_gone.err;
    EXPECT_EQ(one_gone.out, "# file: " + gone + "\nmissing from the tree\n\n") << operands.front();
  }

  // The walk of top does not enter a link to a directory; the link as an
  // operand of its own does, after top's walk.
  mount_->make_dir("other");
  mount_->make_file("other/x");
  // A relative target is resolved from the link's own directory, top, so "../other" is the
  // directory just made at the root of the mount.
  mount_->make_symlink("../other", "top/sl");
  const RunResult with_link = ravlen_get({"-R", "top", "top/sl"}, in_mount);
  ASSERT_EQ(with_link.status, 0) << with_link.err;
  ASSERT_NE(with_link.out.find("# file: top/sl/x\n"), std::string::npos) << with_link.out;
  std::ofstream(dump) << with_link.out;
  const RunResult linked_inner = run_both_ways({"-R", "--compare=" + dump, "top", "top/sl"}, in_mount);
  EXPECT_EQ(linked_inner.status, 0) << linked_inner.err;
  EXPECT_EQ(linked_inner.out, "");
}

// An ACL without entries cannot be restored, but it is what the dump holds:
// unchanged, it compares equal, in either format and without a warning;
// changed, it differs. The restore still tells it.
TEST_F(AuditTest, CompareTakesAclsNoObjectCanStore) {
  RunOptions in_mount;
  in_mount.cwd = mount_->path("");
  const std::string empty = rel_of(tree_.rbegin()->first);
  // Stored directly, because the programs refuse to store an ACL without entries. The model in
  // tree_ is left as it was and no longer describes this object.
  mount_->set_stored_acl(empty, encode_acl(0, {}));
  const std::string dump = mount_->path("") + "/../empty.dump";
  // Text comes first and JSON second, so the JSON dump is the one left on disk for the comparison
  // after the loop.
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"-R", "top"};
    if (json) args.insert(args.begin(), "--json");
    const RunResult dumped = ravlen_get(args, in_mount);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::ofstream(dump) << dumped.out;
    const RunResult same = run_both_ways({"-R", "--compare=" + dump, "top"}, in_mount);
    EXPECT_EQ(same.status, 0) << json << same.out;
    EXPECT_EQ(same.out, "") << json;
    EXPECT_EQ(same.err, "") << json;

    // With --test the restore only reports, so the second pass still finds the empty ACL in place.
    const RunResult restore = run_ravlen({"--restore=" + dump, "--test"}, in_mount);
    EXPECT_NE(restore.err.find(": " + empty + ": ACL cannot be stored: it holds no entry"), std::string::npos)
        << json << restore.err;
  }
  mount_->set_stored_acl(empty, encode_acl(0, {entry_of(kPrincipals[0], kAllow, 0, R)}));
  const RunResult changed = run_both_ways({"-R", "-j", "--compare=" + dump, "top"}, in_mount);
  EXPECT_EQ(changed.status, 2) << changed.err;
  EXPECT_EQ(changed.err, "");
  const auto differing = positions_by_path(changed.out, "dump");
  ASSERT_EQ(differing.size(), 1u) << changed.out;
  EXPECT_EQ(differing.begin()->first, empty);
  // The path is listed although its "dump" array is empty, which is how the report shows that the
  // dump held no entries.
  EXPECT_TRUE(differing.begin()->second.empty());
}

TEST_F(AuditTest, CompareRefusesADumpItCannotRead) {
  const RunResult missing = ravlen_get({"-R", "--compare=/nonexistent/dump", mount_->path("top")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/dump"), std::string::npos);
  EXPECT_EQ(ravlen_get({"--compare=x", mount_->path("top")}).status, 1);  // needs -R
}

// alice's entries become the devs group's: the group flag set, everything
// else kept; nothing else changes.
Entries alice_to_devs(Entries entries) {
  // The entries are taken by value, so the model stays untouched. For example {0, 0x80, 0, 0x1,
  // 1000} becomes {0, 0xc0, 0, 0x1, 2000}: the inherited flag, type, mask and position survive.
  for (Ace& ace : entries) {
    if (ace[2] == 0 && !is_group_entry(ace) && ace[4] == 1000) {
      ace[4] = 2000;
      // Without the group flag the entry would name uid 2000 instead of the group.
      ace[1] |= kGroup;
    }
  }
  return entries;
}

// The exact line a clean-up ends with, newline included. The plural is fixed, so closing_line(0,
// 0, "entries substituted") is "ravlen: 0 entries substituted in 0 objects".
std::string closing_line(size_t entries, size_t objects, const char* what) {
  return "ravlen: " + std::to_string(entries) + " " + what + " in " + std::to_string(objects) + " objects\n";
}

TEST_F(AuditTest, SubstituteRenamesEveryEntryNamingFromAndNothingElse) {
  size_t entries = 0, objects = 0;
  for (const auto& [path, object] : tree_) {
    const Entries renamed = alice_to_devs(object.entries);
    size_t here = 0;
    // Counts positions that changed; the substitution keeps the number of entries, so both lists
    // can be walked by one index.
    for (size_t i = 0; i < renamed.size(); ++i) here += renamed[i] != object.entries[i];
    entries += here;
    objects += here != 0;
  }
  ASSERT_GT(objects, 20u);
  ASSERT_LT(objects, tree_.size());
  const std::string expected_line = closing_line(entries, objects, "entries substituted");
  for (const char* jobs : {"1", "8"}) {
    // The first pass leaves no entry for alice, so without this the -J 8 pass would have nothing
    // to do and its counts would be 0.
    restore_as_made();
    const RunResult run =
        run_ravlen({"-R", "-J", jobs, "--progress", "--substitute", "user:alice", "group:devs", mount_->path("top")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(expected_line), std::string::npos) << run.err;
    expect_stored_as(alice_to_devs);
  }
  // Nothing names alice any more: nothing is stored.
  mount_->reset_counters();
  const RunResult again = run_ravlen({"-R", "--substitute", "u:alice", "g:devs", mount_->path("top")});
  EXPECT_EQ(again.status, 0) << again.err;
  // Without --progress the closing line is all that goes to standard error, so it can be compared
  // whole here, where the runs above had to search for it.
  EXPECT_EQ(again.err, closing_line(0, 0, "entries substituted"));
  EXPECT_EQ(mount_->counters()["setxattr"], 0u);
}

// Under -k a store that fails is no substitution: the closing line counts
// only the objects whose result was stored, and the failed one keeps FROM.
TEST_F(AuditTest, SubstituteCountsOnlyWhatWasStored) {
  std::string failing;
  size_t entries = 0, objects = 0;
  for (const auto& [path, object] : tree_) {
    const Entries renamed = alice_to_devs(object.entries);
    size_t here = 0;
    for (size_t i = 0; i < renamed.size(); ++i) here += renamed[i] != object.entries[i];
    // The first object in path order that names alice becomes the failing one and is left out of
    // both totals; objects that do not name her add 0 either way.
    if (here != 0 && failing.empty()) {
      failing = path;
      continue;
    }
    entries += here;
    objects += here != 0;
  }
  ASSERT_FALSE(failing.empty());
  for (const char* jobs : {"1", "8"}) {
    restore_as_made();
    // The injection comes after the restore and is cleared right after the run, so the failure is
    // confined to the program's own store.
    mount_->inject(rel_of(failing), testsupport::XattrOp::Write, EIO);
    const RunResult run =
        run_ravlen({"-k", "-R", "-J", jobs, "--substitute", "user:alice", "group:devs", mount_->path("top")});
    mount_->clear_injections(rel_of(failing));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(closing_line(entries, objects, "entries substituted")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(mount_->stored_hex(rel_of(failing)), testsupport::hex(encode_acl(0, tree_[failing].entries)));
  }
}

// A survey that cannot read an object removes nothing, names the object,
// and under -k counts it as the run's one failure.
TEST_F(AuditTest, ASurveyThatCannotReadAnObjectRemovesNothing) {
  const std::string unreadable = tree_.rbegin()->first;
  // One failing read is enough to spoil the survey: an object that could not be read might hold
  // ids nobody has checked.
  mount_->inject(rel_of(unreadable), testsupport::XattrOp::Read, EIO);
  mount_->reset_counters();
  const RunResult run = run_ravlen({"-k", "-R", "--remove-orphans", mount_->path("top")});
  mount_->clear_injections(rel_of(unreadable));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(testsupport::has_line_naming(run.err, unreadable, std::strerror(EIO))) << run.err;
  EXPECT_NE(run.err.find("ravlen: --remove-orphans: nothing removed: the survey of every object and id could not be "
                         "finished\n"),
            std::string::npos)
      << run.err;
  // Matching the end of the output makes sure that the object is counted once, not once for the
  // survey and again for a later pass.
  EXPECT_TRUE(run.err.ends_with("ravlen: 0 objects changed, 0 unchanged, 1 failed\n")) << run.err;
  EXPECT_EQ(mount_->counters()["setxattr"], 0u);
  expect_stored_as_made();
}

TEST_F(AuditTest, SubstituteInTestModeShowsAndStoresNothing) {
  mount_->reset_counters();
  const std::string file = tree_.rbegin()->first;
  // The numeric target has no record and is still accepted. Without -R the two operands are
  // handled as single objects.
  const RunResult shown = run_ravlen({"--test", "--substitute", "everyone@", "user:1234", file, mount_->path("top")});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("## Test mode only - the resulting ACL for \"" + file + "\""), std::string::npos);
  EXPECT_EQ(mount_->counters()["setxattr"], 0u);
  expect_stored_as_made();
}

TEST_F(AuditTest, SubstituteRefusesAnUnknownPrincipalBeforeReadingAnything) {
  mount_->reset_counters();
  // The pairs cover an unknown source, an unknown target and a name without its user: or group:
  // prefix.
  for (const auto& [from, to] : {std::pair{"user:nosuchuser", "user:bob"}, std::pair{"user:alice", "group:nosuch"},
                                 std::pair{"alice", "user:bob"}}) {
    const RunResult refused = run_ravlen({"-R", "--substitute", from, to, mount_->path("top")});
    EXPECT_EQ(refused.status, 1) << from << " " << to;
    EXPECT_NE(refused.err.find("--substitute: "), std::string::npos) << refused.err;
  }
  EXPECT_EQ(run_ravlen({"-R", "--substitute", "user:alice"}).status, 1);  // one principal only
  // The counter was reset once at the top, so this covers all four refused runs.
  EXPECT_EQ(mount_->counters()["getxattr"], 0u);
}

// The entries but the orphans, unless nothing would be left.
Entries without_orphans(const Entries& entries) {
  Entries kept;
  for (const Ace& ace : entries) {
    if (!is_orphan(ace)) kept.push_back(ace);
  }
  // When all entries are orphans the ACL comes back whole, since an ACL without entries cannot be
  // stored. {4242, 1000} is cut to {1000}, but {4242} alone stays {4242}.
  return kept.empty() ? entries : kept;
}

TEST_F(AuditTest, RemoveOrphansRemovesExactlyTheOrphanedEntries) {
  // Added through make() so that it enters the model. It guarantees at least one object consisting
  // of orphans alone, whatever the random tree contains.
  make("top/lonely", false, {entry_of(kPrincipals[4], kAllow, 0, R)});  // uid 4242 alone
  size_t entries = 0, objects = 0;
  std::vector<std::string> kept_whole;
  for (const auto& [path, object] : tree_) {
    const size_t removed = object.entries.size() - without_orphans(object.entries).size();
    entries += removed;
    objects += removed != 0;
    // without_orphans() returns its input unchanged in two cases: no orphans, or nothing but
    // orphans. The first entry tells them apart, as it can be an orphan only in the second.
    if (without_orphans(object.entries) == object.entries && is_orphan(object.entries[0])) kept_whole.push_back(path);
  }
  ASSERT_GT(objects, 10u);
  const std::string expected_line = closing_line(entries, objects, "orphaned entries removed");
  for (const char* jobs : {"1", "8"}) {
    restore_as_made();
    // Reset after the restore, so that the setxattr count below covers the program's run alone.
    mount_->reset_counters();
    const RunResult run = run_ravlen({"-R", "-J", jobs, "--progress", "--remove-orphans", mount_->path("top")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(expected_line), std::string::npos) << run.err;
    for (const std::string& path : kept_whole) EXPECT_TRUE(testsupport::has_line_naming(run.err, path, "kept")) << path;
    expect_stored_as(without_orphans);
    // The survey reads each object once more; only the changed ones are stored.
    EXPECT_EQ(mount_->counters()["setxattr"], objects);
  }
}

TEST_F(AuditTest, ALookupThatFailsRemovesNothing) {
  // Every lookup by id fails with EIO: no answer, not "no record".
  RunOptions unreachable;
  // The preloaded library replaces the lookups inside the program that is run; the test process
  // keeps its own.
  unreachable.env = {std::string("LD_PRELOAD=") + FAILING_LOOKUPS_LIBRARY};
  const std::string reason = std::strerror(EIO);
  for (const char* jobs : {"1", "8"}) {
    mount_->reset_counters();
    const RunResult refused = run_ravlen({"-R", "-J", jobs, "--remove-orphans", mount_->path("top")}, unreachable);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("ravlen: cannot look up "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(": cannot tell whether its "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("ravlen: --remove-orphans: nothing removed"), std::string::npos) << refused.err;
    // The closing line must be absent: a count, even of 0, would read as a finished clean-up.
    EXPECT_EQ(refused.err.find("orphaned entries removed in"), std::string::npos) << refused.err;
    EXPECT_EQ(mount_->counters()["setxattr"], 0u);
    expect_stored_as_made();

    const RunResult listed = ravlen_get({"-R", "-J", jobs, "--orphans", mount_->path("top")}, unreachable);
    EXPECT_EQ(listed.status, 1);
    // The listing must not guess either: an id whose lookup failed is an error, not an orphan, so
    // no entry is printed.
    EXPECT_EQ(listed.out.find("entry "), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find(reason), std::string::npos) << listed.err;
  }
}

// A tree brought up to date by propagation, then some files moved under
// another parent with other inheritable entries.
class InheritanceAuditTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Ace owner{kAllow, 0, 1, 0x1f01ff, kOwnerWho};
    // Each directory passes on something different, which is what makes a moved file detectable:
    // top gives uid 1000 to files and directories, x adds gid 50 for both, and y adds uid 1001 for
    // files.
    make("top", true, {owner, {kAllow, F | D, 0, R, 1000}});
    make("top/x", true, {owner, {kAllow, kGroup | F | D, 0, R | W, 50}});
    make("top/y", true, {owner, {kAllow, F, 0, R | X, 1001}});
    for (int i = 0; i < 6; ++i) {
      make("top/x/f" + std::to_string(i), false, {owner});
      make("top/y/f" + std::to_string(i), false, {owner});
    }
    make("top/x/sub", true, {owner});
    make("top/x/sub/deep", false, {owner});
    // After this, files in x hold the inherited entries for uid 1000 and gid 50, and files in y
    // those for uid 1000 and uid 1001. The moves in the test are the only drift from that state.
    ASSERT_EQ(testsupport::run_ravlen({"-R", "--propagate", mount_->path("top")}).status, 0);
  }

  void make(const std::string& rel, bool directory, const Entries& entries) {
    if (directory) {
      mount_->make_dir(rel);
    } else {
      mount_->make_file(rel);
    }
    mount_->set_stored_acl(rel, encode_acl(0, entries));
  }

  // A rename carries the stored ACL along unchanged, so the file arrives with the entries
  // inherited from its old parent.
  void move(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(mount_->path(from).c_str(), mount_->path(to).c_str()), 0) << from;
  }
};

TEST_F(InheritanceAuditTest, ListsExactlyTheMovedObjects) {
  // The fresh tree must be reported as consistent first, or the listing after the moves could
  // contain objects that were not moved.
  const RunResult clean = ravlen_get({"-R", "--check-inheritance", mount_->path("top")});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "");

  move("top/x/f1", "top/y/moved1");
  move("top/y/f4", "top/x/moved4");
  move("top/x/f2", "top/moved2");  // x/sub would pass on what x does
  mount_->reset_counters();
  const RunResult drifted = ravlen_get({"-R", "-J", "1", "--check-inheritance", mount_->path("top")});
  // Taken before any other run adds to the counters. The run used -J 1, as does the plain listing
  // it is compared with later.
  const auto read_cost = mount_->counters();
  EXPECT_EQ(drifted.status, 2) << drifted.err;
  std::set<std::string> listed;
  for (const std::string& line : lines_of(drifted.out)) {
    if (line.rfind("# file: ", 0) == 0) listed.insert(line.substr(8));
  }
  // All three are expected by their new paths. The old directories are not listed, since losing a
  // child does not change what a directory should inherit.
  EXPECT_EQ(listed, (std::set<std::string>{mount_->path("top/y/moved1"), mount_->path("top/x/moved4"),
                                           mount_->path("top/moved2")}));
  // x's staff entry is stale on moved1, y's entry for bob lacking there.
  EXPECT_NE(drifted.out.find("# file: " + mount_->path("top/y/moved1") +
                             "\nlacks entry 1: user:bob:r-x-----------:------I:allow\n"
                             "stale entry 1: group:staff:rw------------:------I:allow\n"),
            std::string::npos)
      << drifted.out;
  // Again with eight jobs and progress shown: the order and content of standard output must not
  // change.
  const RunResult parallel = ravlen_get({"-R", "-J", "8", "--progress", "--check-inheritance", mount_->path("top")});
  EXPECT_EQ(parallel.out, drifted.out);
  EXPECT_EQ(parallel.status, 2);

  // No request beyond what listing the tree costs.
  mount_->reset_counters();
  ASSERT_EQ(ravlen_get({"-R", "-J", "1", mount_->path("top")}).status, 0);
  EXPECT_EQ(mount_->counters(), read_cost);

  // Propagation replaces the stale inherited entries with those of the new parents, after which
  // the check must again find nothing.
  ASSERT_EQ(testsupport::run_ravlen({"-R", "--propagate", mount_->path("top")}).status, 0);
  const RunResult mended = ravlen_get({"-R", "-j", "--check-inheritance", mount_->path("top")});
  EXPECT_EQ(mended.status, 0) << mended.err;
  EXPECT_EQ(mended.out, "");
}

}  // namespace
