// The everyday edits end to end on the emulated mount: removing entries by
// position and by text (from the command line, a spec file or standard
// input), modifying, setting the ACL flags and stripping; each checked in
// the stored bytes, and in test mode, where nothing may be stored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::replace_all;
using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunOptions;
using testsupport::RunResult;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}
using Entries = std::vector<Ace>;

struct Acl {
  uint32_t flags = 0;
  Entries entries;
};

constexpr uint32_t kGroupFlag = 0x40;  // a named principal is a group; group@ carries it too

constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr Ace kAliceR{0, 0, 0, 0x1, 1000};
constexpr Ace kAliceRw{0, 0, 0, 0x3, 1000};
constexpr Ace kEveryoneR{0, 0, 1, 0x1, 3};
constexpr Ace kBobR{0, 0, 0, 0x1, 1001};
const Entries kThree = {kOwnerRwx, kAliceR, kEveryoneR};

// The printed lines of the entries above.
constexpr char kOwnerRwxLine[] = "            owner@:rwx-----------:-------:allow\n";
constexpr char kAliceRLine[] = "        user:alice:r-------------:-------:allow\n";
constexpr char kEveryoneRLine[] = "         everyone@:r-------------:-------:allow\n";
constexpr char kBobRLine[] = "          user:bob:r-------------:-------:allow\n";

// What an entry text that does not parse adds before the caller's message.
constexpr char kBadTagLines[] =
    "ravlen: malformed ACL: invalid \"tag\" field\n"
    "failed to generate ACL entry\n"
    "failed to get entry from text: Invalid argument\n";
constexpr char kRemoveFailed[] = "Failed while removing matched ACE(s).\n";
constexpr char kReplaceFailed[] = "Failed while trying to replace ACE.\n";
// The run's closing line after entries with inheritance flags reached one file.
constexpr char kOneFileNote[] =
    "Note: inheritance flags act only on directories: on 1 file, inherit-only entries were left out and the "
    "others applied without f, d and n.\n";

class EditsTest : public testsupport::Nfs4MountTest {
 protected:
  // Runs ravlen with "{NAME}" in an argument standing for the path of NAME
  // on the mount, and "{f}" for the path of file_rel.
  RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}, const std::string& file_rel = "f") {
    for (std::string& arg : args) arg = expand(arg, file_rel);
    return testsupport::run_ravlen(std::move(args), options);
  }

  std::string expand(std::string arg, const std::string& file_rel = "f") const {
    arg = replace_all(arg, "{f}", mount_->path(file_rel));
    for (const char* rel : {"f1", "f2", "d", "spec", "top", "outside"})
      arg = replace_all(arg, "{" + std::string(rel) + "}", mount_->path(rel));
    return arg;
  }

  void file_with(const std::string& rel, const Acl& acl) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, bytes(acl));
  }

  void dir_with(const std::string& rel, const Acl& acl) {
    mount_->make_dir(rel);
    mount_->set_stored_acl(rel, bytes(acl));
  }

  static std::vector<uint8_t> bytes(const Acl& acl) { return encode_acl(acl.flags, acl.entries); }
  static std::string hex_of(const Acl& acl) { return hex(bytes(acl)); }

  std::string stored(const std::string& rel) const { return mount_->stored_hex(rel); }

  std::string test_header(const std::string& rel) const {
    return "## Test mode only - the resulting ACL for \"" + mount_->path(rel) + "\": \n";
  }
};

// One run on the file f: the ACL it starts with, the arguments, and what
// the run must give and leave stored.
struct EditCase {
  const char* name;
  Acl before;
  std::vector<std::string> args;  // {f} is the file's path
  int status;
  std::string err;
  Acl after;
};

// {f} in the expected messages stands for the file's path.
void expect_edit(const EditCase& c, const RunResult& result, const std::string& stored, const std::string& path) {
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, replace_all(c.err, "{f}", path));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(stored, hex(encode_acl(c.after.flags, c.after.entries)));
}

