// The program at its limits, end to end on the emulated mount: acl_spec texts
// of 65536 characters and one more, ACLs of 128 entries and one more, a
// tree 200 levels deep, paths at PATH_MAX, and the longest user name the
// printer can show. The biggest runs report their peak resident memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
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

constexpr size_t kSpecLimit = 65536;
constexpr size_t kMaxEntries = 128;
constexpr size_t kPathMax = 4096;  // with the terminator
constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr Ace kAliceR{0, 0, 0, 0x1, 1000};
constexpr Ace kEveryoneR{0, 0, 1, 0x1, 3};
const Entries kThree = {kOwnerRwx, kAliceR, kEveryoneR};
constexpr char kOwnerRwxLine[] = "            owner@:rwx-----------:-------:allow\n";

constexpr char kTimeProgram[] = "/usr/bin/time";

// Reports the peak resident memory of a run and holds it to a generous
// bound; the sanitizers' bookkeeping makes their builds larger.
void report_peak_memory(const std::string& what, long kib) {
  std::cout << "peak resident memory of ravlen (" << what << "): " << kib << " KiB\n";
  ::testing::Test::RecordProperty("peak_rss_kib_" + what, std::to_string(kib));
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(kib, 256 * 1024) << what;
#else
  EXPECT_LT(kib, 64 * 1024) << what;
#endif
}

// Named users without a name in the user database: "user:3000" and on.
std::string numbered_users_text(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "user:" + std::to_string(3000 + i) + ":r::allow,";
  return text;
}

Entries numbered_users(size_t count) {
  Entries entries;
  for (size_t i = 0; i < count; ++i) entries.push_back({0, 0, 0, 0x1, static_cast<uint32_t>(3000 + i)});
  return entries;
}

// The name of the test user with this uid, from the test's passwd file.
std::string user_name_of(unsigned uid) {
  std::ifstream passwd(testsupport::test_data_dir() + "/passwd");
  for (std::string line; std::getline(passwd, line);) {
    const size_t name_end = line.find(':');
    const size_t uid_start = line.find(':', name_end + 1) + 1;
    if (line.substr(uid_start, line.find(':', uid_start) - uid_start) == std::to_string(uid))
      return line.substr(0, name_end);
  }
  return "";
}

class LimitsTest : public testsupport::Nfs4MountTest {
 protected:
  // "{f}" in an argument stands for the path of file_rel, "{spec}" for the
  // spec file's.
  RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}, const std::string& file_rel = "f") {
    for (std::string& arg : args) arg = expand(arg, file_rel);
    return testsupport::run_ravlen(std::move(args), options);
  }

  std::string expand(std::string arg, const std::string& file_rel = "f") const {
    return replace_all(replace_all(arg, "{f}", mount_->path(file_rel)), "{spec}", mount_->path("spec"));
  }

  void file_with(const std::string& rel, const Entries& entries, uint32_t flags = 0) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, encode_acl(flags, entries));
  }

  std::string stored(const std::string& rel) const { return mount_->stored_hex(rel); }

  std::string test_header(const std::string& path) const {
    return "## Test mode only - the resulting ACL for \"" + path + "\": \n";
  }

  // ravlen run under time(1), whose report goes to a file of its own so that
  // the run's output stays as it is; the peak is reported as `what`.
  RunResult measured_ravlen(const std::string& what, std::vector<std::string> args, RunOptions options = {},
                            const std::string& file_rel = "f") {
    if (access(kTimeProgram, X_OK) != 0) {
      std::cout << "no " << kTimeProgram << ": the memory of " << what << " is not measured\n";
      return ravlen(args, options, file_rel);
    }
    for (std::string& arg : args) arg = expand(arg, file_rel);
    const std::string report = mount_->backing_dir() + "/../peak-memory";
    args.insert(args.begin(), {kTimeProgram, "-f", "%M", "-o", report, testsupport::ravlen_binary()});
    const RunResult result = testsupport::run_program(args, options);
    // A run that fails gets a line about its status before the number.
    std::ifstream in(report);
    std::string last_line;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) last_line = line;
    report_peak_memory(what, std::atol(last_line.c_str()));
    return result;
  }
};

