// Tree edits undone by the same text: `-R -a E` followed by `-R -x E` (or -X
// with a spec file holding E, or -m E F then -m F E after the add) leaves
// every object of a mixed tree byte for byte as it was, for an entry E with
// every combination of the inheritance flags, serially and with workers.
// The tree's ACLs hold stored values that the text form does not name (the
// identifier-group flag where the principal's kind does not imply it, mask
// bits beyond the named ones), which an edit of another entry must keep.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunResult;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}

constexpr uint32_t F = 0x1;
constexpr uint32_t D = 0x2;
constexpr uint32_t N = 0x4;
constexpr uint32_t I = 0x8;
constexpr uint32_t kAllFlags = F | D | N | I;
constexpr uint32_t kGroupFlag = 0x40;
constexpr uint32_t kInherited = 0x80;
constexpr uint32_t kAllow = 0;
constexpr uint32_t kDeny = 1;
constexpr uint32_t kSpecial = 1;
constexpr uint32_t kOwner = 1, kGroup = 2, kEveryone = 3;
constexpr uint32_t kStaff = 50;
constexpr uint32_t kBob = 1001;
constexpr uint32_t kUnnamedLow = 0x200;        // a bit of the mask that no permission letter names
constexpr uint32_t kUnnamedHigh = 0x80000000;  // and the highest one
constexpr uint32_t kAutoInherit = 0x1;
constexpr uint32_t kProtected = 0x2;

// The ACLs the tree's objects hold, none with an entry equal to the staff
// entry under test in any of its forms; the staff entries here differ from
// it in mask (by an unnamed bit too) or type only, so that a match too loose
// shows. Files hold no inheritance flags, which no file's ACL can carry.
const std::vector<std::vector<uint8_t>> kDirectoryAcls = {
    encode_acl(0, {{kAllow, kGroupFlag, kSpecial, 0x23, kOwner},
                   {kAllow, 0, kSpecial, 0x21, kGroup},
                   {kAllow, kGroupFlag, kSpecial, 0x1 | kUnnamedLow, kEveryone}}),
    encode_acl(kAutoInherit, {{kDeny, kGroupFlag, 0, 0x21, kStaff},
                              {kAllow, 0, kSpecial, 0x23 | kUnnamedHigh, kOwner},
                              {kAllow, kGroupFlag, 0, 0x1, kStaff},
                              {kAllow, F | D, 0, 0x2 | kUnnamedLow | kUnnamedHigh, kBob}}),
    encode_acl(kProtected | kAutoInherit, {{kAllow, kInherited | F, kSpecial, 0x21, kEveryone},
                                           {kAllow, kGroupFlag | D | I, 0, 0x21 | kUnnamedLow, kStaff},
                                           {kAllow, kGroupFlag | F | D | N, 0, 0x21 | kUnnamedHigh, kStaff},
                                           {kAllow, 0, kSpecial, 0x1e01ff, kOwner}}),
};
const std::vector<std::vector<uint8_t>> kFileAcls = {
    encode_acl(0, {{kAllow, kGroupFlag, kSpecial, 0x23, kOwner},
                   {kAllow, kGroupFlag, 0, 0x21 | kUnnamedLow, kStaff},
                   {kAllow, 0, kSpecial, 0x1 | kUnnamedHigh, kGroup}}),
    encode_acl(kAutoInherit, {{kDeny, kGroupFlag, 0, 0x21, kStaff},
                              {kAllow, kInherited, kSpecial, 0x23 | kUnnamedLow, kOwner},
                              {kAllow, kGroupFlag, kSpecial, 0x1, kEveryone}}),
};
// An ACL outside the tree, reached through a link that a physical walk
// does not follow.
const std::vector<uint8_t> kOutsideAcl = encode_acl(0, {{kAllow, 0, kSpecial, 0x1, kEveryone}});

// Names as other users make them too: a blank, a tab, control bytes, bytes
// outside UTF-8.
const char* const kDirectories[] = {"top", "top/sub", "top/sub/deep", "top/empty", "top/odd dir\x1b[1m"};
const char* const kFiles[] = {"top/f1",         "top/f2",         "top/sub/g", "top/sub/deep/h",
                              "top/sub/deep/k", "top/a b\tc",     "top/\xff\xfe\x01name",
                              "top/odd dir\x1b[1m/\xc2\x9b" "x"};
const char* const kObservedPaths[] = {"top",       "top/sub",        "top/sub/deep",          "top/empty",
                                      "top/f1",    "top/f2",         "top/sub/g",             "top/sub/deep/h",
                                      "top/sub/deep/k", "top/a b\tc", "top/\xff\xfe\x01name", "top/odd dir\x1b[1m",
                                      "top/odd dir\x1b[1m/\xc2\x9b" "x", "outside"};

std::string flag_letters(uint32_t flags) {
  std::string letters;
  if (flags & F) letters += 'f';
  if (flags & D) letters += 'd';
  if (flags & N) letters += 'n';
  if (flags & I) letters += 'i';
  return letters;
}

std::string staff_text(uint32_t flags) { return "group:staff:rx:" + flag_letters(flags) + ":allow"; }
// What -m's second entry puts in the staff entry's place, and takes back.
std::string bob_text(uint32_t flags) { return "user:bob:rwx:" + flag_letters(flags) + ":deny"; }