TEST_F(EditsTest, RemoveByPosition) {
  const Entries eight = {kOwnerRwx,
                         kAliceR,
                         kEveryoneR,
                         kBobR,
                         {0, kGroupFlag, 1, 0x1, 2},
                         {0, 0, 0, 0x1, 1002},
                         {0, kGroupFlag, 0, 0x1, 50},
                         {0, 0, 0, 0x1, 1020}};
  const Entries first_seven(eight.begin(), eight.end() - 1);
  const std::vector<EditCase> cases = {
      {"first", {0, kThree}, {"-x", "0", "{f}"}, 0, "", {0, {kAliceR, kEveryoneR}}},
      {"middle", {0, kThree}, {"-x", "1", "{f}"}, 0, "", {0, {kOwnerRwx, kEveryoneR}}},
      {"last", {0, kThree}, {"-x", "2", "{f}"}, 0, "", {0, {kOwnerRwx, kAliceR}}},
      {"leading_zeros", {0, eight}, {"-x", "007", "{f}"}, 0, "", {0, first_seven}},
      // The flags word is kept as it was, unnamed bits included.
      {"keeps_acl_flags", {0x105, kThree}, {"--remove-spec", "0", "{f}"}, 0, "", {0x105, {kAliceR, kEveryoneR}}},
      // Equal to the count: passes the range test, then has no entry to remove.
      {"at_count", {0, kThree}, {"-x", "3", "{f}"}, 1, "Failed to remove ACE at index 3.\n", {0, kThree}},
      // Beyond the count: the range test fails, and that is the removal failing.
      {"beyond_count",
       {0, kThree},
       {"-x", "4", "{f}"},
       1,
       "Index 4 is out of range (3 ACEs in ACL)\nFailed to remove ACE at index 4.\n",
       {0, kThree}},
      // 2^31 is a negative position, compared as unsigned.
      {"negative_is_unsigned",
       {0, kThree},
       {"-x", "2147483648", "{f}"},
       1,
       "Index 2147483648 is out of range (3 ACEs in ACL)\nFailed to remove ACE at index 2147483648.\n",
       {0, kThree}},
      // An ACL without entries is never stored: the file keeps its entry.
      {"only_entry",
       {0, {kOwnerRwx}},
       {"-x", "0", "{f}"},
       255,
       "ravlen: {f}: an ACL without entries cannot be stored\n",
       {0, {kOwnerRwx}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, c.before);
    const RunResult result = ravlen(c.args, {}, c.name);
    expect_edit(c, result, stored(c.name), mount_->path(c.name));
  }
}

TEST_F(EditsTest, RemoveByText) {
  const std::vector<EditCase> cases = {
      {"by_name", {0, kThree}, {"-x", "user:alice:r::allow", "{f}"}, 0, "", {0, {kOwnerRwx, kEveryoneR}}},
      {"by_id", {0, kThree}, {"-x", "u:1000:r:allow", "{f}"}, 0, "", {0, {kOwnerRwx, kEveryoneR}}},
      {"printed_form",
       {0, kThree},
       {"-x", "\t        user:alice:r-------------:-------:allow", "{f}"},
       0,
       "",
       {0, {kOwnerRwx, kEveryoneR}}},
      {"two_entries", {0, kThree}, {"-x", "owner@:rwx::allow,everyone@:r::allow", "{f}"}, 0, "", {0, {kAliceR}}},
      // Every equal entry goes; naming it twice changes nothing more.
      {"every_duplicate",
       {0, {kAliceR, kOwnerRwx, kAliceR, kEveryoneR, kAliceR}},
       {"-x", "user:alice:r::allow user:alice:r::allow", "{f}"},
       0,
       "",
       {0, {kOwnerRwx, kEveryoneR}}},
      {"no_match", {0x1, kThree}, {"-x", "user:bob:r::allow", "{f}"}, 0, "", {0x1, kThree}},
      // Matching is exact: a larger mask, or a group with alice's number, is another entry.
      {"other_mask", {0, kThree}, {"-x", "user:alice:rw::allow", "{f}"}, 0, "", {0, kThree}},
      {"group_with_same_id", {0, kThree}, {"-x", "group:1000:r::allow", "{f}"}, 0, "", {0, kThree}},
      {"other_type", {0, kThree}, {"-x", "user:alice:r::deny", "{f}"}, 0, "", {0, kThree}},
      // An empty argument is entry text that names no entry.
      {"empty", {0, kThree}, {"-x", "", "{f}"}, 1, kRemoveFailed, {0, kThree}},
      {"separators_only", {0, kThree}, {"-x", " ,\t,", "{f}"}, 1, kRemoveFailed, {0, kThree}},
      // Too large to be a position, and "-1" is no position either.
      {"all_ones", {0, kThree}, {"-x", "4294967295", "{f}"}, 1, std::string(kBadTagLines) + kRemoveFailed, {0, kThree}},
      {"minus_one", {0, kThree}, {"-x", "-1", "{f}"}, 1, std::string(kBadTagLines) + kRemoveFailed, {0, kThree}},
      {"no_type",
       {0, kThree},
       {"-x", "owner@:rwx", "{f}"},
       1,
       "failed to generate ACL entry\nfailed to get entry from text: Invalid argument\n" + std::string(kRemoveFailed),
       {0, kThree}},
      {"unknown_user",
       {0, kThree},
       {"-x", "user:nosuch:r::allow", "{f}"},
       1,
       "acl_nfs4_set_who(): name [nosuch] is invalid\nfailed to generate ACL entry\n"
       "failed to get entry from text: Invalid argument\n" +
           std::string(kRemoveFailed),
       {0, kThree}},
      // A bad entry after a good one: nothing is removed.
      {"bad_second_entry",
       {0, kThree},
       {"-x", "user:alice:r::allow,bogus:r::allow", "{f}"},
       1,
       std::string(kBadTagLines) + kRemoveFailed,
       {0, kThree}},
      {"every_entry",
       {0, {kAliceR, kAliceR}},
       {"-x", "user:alice:r::allow", "{f}"},
       255,
       "ravlen: {f}: an ACL without entries cannot be stored\n",
       {0, {kAliceR, kAliceR}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, c.before);
    const RunResult result = ravlen(c.args, {}, c.name);
    expect_edit(c, result, stored(c.name), mount_->path(c.name));
  }
}

// The acl_spec for -X comes from a spec file or from standard input, is read
// once, and serves every path.
struct SpecCase {
  const char* name;
  const char* source;  // "file", "stdin" or "missing"
  std::string text;
  int status;
  std::string err;  // {spec} is the spec file's path
  Entries after;    // both files
};

TEST_F(EditsTest, RemoveFromSpecFileAndStandardInput) {
  const std::string comments =
      "# entries to drop\n"
      "user:alice:r::allow # by name\n"
      "\teveryone@:r::allow,\r\n";
  const std::vector<SpecCase> cases = {
      {"file", "file", comments, 0, "", {kOwnerRwx}},
      {"stdin", "stdin", comments, 0, "", {kOwnerRwx}},
      {"one_entry_per_line", "file", "user:alice:r::allow\neveryone@:r::allow", 0, "", {kOwnerRwx}},
      // The newline goes with a comment that follows an entry directly, so
      // the entry runs into the next line's.
      {"comment_joins_lines", "stdin", "user:alice:r::allow#alice\neveryone@:r::allow\n", 1,
       "ravlen: malformed ACL: invalid \"type\" field\nfailed to generate ACL entry\n"
       "failed to get entry from text: Invalid argument\n" +
           std::string(kRemoveFailed),
       kThree},
      {"only_comments", "file", "# nothing here\n#\n", 1, kRemoveFailed, kThree},
      {"empty_stdin", "stdin", "", 1, kRemoveFailed, kThree},
      {"missing_file", "missing", "", 1, "Error opening spec file {spec}: No such file or directory\n", kThree},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with("f1", {0, kThree});
    file_with("f2", {0, kThree});
    RunOptions options;
    std::string spec_arg = "-";
    if (std::string_view(c.source) == "stdin") options.stdin_text = c.text;
    if (std::string_view(c.source) != "stdin") spec_arg = "{spec}";
    if (std::string_view(c.source) == "file") mount_->make_file("spec", 0644, c.text);

    const RunResult result = ravlen({"-X", spec_arg, "{f1}", "{f2}"}, options);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, expand(c.err));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored("f1"), hex(encode_acl(0, c.after)));
    EXPECT_EQ(stored("f2"), hex(encode_acl(0, c.after)));
    for (const char* rel : {"f1", "f2", "spec"}) unlink(mount_->path(rel).c_str());
  }
}

