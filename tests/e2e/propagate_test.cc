// ravlen -R --propagate on the emulated mount: a three-level tree of files
// and directories holding own and stale inherited entries, with a protected
// directory in the middle. The expected ACLs are built here from the
// inheritance rules, per kind of object, not by the program's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunResult;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}
using Entries = std::vector<Ace>;

constexpr uint32_t kAllow = 0, kDeny = 1, kAudit = 2;
constexpr uint32_t F = 0x1, D = 0x2, N = 0x4, I = 0x8, kGroup = 0x40, kInherited = 0x80;
constexpr uint32_t kAutoInherit = 0x1, kProtected = 0x2;

constexpr Ace kOwner{kAllow, 0, 1, 0x1f01ff, 1};
constexpr Ace kEveryone{kAllow, 0, 1, 0x120088, 3};

// The entries of the top: one of each inheritance kind, and some that pass
// nothing on.
const Entries kTopEntries = {
    kOwner,
    {kAllow, kGroup | F | D, 0, 0x21, 50},      // staff rx, to everything below
    {kAllow, F, 0, 0x1, 1001},                  // a user reads files only
    {kAllow, D, 0, 0x4, 1002},                  // a user adds subdirectories only
    {kDeny, kGroup | F | D | N, 0, 0x2, 51},    // one level down only
    {kAllow, F | N, 0, 0x20, 1003},             // files of the top only
    {kAllow, kGroup | F | D | I, 0, 0x100, 52}, // below, not on the top
    {kAudit, F | D, 0, 0x1, 1004},              // audit entries are not inherited
    kEveryone,
};

// What an object of the given kind inherits from a directory holding
// entries, by the rules of NFSv4 inheritance: a file takes what has f, with
// no inheritance flag left; a directory takes what has d, keeping f and d, or
// what has f alone as inherit-only; n stops at the first level and a
// directory does not take what has f and n without d.
Entries inherited_from(const Entries& parent, bool directory) {
  Entries taken;
  for (const Ace& ace : parent) {
    const uint32_t flags = ace[1];
    if (ace[0] != kAllow && ace[0] != kDeny) continue;
    if (!(flags & (F | D))) continue;
    uint32_t kept = flags & ~(F | D | N | I);
    if (!directory) {
      if (!(flags & F)) continue;
    } else if (flags & N) {
      if (!(flags & D)) continue;
    } else if (flags & D) {
      kept |= flags & (F | D);
    } else {
      kept |= F | I;
    }
    taken.push_back({ace[0], kept | kInherited, ace[2], ace[3], ace[4]});
  }
  return taken;
}

Entries own_entries(const Entries& entries) {
  Entries own;
  for (const Ace& ace : entries) {
    if (!(ace[1] & kInherited)) own.push_back(ace);
  }
  return own;
}

struct Object {
  bool directory;
  uint32_t acl_flags;
  Entries entries;
};

class PropagateTest : public testsupport::Nfs4MountTest {
 protected:
  // top/
  //   file                 own entry, a stale inherited one
  //   a/                   own entry, stale inherited ones
  //     file               only inherited entries
  //     b/                 nothing inherited yet
  //       file
  //   shut/                protected: own inheritable entry, an inherited one it keeps
  //     file               inherits from shut as it stands
  //     c/
  //       file
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const Ace stale{kAllow, kInherited, 0, 0x1f01ff, 1999};
    const Ace stale_dir{kAllow, F | D | kInherited, 0, 0x1f01ff, 1999};
    tree_ = {
        {"top", {true, 0, kTopEntries}},
        {"top/file", {false, 0, {{kAllow, 0, 0, 0x2, 2001}, stale}}},
        {"top/a", {true, kAutoInherit, {stale_dir, kOwner, {kAllow, F | D, 0, 0x40, 2002}}}},
        {"top/a/file", {false, kAutoInherit, {stale}}},
        {"top/a/b", {true, 0, {kOwner}}},
        {"top/a/b/file", {false, 0, {kOwner}}},
        {"top/shut", {true, kProtected, {kOwner, {kAllow, kGroup | F | D, 0, 0x1, 60}, stale_dir}}},
        {"top/shut/file", {false, 0, {kOwner, stale}}},
        {"top/shut/c", {true, 0, {kOwner}}},
        {"top/shut/c/file", {false, 0, {kOwner}}},
    };
    for (const auto& [rel, object] : tree_) {
      if (object.directory) {
        mount_->make_dir(rel);
      } else {
        mount_->make_file(rel);
      }
      mount_->set_stored_acl(rel, encode_acl(object.acl_flags, object.entries));
    }
  }

  static std::string parent_of(const std::string& rel) { return rel.substr(0, rel.rfind('/')); }

  // Every object's ACL after propagation, each directory's worked out before
  // its contents (the map's order puts "top/a" before "top/a/b").
  std::map<std::string, Object> expected() const {
    std::map<std::string, Object> result;
    for (const auto& [rel, object] : tree_) {
      if (rel == "top" || (object.acl_flags & kProtected)) {
        result[rel] = object;
        continue;
      }
      Object now{object.directory, object.acl_flags | kAutoInherit, own_entries(object.entries)};
      for (const Ace& ace : inherited_from(result.at(parent_of(rel)).entries, object.directory))
        now.entries.push_back(ace);
      result[rel] = now;
    }
    return result;
  }

  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> result;
    for (const auto& entry : tree_) result[entry.first] = mount_->stored_hex(entry.first);
    return result;
  }

  static RunResult ravlen(std::vector<std::string> args) { return testsupport::run_ravlen(std::move(args)); }

  std::map<std::string, Object> tree_;
};