// An acl_spec text whose characters count exactly `counted` against the limit:
// `entries`, then newlines; comment lines before them count for nothing.
std::string spec_of_size(const std::string& entries, size_t counted, size_t comment_lines = 0) {
  std::string text;
  for (size_t i = 0; i < comment_lines; ++i) text += "# comment line " + std::to_string(i) + ", not counted\n";
  return text + entries + std::string(counted - entries.size(), '\n');
}

struct SpecLimitCase {
  const char* name;
  bool from_stdin;
  std::vector<std::string> args;  // {spec} or "-" for the text
  std::string text;
  int status;
  std::string err;  // {header} is the test-mode header of f, {spec} the file's path
  std::string out;
  Entries after;
};

TEST_F(LimitsTest, SpecTextUpToTheSizeLimitIsReadAndOneMoreIsRefused) {
  const std::string owner_r = "owner@:r::allow,";  // 16 characters, 4096 of them fill the limit
  std::string full_of_entries;
  std::string owner_r_lines;
  for (size_t i = 0; i < kSpecLimit / owner_r.size(); ++i) {
    full_of_entries += owner_r;
    owner_r_lines += "            owner@:r-------------:-------:allow\n";
  }
  ASSERT_EQ(full_of_entries.size(), kSpecLimit);
  const std::string alice = "user:alice:r::allow";
  const std::string too_long = "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n";
  // Lines of 1000 blanks arrive in pieces; the count goes on across them.
  std::string long_lines;
  while (long_lines.size() + 1001 <= kSpecLimit) long_lines += std::string(1000, ' ') + "\n";
  const std::vector<SpecLimitCase> cases = {
      {"set_4096_entries_test_mode",
       false,
       {"--test", "-S", "{spec}", "{f}"},
       full_of_entries,
       0,
       "{header}ravlen: {f}: would not be stored: an ACL holds at most 128 entries\n",
       owner_r_lines + "\n",
       kThree},
      {"remove_stored_with_comments",
       false,
       {"-X", "{spec}", "{f}"},
       spec_of_size(alice, kSpecLimit, 300),
       0,
       "",
       "",
       {kOwnerRwx, kEveryoneR}},
      {"remove_stored_from_stdin",
       true,
       {"-X", "-", "{f}"},
       spec_of_size(alice, kSpecLimit, 300),
       0,
       "",
       "",
       {kOwnerRwx, kEveryoneR}},
      {"one_more_file",
       false,
       {"--test", "-S", "{spec}", "{f}"},
       full_of_entries + "\n",
       1,
       too_long + "Failed to create ACL from contents of 'spec_file' {spec}.\n",
       "",
       kThree},
      {"one_more_stdin",
       true,
       {"-X", "-", "{f}"},
       spec_of_size(alice, kSpecLimit + 1, 300),
       1,
       too_long + "Failed to create ACL from contents of 'spec_file' (stdin).\n",
       "",
       kThree},
      {"one_more_in_long_lines",
       false,
       {"-X", "{spec}", "{f}"},
       alice + spec_of_size(long_lines, kSpecLimit + 1 - alice.size()),
       1,
       too_long + "Failed to create ACL from contents of 'spec_file' {spec}.\n",
       "",
       kThree},
  };
  for (const SpecLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, kThree);
    RunOptions options;
    if (c.from_stdin) {
      options.stdin_text = c.text;
    } else {
      unlink(mount_->path("spec").c_str());
      mount_->make_file("spec", 0644, c.text);
    }

    const RunResult result = measured_ravlen(c.name, c.args, options, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, replace_all(expand(c.err, c.name), "{header}", test_header(mount_->path(c.name))));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(stored(c.name), hex(encode_acl(0, c.after)));
  }
}