struct ModifyCase {
  const char* name;
  bool directory;
  Entries before;
  const char* from_ace;
  const char* to_ace;
  int status;
  std::string err;
  Entries after;
};

TEST_F(EditsTest, Modify) {
  constexpr Ace kCarolRxDeny{1, 0, 0, 0x21, 1002};
  const std::vector<ModifyCase> cases = {
      {"in_place",
       false,
       kThree,
       "user:alice:r::allow",
       "user:alice:rw::allow",
       0,
       "",
       {kOwnerRwx, kAliceRw, kEveryoneR}},
      // Only the equal entries are replaced, where they stand.
      {"second_and_fourth_of_five",
       false,
       {kOwnerRwx, kAliceR, kEveryoneR, kAliceR, kBobR},
       "user:alice:r::allow",
       "user:carol:rx::deny",
       0,
       "",
       {kOwnerRwx, kCarolRxDeny, kEveryoneR, kCarolRxDeny, kBobR}},
      {"by_id_to_name",
       false,
       kThree,
       "u:1000:r:allow",
       "g:staff:r:allow",
       0,
       "",
       {kOwnerRwx, {0, kGroupFlag, 0, 0x1, 50}, kEveryoneR}},
      {"no_match", false, kThree, "user:bob:r::allow", "user:carol:r::allow", 0, "", kThree},
      {"same_text", false, kThree, "user:alice:r::allow", "user:alice:r::allow", 0, "", kThree},
      // On a file to_ace acts without its inheritance flags; an inherit-only
      // one leaves the matching entries as they are.
      {"inheritance_flags_on_file", false, kThree, "user:alice:r::allow", "user:alice:rw:fdn:allow", 0, kOneFileNote,
       {kOwnerRwx, kAliceRw, kEveryoneR}},
      {"inherit_only_on_file", false, kThree, "user:alice:r::allow", "user:alice:rw:fi:allow", 0, kOneFileNote,
       kThree},
      {"inheritance_flags_on_file_no_match", false, kThree, "user:bob:r::allow", "user:bob:r:fd:allow", 0, "", kThree},
      {"inheritance_flags_on_directory",
       true,
       kThree,
       "user:alice:r::allow",
       "user:alice:r:fd:allow",
       0,
       "",
       {kOwnerRwx, {0, 0x3, 0, 0x1, 1000}, kEveryoneR}},
      {"from_without_type", false, kThree, "user:alice:r", "user:alice:rw::allow", 1, kReplaceFailed, kThree},
      {"to_with_bad_tag", false, kThree, "user:alice:r::allow", "bogus:r::allow", 1,
       "ravlen: malformed ACL: invalid \"tag\" field\n" + std::string(kReplaceFailed), kThree},
      {"to_unknown_user", false, kThree, "user:alice:r::allow", "user:nosuch:r::allow", 1,
       "acl_nfs4_set_who(): name [nosuch] is invalid\n" + std::string(kReplaceFailed), kThree},
      {"to_bad_mask", false, kThree, "user:alice:r::allow", "user:alice:rz::allow", 1,
       "ravlen: malformed ACL: \"access permissions\" field contains invalid flag \"z\"\n" +
           std::string(kReplaceFailed),
       kThree},
  };
  for (const ModifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.directory) {
      dir_with(c.name, {0, c.before});
    } else {
      file_with(c.name, {0, c.before});
    }

    const RunResult result = ravlen({"-m", c.from_ace, c.to_ace, "{f}"}, {}, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored(c.name), hex(encode_acl(0, c.after)));
  }
}

