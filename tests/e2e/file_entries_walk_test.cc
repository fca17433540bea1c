// A tree walk that gives entries with inheritance flags to directories and
// files alike: every directory gets the entries as given, every file what of
// them acts on it, the run succeeds and says once how many files that
// concerned. Test mode shows the same ACLs and stores nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <ostream>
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

constexpr uint32_t F = 0x1;
constexpr uint32_t D = 0x2;
constexpr uint32_t N = 0x4;
constexpr uint32_t I = 0x8;
constexpr uint32_t kGroupFlag = 0x40;
constexpr uint32_t kStaff = 50;

constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr char kOwnerRwxText[] = "owner@:rwx::allow";
const std::vector<uint8_t> kPlain = encode_acl(0, {kOwnerRwx});

const char* const kDirectories[] = {"", "/sub"};
const char* const kFiles[] = {"/f", "/sub/g"};

std::string flag_letters(uint32_t flags) {
  std::string letters;
  if (flags & F) letters += 'f';
  if (flags & D) letters += 'd';
  if (flags & N) letters += 'n';
  if (flags & I) letters += 'i';
  return letters;
}

// The entry under test: the group staff may read and execute.
std::string staff_text(uint32_t flags) { return "group:staff:rx:" + flag_letters(flags) + ":allow"; }
Ace staff_entry(uint32_t flags) { return {0, kGroupFlag | flags, 0, 0x21, kStaff}; }

std::string json_flag(const char* name, bool on) {
  return std::string("\"") + name + "\": " + (on ? "true" : "false");
}

// Every inheritance flag is named, true or false, so that the document
// format takes inherit-only alone as well.
std::string staff_json(uint32_t flags) {
  return R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, "EXECUTE": true},)"
         R"( "flags": {}, "tag": "owner@"}, {"type": "ALLOW", "perms": {"READ_DATA": true, "EXECUTE": true},)"
         R"( "flags": {)" +
         json_flag("FILE_INHERIT", flags & F) + ", " + json_flag("DIRECTORY_INHERIT", flags & D) + ", " +
         json_flag("NO_PROPAGATE_INHERIT", flags & N) + ", " + json_flag("INHERIT_ONLY", flags & I) +
         R"(}, "tag": "GROUP", "who": "staff"}]})";
}

enum class Action { add, set, set_from_file, modify, json };

struct ActionCase {
  const char* name;
  Action action;
};
void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }

// What each action leaves: on a directory the staff entry as given, on a file
// its effective part, which an inherit-only entry does not have.
Entries expected_after(Action action, uint32_t flags, bool directory) {
  const bool reaches = directory || !(flags & I);
  const Ace staff = staff_entry(directory ? flags : flags & ~(F | D | N));
  switch (action) {
    case Action::add:
      return reaches ? Entries{staff, kOwnerRwx} : Entries{kOwnerRwx};
    case Action::modify:
      return reaches ? Entries{staff} : Entries{kOwnerRwx};
    default:
      return reaches ? Entries{kOwnerRwx, staff} : Entries{kOwnerRwx};
  }
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class FileEntriesWalkTest : public testsupport::Nfs4MountTest, public testing::WithParamInterface<ActionCase> {
 protected:
  // top with the file f and the directory sub holding the file g, all with
  // one owner@ entry.
  std::string make_tree(const std::string& top) {
    mount_->make_dir(top);
    mount_->make_file(top + "/f");
    mount_->make_dir(top + "/sub");
    mount_->make_file(top + "/sub/g");
    for (const char* rel : {"", "/f", "/sub", "/sub/g"}) mount_->set_stored_acl(top + rel, kPlain);
    return mount_->path(top);
  }

  std::vector<std::string> action_args(Action action, uint32_t flags, const std::string& top) {
    switch (action) {
      case Action::add:
        return {"-a", staff_text(flags)};
      case Action::set:
        return {"-s", std::string(kOwnerRwxText) + "," + staff_text(flags)};
      case Action::set_from_file: {
        const std::string spec = mount_->path(top + ".spec");
        std::ofstream(spec) << kOwnerRwxText << "\n" << staff_text(flags) << "\n";
        return {"-S", spec};
      }
      case Action::modify:
        return {"-m", kOwnerRwxText, staff_text(flags)};
      case Action::json:
        return {"-j", staff_json(flags)};
    }
    return {};
  }

  static RunResult ravlen_on(std::vector<std::string> args, const std::string& top, bool test_mode) {
    args.insert(args.begin(), "-R");
    if (test_mode) args.insert(args.begin(), "--test");
    args.push_back(top);
    return testsupport::run_ravlen(std::move(args));
  }
};

TEST_P(FileEntriesWalkTest, DirectoriesGetTheEntriesAsGivenFilesTheirEffectivePart) {
  const Action action = GetParam().action;
  const std::string note = "Note: inheritance flags act only on directories: on 2 files, inherit-only entries were "
                           "left out and the others applied without f, d and n.\n";
  for (uint32_t flags = 0; flags <= (F | D | N | I); ++flags) {
    SCOPED_TRACE("entry " + staff_text(flags));
    const std::string rel = "t" + std::to_string(flags);
    const std::string top = make_tree(rel);
    const std::vector<std::string> args = action_args(action, flags, rel);
    const size_t notes = flags == 0 ? 0 : 1;

    const RunResult shown = ravlen_on(args, top, true);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(count_of(shown.err, note), notes) << shown.err;
    if (notes) {
      EXPECT_TRUE(shown.err.ends_with(note)) << shown.err;
    }
    for (const char* object : {"", "/f", "/sub", "/sub/g"})
      EXPECT_EQ(mount_->stored_hex(rel + object), hex(kPlain)) << "test mode stored on " << rel << object;

    const RunResult stored = ravlen_on(args, top, false);
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(count_of(stored.err, note), notes) << stored.err;
    for (const char* object : kDirectories)
      EXPECT_EQ(mount_->stored_hex(rel + object), hex(encode_acl(0, expected_after(action, flags, true))))
          << "directory " << rel << object;
    for (const char* object : kFiles)
      EXPECT_EQ(mount_->stored_hex(rel + object), hex(encode_acl(0, expected_after(action, flags, false))))
          << "file " << rel << object;

    // Test mode printed what was then stored: a modify that matches nothing
    // prints every stored ACL in the same walk order.
    const RunResult printed = ravlen_on({"-m", "everyone@:x::deny", "everyone@:x::deny"}, top, true);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(shown.out, printed.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, FileEntriesWalkTest,
                         testing::Values(ActionCase{"add", Action::add}, ActionCase{"set", Action::set},
                                         ActionCase{"set_from_file", Action::set_from_file},
                                         ActionCase{"modify", Action::modify}, ActionCase{"json", Action::json}),
                         [](const testing::TestParamInfo<ActionCase>& param) { return std::string(param.param.name); });

}  // namespace