// A NUL byte would end its line early and lose the entries after it; a
// source that never ends (endless comments keep nothing against the 65536
// characters) would be read for ever. Either is refused and nothing stored.
TEST_F(LimitsTest, SpecFileWithANulByteOrWithoutEndIsRefusedAndNothingIsStored) {
  const std::string nul_text("owner@:rwx::allow,\0user:alice:rwx::allow\n", 41);
  const std::string nul_refusal = ": NUL byte, a spec file holds text only\n";
  const std::string failed = "Failed to create ACL from contents of 'spec_file' ";
  const struct {
    const char* name;
    std::vector<std::string> command;  // {ravlen} is the program, {f} and {spec} as for ravlen()
    std::string spec_text;             // the file {spec}
    std::string stdin_text;
    std::string err_line;  // the reader's line, without the program name
    std::string failed_name;
  } cases[] = {
      {"nul_from_a_file", {"{ravlen}", "-S", "{spec}", "{f}"}, nul_text, "", "line 1" + nul_refusal, "{spec}"},
      {"nul_from_a_file_for_an_add", {"{ravlen}", "-A", "{spec}", "{f}"}, "everyone@:r::allow\n" + nul_text, "",
       "line 2" + nul_refusal, "{spec}"},
      {"nul_from_stdin", {"{ravlen}", "-S", "-", "{f}"}, "", nul_text, "spec file (stdin): line 1" + nul_refusal,
       "(stdin)"},
      {"dev_zero", {"{ravlen}", "-S", "/dev/zero", "{f}"}, "", "", "line 1" + nul_refusal, "/dev/zero"},
      {"endless_comments",
       {"/bin/sh", "-c", "yes '# c' | \"$0\" -S - \"$1\"", "{ravlen}", "{f}"},
       "",
       "",
       "ERROR: maximum ACL buffer size exceeded (16777217 > 16777216).\n",
       "(stdin)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, kThree);
    unlink(mount_->path("spec").c_str());
    mount_->make_file("spec", 0644, c.spec_text);
    std::vector<std::string> command;
    for (const std::string& arg : c.command) {
      command.push_back(replace_all(expand(arg, c.name), "{ravlen}", testsupport::ravlen_binary()));
    }
    RunOptions options;
    options.stdin_text = c.stdin_text;
    options.timeout_seconds = 30;

    const RunResult r = testsupport::run_program(command, options);

    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = testsupport::lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // The reader's line, which names the file only when the caller gives it
    // the name (standard input is named all the same).
    EXPECT_TRUE(lines[0].ends_with(c.err_line.substr(0, c.err_line.size() - 1))) << r.err;
    if (c.err_line.ends_with(nul_refusal)) {
      EXPECT_TRUE(lines[0].starts_with("ravlen: spec file")) << r.err;
    }
    EXPECT_EQ(lines[1], failed + expand(c.failed_name) + ".");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(stored(c.name), hex(encode_acl(0, kThree)));
  }
}

TEST_F(LimitsTest, AclOfTheMaximumSizeIsStoredAndReadBack) {
  file_with("f", kThree);

  const RunResult set = measured_ravlen("set_128_entries", {"-s", numbered_users_text(kMaxEntries), "{f}"});

  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.err, "");
  const auto bytes = mount_->stored_acl("f");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 8 + 20 * kMaxEntries);
  EXPECT_EQ(hex(*bytes), hex(encode_acl(0, numbered_users(kMaxEntries))));

  const RunResult read_back = measured_ravlen("print_128_entries", {"--test", "-p", "auto-inherit", "{f}"});

  std::string lines;
  for (size_t i = 0; i < kMaxEntries; ++i)
    lines += "         user:" + std::to_string(3000 + i) + ":r-------------:-------:allow\n";
  EXPECT_EQ(read_back.status, 0);
  EXPECT_EQ(read_back.err, test_header(mount_->path("f")));
  EXPECT_EQ(read_back.out, lines + "\n");
}

TEST_F(LimitsTest, AclBeyondTheMaximumSizeIsNeitherStoredNorLoaded) {
  struct OverCase {
    const char* name;
    Entries before;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string add_one = "user:bob:r::allow";
  const std::string kOverLimit = "ravlen: {f}: an ACL holds at most 128 entries\n";
  const std::vector<OverCase> cases = {
      {"set_129", kThree, {"-s", numbered_users_text(kMaxEntries + 1), "{f}"}, 255, kOverLimit},
      {"add_to_128",
       numbered_users(kMaxEntries),
       {"-a", add_one, "{f}"},
       255,
       "ace_index: 0, mod_string: " + add_one + "\n" + kOverLimit},
      {"add_two_to_127",
       numbered_users(kMaxEntries - 1),
       {"-a", add_one + "," + "user:carol:r::allow", "{f}"},
       255,
       "ace_index: 0, mod_string: " + add_one + ",user:carol:r::allow\n" + kOverLimit},
      // 2588 bytes put there behind the program's back are refused on loading.
      {"stored_129",
       numbered_users(kMaxEntries + 1),
       {"--test", "-p", "protected", "{f}"},
       1,
       "ravlen: {f}: stored ACL cannot be read: an ACL holds at most 128 entries\n"
       "ravlen: acl_nfs4_xattr_load() failed\nFailed to instantiate ACL.\n"},
  };
  for (const OverCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, c.before);

    const RunResult result = ravlen(c.args, {}, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, replace_all(c.err, "{f}", mount_->path(c.name)));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored(c.name), hex(encode_acl(0, c.before)));
  }
}