TEST_F(EditsTest, AclFlagsReplaceTheFlagsWordAndKeepTheEntries) {
  struct FlagsCase {
    const char* name;
    uint32_t before;
    const char* words;
    int status;
    std::string err;
    uint32_t after;
  };
  const std::vector<FlagsCase> cases = {
      {"replaces_earlier_flag", 0x1, "protected", 0, "", 0x2},
      {"two_words", 0, "auto-inherit,protected", 0, "", 0x3},
      {"all_three", 0, "defaulted,auto-inherit,protected", 0, "", 0x7},
      {"repeated_word", 0, "protected,protected", 0, "", 0x2},
      {"unnamed_bits_go", 0x108, "defaulted", 0, "", 0x4},
      {"none_clears_every_flag", 0x107, "none", 0, "", 0},
      {"listing_words_with_colons", 0, "auto-inherit:,protected:", 0, "", 0x3},
      {"none_beside_a_word", 0x1, "none,protected", 1, "ravlen: none: invalid aclflag\n", 0x1},
      {"empty", 0x1, "", 1, "ravlen: : invalid aclflag\n", 0x1},
      {"trailing_comma", 0x1, "auto-inherit,", 1, "ravlen: : invalid aclflag\n", 0x1},
      {"empty_word_between", 0x1, "auto-inherit,,protected", 1, "ravlen: : invalid aclflag\n", 0x1},
      {"blank_kept", 0x1, "auto-inherit, protected", 1, "ravlen:  protected: invalid aclflag\n", 0x1},
      {"case_matters", 0x1, "Protected", 1, "ravlen: Protected: invalid aclflag\n", 0x1},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, {c.before, kThree});

    const RunResult result = ravlen({"-p", c.words, "{f}"}, {}, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored(c.name), hex_of({c.after, kThree}));
  }
}