TEST_F(PropagateTest, EveryObjectGetsWhatItInheritsAndASecondRunChangesNothing) {
  const RunResult result = ravlen({"-R", "--propagate", mount_->path("top")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  for (const auto& [rel, object] : expected()) {
    EXPECT_EQ(mount_->stored_hex(rel), hex(encode_acl(object.acl_flags, object.entries))) << rel;
  }
  // Own entries come first, in their order, on every object: none is lost.
  for (const auto& [rel, object] : tree_) {
    const Entries own = own_entries(object.entries);
    const Entries now = expected().at(rel).entries;
    ASSERT_GE(now.size(), own.size()) << rel;
    EXPECT_EQ(Entries(now.begin(), now.begin() + static_cast<long>(own.size())), own) << rel;
  }

  const std::map<std::string, std::string> after_first = stored();
  mount_->reset_counters();
  const RunResult again = ravlen({"-R", "--propagate", mount_->path("top")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(stored(), after_first);
  EXPECT_EQ(mount_->counters()["setxattr"], 0u) << "what is already stored is not stored again";
}

TEST_F(PropagateTest, ParallelWalkGivesEveryObjectTheSameAcl) {
  const RunResult result = ravlen({"-R", "-J", "4", "--progress", "--propagate", mount_->path("top")});
  EXPECT_EQ(result.status, 0) << result.err;
  // A walk this short shows the meter's totals alone: every object counted.
  EXPECT_TRUE(std::regex_match(result.err, std::regex("done: " + std::to_string(tree_.size()) +
                                                      " objects, [0-9]+ objects/s, 0 errors in [0-9.]+ s\n")))
      << result.err;
  for (const auto& [rel, object] : expected()) {
    EXPECT_EQ(mount_->stored_hex(rel), hex(encode_acl(object.acl_flags, object.entries))) << rel;
  }
}

TEST_F(PropagateTest, TestModeShowsEveryNewAclAndStoresNothing) {
  const std::map<std::string, std::string> before = stored();
  const RunResult shown = ravlen({"--test", "-R", "--propagate", mount_->path("top")});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(stored(), before);
  for (const auto& entry : tree_) {
    const std::string header = "## Test mode only - the resulting ACL for \"" + mount_->path(entry.first) + "\": \n";
    EXPECT_EQ(shown.err.find(header) == std::string::npos, entry.first == "top") << entry.first << "\n" << shown.err;
  }

  // What test mode showed is what a real run then stores: a modify that
  // matches nothing shows every stored ACL below the top in the same order.
  ASSERT_EQ(ravlen({"-R", "--propagate", mount_->path("top")}).status, 0);
  for (const auto& entry : tree_) {
    if (entry.first == "top") continue;
    const RunResult printed = ravlen({"--test", "-m", "everyone@:x::audit", "everyone@:x::audit",
                                      mount_->path(entry.first)});
    EXPECT_NE(shown.out.find(printed.out), std::string::npos) << entry.first << ":\n" << printed.out;
  }
}

TEST_F(PropagateTest, StoreFailureStopsTheWalk) {
  mount_->inject("top/a", testsupport::XattrOp::Write, EIO);
  const std::map<std::string, std::string> before = stored();
  const RunResult result = ravlen({"-R", "--propagate", mount_->path("top")});
  EXPECT_EQ(result.status, 255) << result.err;
  EXPECT_TRUE(result.err.ends_with("An error occurred during recursive file tree walk.\n")) << result.err;
  for (const char* rel : {"top/a", "top/a/file", "top/a/b", "top/a/b/file"})
    EXPECT_EQ(mount_->stored_hex(rel), before.at(rel)) << rel << " is at or after the failed store";
}

TEST_F(PropagateTest, ObjectLeftWithNoEntryKeepsItsAclAndTheWalkGoesOn) {
  // Nothing inheritable above a/file, which holds nothing of its own.
  mount_->set_stored_acl("top", encode_acl(0, {kOwner}));
  mount_->set_stored_acl("top/a", encode_acl(0, {kOwner}));
  const std::string kept = mount_->stored_hex("top/a/file");
  const RunResult result = ravlen({"-R", "--propagate", mount_->path("top")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(testsupport::has_line_naming(result.err, mount_->path("top/a/file"), "ACL kept as it is"))
      << result.err;
  EXPECT_EQ(mount_->stored_hex("top/a/file"), kept);
  EXPECT_EQ(mount_->stored_hex("top/file"), hex(encode_acl(kAutoInherit, {{kAllow, 0, 0, 0x2, 2001}})));
}

// The entries an object holds after propagation from a parent now holding
// parent_entries: its own, then each inherited one that it does not hold yet
// (the inherited flag aside).
Entries propagated(const Entries& entries, const Entries& parent_entries, bool directory) {
  Entries now = own_entries(entries);
  for (const Ace& ace : inherited_from(parent_entries, directory)) {
    bool held = false;
    for (const Ace& x : now) {
      held = held || (x[0] == ace[0] && (x[1] & ~kInherited) == (ace[1] & ~kInherited) && x[2] == ace[2] &&
                      x[3] == ace[3] && x[4] == ace[4]);
    }
    if (!held) now.push_back(ace);
  }
  return now;
}

// The README's two commands one after the other on a 20-level chain of
// directories, each holding a file: the add gives every object the entry,
// the propagation finds it there and doubles nothing.
TEST_F(PropagateTest, AddThenPropagateOnADeepChainHoldsEachEntryOnce) {
  std::vector<std::string> directories{"chain"};
  for (int level = 1; level <= 20; ++level) directories.push_back(directories.back() + "/l" + std::to_string(level));
  std::map<std::string, bool> objects;  // path -> is a directory
  for (const std::string& rel : directories) {
    mount_->make_dir(rel);
    mount_->make_file(rel + "/f");
    objects[rel] = true;
    objects[rel + "/f"] = false;
  }
  for (const auto& [rel, directory] : objects) mount_->set_stored_acl(rel, encode_acl(0, {kOwner, kEveryone}));
  const RunResult added = ravlen({"-R", "-a", "group:staff:rx:fd:allow", mount_->path("chain")});
  ASSERT_EQ(added.status, 0) << added.err;

  // The add's result, read back from the stored bytes of one directory and
  // one file: every object of a kind got the same.
  const Ace staff_dir{kAllow, kGroup | F | D, 0, 0x21, 50};
  const Ace staff_file{kAllow, kGroup, 0, 0x21, 50};
  std::map<std::string, Entries> before;
  for (const auto& [rel, directory] : objects) {
    for (const Entries& candidate : {Entries{staff_dir, kOwner, kEveryone}, Entries{kOwner, kEveryone, staff_dir}}) {
      Entries entries = candidate;
      if (!directory) std::replace(entries.begin(), entries.end(), staff_dir, staff_file);
      if (mount_->stored_hex(rel) == hex(encode_acl(0, entries))) before[rel] = entries;
    }
    ASSERT_TRUE(before.count(rel)) << rel << ": " << mount_->stored_hex(rel);
  }

  const RunResult result = ravlen({"-R", "--propagate", mount_->path("chain")});
  ASSERT_EQ(result.status, 0) << result.err;
  std::map<std::string, Entries> now{{"chain", before.at("chain")}};
  for (const auto& [rel, directory] : objects) {  // "chain/l1" before "chain/l1/f" and "chain/l1/l2"
    if (rel == "chain") continue;
    now[rel] = propagated(before.at(rel), now.at(parent_of(rel)), directory);
    EXPECT_EQ(mount_->stored_hex(rel), hex(encode_acl(kAutoInherit, now[rel]))) << rel;
    EXPECT_EQ(now[rel].size(), 3u) << rel << ": the entry is held once, as the add gave it";
  }

  mount_->reset_counters();
  const RunResult again = ravlen({"-R", "--propagate", mount_->path("chain")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(mount_->counters()["setxattr"], 0u);
}

TEST_F(PropagateTest, MisuseEndsWithStatusOneAndStoresNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string top = mount_->path("top");
  const std::string file = mount_->path("top/file");
  const Case cases[] = {
      {{"--propagate", top}, "Sorry, --propagate needs -R: it acts on everything below a directory.\n"},
      {{"-R", "--propagate", file}, "Sorry, --propagate needs a directory: " + file + " is none.\n"},
      {{"-R", "-a", "owner@:r::allow", "--propagate", top}, "More than one action specified.\n"},
      {{"-R", "--propagate", "-b", top}, "More than one action specified.\n"},
      {{"-R", "-L", "--propagate", top},
       "Sorry, --propagate cannot follow links (-L): inheritance follows the directory an object lies in.\n"},
  };
  const std::map<std::string, std::string> before = stored();
  for (const Case& c : cases) {
    const RunResult result = ravlen(c.args);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_TRUE(result.err.starts_with(c.message)) << result.err;
  }
  EXPECT_EQ(stored(), before);
}

}  // namespace