// The flags word of a stored ACL set to `flags`, the entries left alone.
std::string with_flags(std::vector<uint8_t> bytes, uint32_t flags) {
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(flags >> (8 * (3 - i)));
  return hex(bytes);
}

TEST_F(LimitsTest, RecursionReachesEveryLevelOfADeepTree) {
  constexpr size_t kDepth = 200;
  std::vector<std::string> levels;
  std::string rel = "deep";
  for (size_t level = 0; level < kDepth; ++level) {
    mount_->make_dir(rel);
    levels.push_back(rel);
    rel += "/l";
  }
  mount_->make_file(rel);
  levels.push_back(rel);
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& level : levels) {
    const auto bytes = mount_->stored_acl(level);
    ASSERT_TRUE(bytes) << level;
    before.push_back(*bytes);
  }

  // Each object is visited under its resolved path, and resolving it looks
  // up every level above it again on this mount, which caches no names: the
  // run takes about a minute in the sanitizer build.
  RunOptions patient;
  patient.timeout_seconds = 900;
  const RunResult result = measured_ravlen("walk_200_levels", {"-R", "-p", "protected", mount_->path("deep")}, patient);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(stored(levels[i]), with_flags(before[i], 0x2)) << "level " << i;
  }
}

// A chain of directories under the mount that leaves room for a last name
// of `last_name` characters in a path of PATH_MAX - 1 characters.
std::string dirs_for_path_max(const std::string& mount_dir, size_t last_name) {
  const size_t longest = kPathMax - 1;
  std::string rel;
  size_t length = mount_dir.size();
  while (longest - length > last_name + 1 + 251 + 1) {
    rel += (rel.empty() ? "" : "/") + std::string(250, 'd');
    length += 251;
  }
  rel += (rel.empty() ? "" : "/") + std::string(longest - length - 1 - last_name - 1, 'e');
  return rel;
}