TEST_F(EditsTest, AclFlagsGiveSeveralPathsTheSameFlags) {
  const Entries dir_entries = {{0, 0x3, 1, 0x23, 1}, {0, 0xb, 0, 0x1, 1000}};
  file_with("f1", {0x4, kThree});
  file_with("f2", {0, {kBobR}});
  dir_with("d", {0x1, dir_entries});

  const RunResult result = ravlen({"-p", "auto-inherit,protected", "{f1}", "{f2}", "{d}"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stored("f1"), hex_of({0x3, kThree}));
  EXPECT_EQ(stored("f2"), hex_of({0x3, {kBobR}}));
  EXPECT_EQ(stored("d"), hex_of({0x3, dir_entries}));
}

TEST_F(EditsTest, AclFlagsRecursivelyReachEveryObjectButNotThroughLinks) {
  const Entries dir_entries = {{0, 0x3, 1, 0x23, 1}, kEveryoneR};
  dir_with("top", {0x4, dir_entries});
  file_with("top/a", {0, kThree});
  dir_with("top/sub", {0x1, dir_entries});
  file_with("top/sub/b", {0, {kBobR}});
  file_with("outside", {0x4, kThree});
  mount_->make_symlink("../outside", "top/link");

  const RunResult result = ravlen({"-R", "-p", "protected", "{top}"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(stored("top"), hex_of({0x2, dir_entries}));
  EXPECT_EQ(stored("top/a"), hex_of({0x2, kThree}));
  EXPECT_EQ(stored("top/sub"), hex_of({0x2, dir_entries}));
  EXPECT_EQ(stored("top/sub/b"), hex_of({0x2, {kBobR}}));
  EXPECT_EQ(stored("outside"), hex_of({0x4, kThree})) << "a link below the top was followed";
}

struct StripCase {
  const char* name;
  bool directory;
  uint32_t flags_before;
  Entries before;
  std::string err;
  Entries after;  // stored with the flags word 0
};

TEST_F(EditsTest, StripStoresTheTrivialAclForTheGrantedMode) {
  constexpr Ace kOwnerRw{0, 0, 1, 0x3, 1};
  constexpr Ace kGroupR{0, kGroupFlag, 1, 0x1, 2};
  // The trivial ACL for 0644, and the allow entries for mode 0.
  const Entries trivial_0644 = {{0, 0, 1, 0x1e01df, 1}, {0, kGroupFlag, 1, 0x120089, 2}, {0, 0, 1, 0x120089, 3}};
  const Entries trivial_0 = {{0, 0, 1, 0x1e0198, 1}, {0, kGroupFlag, 1, 0x120088, 2}, {0, 0, 1, 0x120088, 3}};
  const std::vector<StripCase> cases = {
      // Named entries count for nothing; the audit entry is reported and
      // skipped; the ACL flags are cleared.
      {"named_and_audit",
       false,
       0x3,
       {kOwnerRw, {0, 0, 0, 0x23, 1000}, {2, 0x10, 1, 0x1, 3}, kGroupR, kEveryoneR},
       "Invalid ACE type: 2\n",
       trivial_0644},
      {"alarm_too",
       false,
       0,
       {kOwnerRw, {3, 0x20, 0, 0x2, 1001}, kGroupR, kEveryoneR},
       "Invalid ACE type: 3\n",
       trivial_0644},
      // 0604: the group is denied what everyone may.
      {"group_denied_read",
       false,
       0,
       {kOwnerRw, {1, kGroupFlag, 1, 0x1, 2}, kEveryoneR},
       "",
       {{0, 0, 1, 0x1, 1},
        {1, kGroupFlag, 1, 0x1, 2},
        {0, 0, 1, 0x1e01df, 1},
        {0, kGroupFlag, 1, 0x120088, 2},
        {0, 0, 1, 0x120089, 3}}},
      {"only_named", false, 0, {kAliceR, {0, kGroupFlag, 0, 0x23, 50}}, "", trivial_0},
      {"already_trivial", false, 0, trivial_0644, "", trivial_0644},
      // 0744 from inheritable entries of a directory; nothing inherits.
      {"directory",
       true,
       0x1,
       {{0, 0x3, 1, 0x23, 1}, {0, 0xb, 1, 0x1, 3}},
       "",
       {{0, 0, 1, 0x1e01ff, 1}, {0, kGroupFlag, 1, 0x120089, 2}, {0, 0, 1, 0x120089, 3}}},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.directory) {
      dir_with(c.name, {c.flags_before, c.before});
    } else {
      file_with(c.name, {c.flags_before, c.before});
    }

    const RunResult result = ravlen({"--strip", "{f}"}, {}, c.name);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored(c.name), hex_of({0, c.after}));
  }
}

// In test mode every edit prints its result after the header and stores
// nothing, even a result that could not be stored.
struct TestModeCase {
  const char* name;
  Entries before;
  std::vector<std::string> args;  // after --test; {f} and {spec}
  int status;
  std::string err;  // {header} is the test-mode header
  std::string out;
};

TEST_F(EditsTest, TestModePrintsTheResultAndStoresNothing) {
  const std::string header = "{header}";
  const std::vector<TestModeCase> cases = {
      {"remove_position", kThree, {"-x", "0", "{f}"}, 0, header, std::string(kAliceRLine) + kEveryoneRLine + "\n"},
      {"remove_text",
       kThree,
       {"-x", "user:alice:r::allow", "{f}"},
       0,
       header,
       std::string(kOwnerRwxLine) + kEveryoneRLine + "\n"},
      {"remove_spec_file", kThree, {"-X", "{spec}", "{f}"}, 0, header, std::string(kOwnerRwxLine) + "\n"},
      {"modify",
       kThree,
       {"-m", "user:alice:r::allow", "user:bob:r::allow", "{f}"},
       0,
       header,
       std::string(kOwnerRwxLine) + kBobRLine + kEveryoneRLine + "\n"},
      // The flags do not show in the text.
      {"acl_flags",
       kThree,
       {"-p", "protected", "{f}"},
       0,
       header,
       std::string(kOwnerRwxLine) + kAliceRLine + kEveryoneRLine + "\n"},
      {"strip",
       kThree,
       {"-b", "{f}"},
       0,
       header,
       "            owner@:rwxpD-aARWcCos:-------:allow\n"
       "            group@:r-----a-R-c--s:-------:allow\n"
       "         everyone@:r-----a-R-c--s:-------:allow\n"
       "\n"},
      // The store would refuse the empty ACL; test mode prints it.
      {"remove_only_entry",
       {kOwnerRwx},
       {"-x", "0", "{f}"},
       0,
       header + "ravlen: {f}: would not be stored: an ACL without entries cannot be stored\n",
       "\n"},
      // A failed action prints no header and no ACL.
      {"failed_action", kThree, {"-x", "3", "{f}"}, 1, "Failed to remove ACE at index 3.\n", ""},
      {"failed_flags", kThree, {"-p", "nothing", "{f}"}, 1, "ravlen: nothing: invalid aclflag\n", ""},
  };
  mount_->make_file("spec", 0644, "user:alice:r::allow\neveryone@:r::allow\n");
  for (const TestModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, {0x1, c.before});
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--test");

    const RunResult result = ravlen(args, {}, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err,
              replace_all(replace_all(c.err, "{header}", test_header(c.name)), "{f}", mount_->path(c.name)));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(stored(c.name), hex_of({0x1, c.before}));
  }
}