enum class Undo { remove, remove_from_file, modify_back };

struct UndoCase {
  const char* name;
  Undo undo;
  unsigned jobs;
};
void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class UndoTest : public testsupport::Nfs4MountTest, public testing::WithParamInterface<UndoCase> {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (!mount_) return;
    mount_->make_file("outside");
    mount_->set_stored_acl("outside", kOutsideAcl);
    size_t next = 0;
    for (const char* rel : kDirectories) {
      mount_->make_dir(rel);
      mount_->set_stored_acl(rel, kDirectoryAcls[next++ % kDirectoryAcls.size()]);
    }
    for (const char* rel : kFiles) {
      mount_->make_file(rel);
      mount_->set_stored_acl(rel, kFileAcls[next++ % kFileAcls.size()]);
    }
    mount_->make_symlink("../outside", "top/to_outside");
    mount_->make_symlink("deep", "top/sub/to_deep");
    mount_->make_symlink("deep/h", "top/sub/to_h");
    mount_->make_symlink("nowhere", "top/dangling");
    original_ = stored();
    for (const char* rel : kObservedPaths) original_bytes_[rel] = *mount_->stored_acl(rel);
  }

  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> hex;
    for (const char* rel : kObservedPaths) hex[rel] = mount_->stored_hex(rel);
    return hex;
  }

  // Puts the original bytes back after a failed case, so that the next
  // case starts from them.
  void restore_original() {
    for (const auto& [rel, bytes] : original_bytes_) mount_->set_stored_acl(rel, bytes);
  }

  RunResult ravlen_tree(std::vector<std::string> args) const {
    args.insert(args.begin(), "-R");
    if (GetParam().jobs > 1) {
      args.insert(args.begin(), "-J");
      args.insert(args.begin() + 1, std::to_string(GetParam().jobs));
    }
    args.push_back(mount_->path("top"));
    return testsupport::run_ravlen(std::move(args));
  }

  std::string spec_file(const std::string& text) const {
    const std::string path = mount_->path("spec");
    std::ofstream(path) << text << "\n";
    return path;
  }

  // The add changed every directory and, unless the entry is inherit-only,
  // every file; nothing outside the tree.
  void expect_added_where_it_acts(uint32_t flags) const {
    const std::map<std::string, std::string> now = stored();
    for (const char* rel : kDirectories) EXPECT_NE(now.at(rel), original_.at(rel)) << "no entry added on " << rel;
    for (const char* rel : kFiles) {
      if (flags & I) {
        EXPECT_EQ(now.at(rel), original_.at(rel)) << "inherit-only entry stored on the file " << rel;
      } else {
        EXPECT_NE(now.at(rel), original_.at(rel)) << "no entry added on " << rel;
      }
    }
    EXPECT_EQ(now.at("outside"), original_.at("outside")) << "a link was followed";
  }

  std::map<std::string, std::string> original_;
  std::map<std::string, std::vector<uint8_t>> original_bytes_;
};

TEST_P(UndoTest, TheSameEntryTakesBackWhatTheAddGaveOnEveryObject) {
  for (uint32_t flags = 0; flags <= kAllFlags; ++flags) {
    const std::string entry = staff_text(flags);
    SCOPED_TRACE("entry " + entry);

    const RunResult added = ravlen_tree({"-a", entry});
    ASSERT_EQ(added.status, 0) << added.err;
    expect_added_where_it_acts(flags);

    switch (GetParam().undo) {
      case Undo::remove: {
        const RunResult removed = ravlen_tree({"-x", entry});
        EXPECT_EQ(removed.status, 0) << removed.err;
        break;
      }
      case Undo::remove_from_file: {
        const RunResult removed = ravlen_tree({"-X", spec_file(entry)});
        EXPECT_EQ(removed.status, 0) << removed.err;
        break;
      }
      case Undo::modify_back: {
        // There and back gives the add's bytes; then the add is taken back.
        const std::map<std::string, std::string> after_add = stored();
        const RunResult there = ravlen_tree({"-m", entry, bob_text(flags)});
        EXPECT_EQ(there.status, 0) << there.err;
        const std::map<std::string, std::string> modified = stored();
        for (const char* rel : kDirectories) EXPECT_NE(modified.at(rel), after_add.at(rel)) << "nothing modified on " << rel;
        const RunResult back = ravlen_tree({"-m", bob_text(flags), entry});
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(stored(), after_add);
        const RunResult removed = ravlen_tree({"-x", entry});
        EXPECT_EQ(removed.status, 0) << removed.err;
        break;
      }
    }
    const std::map<std::string, std::string> after = stored();
    EXPECT_EQ(after, original_);
    if (after != original_) restore_original();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Undos, UndoTest,
    testing::Values(UndoCase{"remove", Undo::remove, 1}, UndoCase{"remove_from_file", Undo::remove_from_file, 1},
                    UndoCase{"modify_back", Undo::modify_back, 1}, UndoCase{"remove_jobs8", Undo::remove, 8},
                    UndoCase{"remove_from_file_jobs8", Undo::remove_from_file, 8},
                    UndoCase{"modify_back_jobs8", Undo::modify_back, 8}),
    [](const testing::TestParamInfo<UndoCase>& param) { return std::string(param.param.name); });

}  // namespace