// The stored ACL of name in the backing directory behind parent_rel, whose
// whole backing path would be too long for one call.
std::optional<std::vector<uint8_t>> stored_beside(const testsupport::Nfs4Mount& mount, const std::string& parent_rel,
                                                  const std::string& name) {
  const int dir = open((mount.backing_dir() + "/" + parent_rel).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
  std::vector<uint8_t> value(4096);
  const ssize_t length = getxattr(path.c_str(), "user.nfs4fs.acl", value.data(), value.size());
  close(dir);
  if (length < 0) return std::nullopt;
  value.resize(static_cast<size_t>(length));
  return value;
}

TEST_F(LimitsTest, PathsUpToPathMaxResolveAndLongerOnesAreNotIdentified) {
  constexpr size_t kLastName = 150;
  const std::string parent = dirs_for_path_max(mount_->mount_dir(), kLastName);
  for (size_t slash = parent.find('/'); slash != std::string::npos; slash = parent.find('/', slash + 1))
    mount_->make_dir(parent.substr(0, slash));
  mount_->make_dir(parent);
  const std::string deepest(kLastName, 'f');
  const std::string too_deep(kLastName + 1, 'g');
  const std::string parent_path = mount_->path(parent);
  ASSERT_EQ((parent_path + "/" + deepest).size(), kPathMax - 1);
  mount_->make_file(parent + "/" + deepest);
  // One character more cannot be named from the root: made beside it.
  const int dir = open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const int made = openat(dir, too_deep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(made, 0);
  close(made);
  close(dir);

  // Each case that works sets a flag of its own, so that none passes on
  // what an earlier case stored.
  struct PathCase {
    const char* name;
    std::string arg;
    std::string cwd;
    std::string file;  // the file's name beside the others
    const char* word;
    uint32_t flags;
    int status;
    std::string err;
  };
  const std::string not_identified = "File/directory \"{arg}\" could not be identified\n";
  const std::vector<PathCase> cases = {
      {"deepest", parent_path + "/" + deepest, "", deepest, "defaulted", 0x4, 0, ""},
      {"deepest_relative", deepest, parent_path, deepest, "protected", 0x2, 0, ""},
      {"too_long", parent_path + "/" + too_deep, "", too_deep, "defaulted", 0, 1, not_identified},
      // A short name whose resolved path would be too long.
      {"too_long_relative", too_deep, parent_path, too_deep, "defaulted", 0, 1, not_identified},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = stored_beside(*mount_, parent, c.file);
    ASSERT_TRUE(before);
    RunOptions options;
    options.cwd = c.cwd;

    const RunResult result = testsupport::run_program({testsupport::ravlen_binary(), "-p", c.word, c.arg}, options);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, replace_all(c.err, "{arg}", c.arg));
    const auto after = stored_beside(*mount_, parent, c.file);
    ASSERT_TRUE(after);
    EXPECT_EQ(hex(*after), c.status == 0 ? with_flags(*before, c.flags) : hex(*before));
  }

  // In test mode the header names the whole resolved path.
  RunOptions in_parent;
  in_parent.cwd = parent_path;
  const RunResult shown =
      testsupport::run_program({testsupport::ravlen_binary(), "--test", "-p", "defaulted", deepest}, in_parent);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, test_header(parent_path + "/" + deepest));

  // A walk takes the status of the object whose path is too long from
  // beside it, but cannot resolve that path, and stops there.
  const RunResult walk = testsupport::run_program({testsupport::ravlen_binary(), "-R", "--test", "-b", parent_path});
  EXPECT_EQ(walk.status, 1);
  const std::string not_resolved =
      "File name too long: File name too long\nAn error occurred during recursive file tree walk.\n";
  EXPECT_TRUE(walk.err.starts_with(test_header(parent_path))) << walk.err;
  EXPECT_TRUE(walk.err.ends_with(not_resolved)) << walk.err;
}

TEST_F(LimitsTest, LongestUserNameIsAddedAndPrinted) {
  const std::string name386 = user_name_of(1050);
  const std::string name387 = user_name_of(1051);
  ASSERT_EQ(name386.size(), 386u);
  ASSERT_EQ(name387.size(), 387u);
  struct NameCase {
    const char* name;
    bool test_mode;
    std::string entry;
    int status;
    std::string err_after_index;  // after the add action's line; {header}
    std::string out;
    Entries stored;
  };
  const std::vector<NameCase> cases = {
      {"386_printed",
       true,
       "user:" + name386 + ":r::allow",
       0,
       "{header}",
       "user:" + name386 + ":r-------------:-------:allow\n" + kOwnerRwxLine + "\n",
       {kOwnerRwx}},
      {"386_stored", false, "user:" + name386 + ":r::allow", 0, "", "", {{0, 0, 0, 0x1, 1050}, kOwnerRwx}},
      // Thirteen letters make the principal exactly 18 characters wide.
      {"13_printed",
       true,
       "user:longusername1:r::allow",
       0,
       "{header}",
       std::string("user:longusername1:r-------------:-------:allow\n") + kOwnerRwxLine + "\n",
       {kOwnerRwx}},
      // One character more than the name buffer holds: the text cannot be made.
      {"387_printed",
       true,
       "user:" + name387 + ":r::allow",
       1,
       "{header}acl_nfs4_get_who(): truncated who_str\nFailed to convert ACL to text\n",
       "",
       {kOwnerRwx}},
      {"387_stored", false, "user:" + name387 + ":r::allow", 0, "", "", {{0, 0, 0, 0x1, 1051}, kOwnerRwx}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_with(c.name, {kOwnerRwx});
    std::vector<std::string> args = {"-a", c.entry, "{f}"};
    if (c.test_mode) args.insert(args.begin(), "--test");

    const RunResult result = ravlen(args, {}, c.name);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "ace_index: 0, mod_string: " + c.entry + "\n" +
                              replace_all(c.err_after_index, "{header}", test_header(mount_->path(c.name))));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(stored(c.name), hex(encode_acl(0, c.stored)));
  }
}

}  // namespace