// Entry text may carry inheritance flags into any ACL, but a file's ACL
// with them could never be loaded again: the store refuses it and writes
// nothing.
// What a file may not hold of the given entries is left out or cleared, and
// the run says so once, as the last line.
TEST_F(EditsTest, InheritanceFlagsActOnAFileAsTheyDoThere) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // {f} is the file
    std::string err;                // before the note
    std::string out;
    Entries after;
  };
  const std::string add_line = "ace_index: 0, mod_string: owner@:r:fd:allow\n";
  constexpr Ace kOwnerR{0, 0, 1, 0x1, 1};
  const std::vector<Case> cases = {
      {"add_to_file", {"-a", "owner@:r:fd:allow", "{f}"}, add_line, "", {kOwnerR, kOwnerRwx, kAliceR, kEveryoneR}},
      {"set_file", {"-s", "owner@:r:fdi:allow,everyone@:r::allow", "{f}"}, "", "", {kEveryoneR}},
      {"set_only_inherit_only", {"-s", "owner@:r:fdi:allow", "{f}"}, "", "", kThree},
      {"add_to_file_test_mode",
       {"--test", "-a", "owner@:r:fd:allow", "{f}"},
       add_line + "{header}",
       "            owner@:r-------------:-------:allow\n" + std::string(kOwnerRwxLine) + kAliceRLine +
           kEveryoneRLine + "\n",
       kThree},
      {"set_only_inherit_only_test_mode",
       {"--test", "-s", "owner@:r:fdi:allow", "{f}"},
       "{header}",
       std::string(kOwnerRwxLine) + kAliceRLine + kEveryoneRLine + "\n",
       kThree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, {0, kThree});

    const RunResult result = ravlen(c.args, {}, c.name);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, replace_all(c.err, "{header}", test_header(c.name)) + kOneFileNote);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(stored(c.name), hex_of({0, c.after}));
  }

  dir_with("d", {0, kThree});
  const RunResult on_directory = ravlen({"-a", "owner@:r:fd:allow", "{d}"});
  EXPECT_EQ(on_directory.status, 0);
  EXPECT_EQ(on_directory.err, add_line);
  EXPECT_EQ(stored("d"), hex_of({0, {{0, 0x3, 1, 0x1, 1}, kOwnerRwx, kAliceR, kEveryoneR}}));
}

}  // namespace
