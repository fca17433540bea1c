// Interactive editing end to end: ravlen -e and morvik with EDITOR set to
// small shell scripts, and one session with a real vi driven through tmux.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/version.h"
#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

const std::string kVersion = RAVLEN_VERSION;

using testsupport::replace_all;
using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunOptions;
using testsupport::RunResult;
using Entries = std::vector<std::array<uint32_t, 5>>;  // {type, flags, special, access_mask, who}

// owner@ rwx allow, alice r allow.
const Entries kOriginal = {{0, 0, 1, 0x23, 1}, {0, 0, 0, 0x1, 1000}};
// What the editing scripts write: owner@ rw allow, bob r allow.
constexpr char kEditedText[] = "owner@:rw::allow\nuser:bob:r::allow\n";
const Entries kEdited = {{0, 0, 1, 0x3, 1}, {0, 0, 0, 0x1, 1001}};
const Entries kOriginalPlusBob = {{0, 0, 1, 0x23, 1}, {0, 0, 0, 0x1, 1000}, {0, 0, 0, 0x1, 1001}};

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The editor's files, the only "/tmp/.ravlen-tmp-*" names an edit may make.
std::set<std::string> temp_files() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".ravlen-tmp-")) names.insert(name);
  }
  return names;
}

// Temporary names are random; messages are compared with them masked.
std::string mask_temp_names(const std::string& text) {
  static const std::regex temp_name(R"(/tmp/\.ravlen-tmp-[A-Za-z0-9]{6})");
  return std::regex_replace(text, temp_name, "/tmp/.ravlen-tmp-XXXXXX");
}

// The shell command that writes kEditedText to its target.
std::string print_edited_text() { return "printf '" + replace_all(kEditedText, "\n", "\\n") + "'"; }

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Polls every 100 ms until done() holds or the time is up.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class EditTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    // Every edit test lists the editor's files in /tmp before and after its
    // run; the lock keeps the cases of this program from running at once.
    lock_fd_ = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock_fd_, 0);
    ASSERT_EQ(flock(lock_fd_, LOCK_EX), 0);
    Nfs4MountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    char dir[] = "/tmp/ravlen-edit-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scripts_ = dir;
    temp_before_ = temp_files();
  }

  void TearDown() override {
    if (!scripts_.empty()) std::filesystem::remove_all(scripts_);
    Nfs4MountTest::TearDown();
    if (lock_fd_ >= 0) close(lock_fd_);
  }

  // An executable /bin/sh script in the test's own directory; as an editor
  // its "$1" is the file to edit. {dir} stands for that directory.
  std::string make_script(const std::string& name, const std::string& body) {
    const std::string file = scripts_ + "/" + name;
    std::ofstream(file) << "#!/bin/sh\n" << replace_all(body, "{dir}", scripts_) << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }

  RunResult run_with_editor(const std::string& editor, std::vector<std::string> argv) {
    RunOptions options;
    options.env = {"EDITOR=" + editor};
    return testsupport::run_program(argv, options);
  }

  RunResult edit(const std::string& editor, const std::string& rel) {
    return run_with_editor(editor, {testsupport::ravlen_binary(), "-e", mount_->path(rel)});
  }

  void make_file_with_acl(const std::string& rel, const std::vector<uint8_t>& acl) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, acl);
  }

  std::string stored_hex(const std::string& rel) { return mount_->stored_hex(rel); }

  // Other test programs may be editing at the same time; their files go
  // when their edits end, a file this run left behind stays.
  void expect_no_temp_file_left() {
    const auto left = [&] {
      std::set<std::string> names;
      for (const std::string& name : temp_files())
        if (!temp_before_.contains(name)) names.insert(name);
      return names;
    };
    // Generous: under load another program's edit may take a while to end.
    wait_until([&] { return left().empty(); }, std::chrono::seconds(60));
    EXPECT_THAT(left(), testing::IsEmpty()) << "an editor's file was left in /tmp";
  }

  std::string scripts_;

 private:
  int lock_fd_ = -1;
  std::set<std::string> temp_before_;
};

std::string closing(const std::string& editor) {
  return "Editor `" + editor + "' did not exit cleanly; changes will not be saved.\n";
}

struct EditorCase {
  std::string name;
  std::string script;  // the editor's body
  std::string editor;  // the EDITOR value; {script} is the script's path
  int status;
  std::string err;     // {editor} is the EDITOR value
  Entries stored;
};

TEST_F(EditTest, EachWayAnEditorEndsDecidesWhatIsStored) {
  const std::string edited = print_edited_text();
  const std::string not_saved = closing("{editor}");
  const std::string load_failed = "Failed loading ACL from edit tempfile /tmp/.ravlen-tmp-XXXXXX. Aborting.\n";
  const std::string exec_failed = "Failed to exec() editor \"{editor}\".\n" + not_saved;
  const std::vector<EditorCase> cases = {
      {"writes_in_place", (edited + " > \"$1\""), "{script}", 0, "", kEdited},
      {"appends", "printf 'user:bob:r::allow\\n' >> \"$1\"", "{script}", 0, "", kOriginalPlusBob},
      // The way sed -i and many editors save: a new file renamed over the old.
      {"renames_new_file_over", (edited + " > \"$1.new\" && mv \"$1.new\" \"$1\""), "{script}", 0, "",
       kEdited},
      {"comment_after_entry", "printf 'owner@:rw::allow # read and write only\\n' > \"$1\"", "{script}", 0, "",
       {{0, 0, 1, 0x3, 1}}},
      {"exits_3", (edited + " > \"$1\"; exit 3"), "{script}", 1, not_saved, kOriginal},
      {"kills_itself", (edited + " > \"$1\"; kill -TERM $$"), "{script}", 1,
       ("Signalled out of editing\n" + not_saved), kOriginal},
      {"empties_file", ": > \"$1\"", "{script}", 1, load_failed, kOriginal},
      // 3855 lines of 17 characters and two more: one character over the limit.
      {"writes_too_much", "yes 'owner@:r::allow' | head -c 65537 > \"$1\"", "{script}", 1,
       "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\nFailed to spec_from_file\n" + load_failed,
       kOriginal},
      // A name that now leads elsewhere, or a file someone else owns, is not
      // taken as the edit.
      {"replaces_file_by_link", "printf 'everyone@:rwx::allow\\n' > {dir}/other && ln -sf {dir}/other \"$1\"",
       "{script}", 1, load_failed, kOriginal},
      {"gives_file_away", (edited + " > \"$1\" && chown 1001 \"$1\""), "{script}", 1, load_failed,
       kOriginal},
      // An interrupt during the edit stays pending until the file is gone,
      // then ends the program: nothing stored, nothing left in /tmp.
      {"interrupts_program", (edited + " > \"$1\"; kill -INT $PPID"), "{script}", 128 + SIGINT, "",
       kOriginal},
      {"missing_program", "", "/nonexistent/editor", 1, exec_failed, kOriginal},
      {"empty_editor", "", "", 1, exec_failed, kOriginal},
      // The value is one program name; it is not split into words.
      {"name_with_argument", (edited + " > \"$1\""), "{script} -n", 1, exec_failed, kOriginal},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rel = c.name + ".txt";
    make_file_with_acl(rel, encode_acl(0, kOriginal));
    const std::string script = make_script(c.name, c.script);
    const std::string editor = replace_all(c.editor, "{script}", script);

    const RunResult result = edit(editor, rel);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(mask_temp_names(result.err), replace_all(c.err, "{editor}", editor));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(stored_hex(rel), hex(encode_acl(0, c.stored)));
    expect_no_temp_file_left();
  }
}

// The file the editor gets: the header naming the path on one comment line,
// then the ACL's text with every entry flag, then an empty line.
struct HeaderCase {
  const char* name;
  const char* rel;
  bool directory;
  const char* header;  // {mount} is the mount directory
};

TEST_F(EditTest, EditorSeesHeaderAndTextOfTheAcl) {
  const std::vector<HeaderCase> cases = {
      {"file", "plain", false, "## Editing NFSv4 ACL for file: {mount}/plain\n"},
      {"directory", "dir", true, "## Editing NFSv4 ACL for directory: {mount}/dir\n"},
      {"control_characters", "a\nb\tc\rd\x01" "e\\f", false,
       "## Editing NFSv4 ACL for file: {mount}/a\\nb\\tc\\rd\\001e\\\\f\n"},
  };
  const std::string editor = make_script("copy", "cp \"$1\" {dir}/seen");
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.directory) {
      mount_->make_dir(c.rel);
    } else {
      mount_->make_file(c.rel);
    }
    mount_->set_stored_acl(c.rel, encode_acl(0, kOriginal));

    const RunResult result = edit(editor, c.rel);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scripts_ + "/seen"), replace_all(c.header, "{mount}", mount_->mount_dir()) +
                                                 "            owner@:rwx-----------:-------:allow\n"
                                                 "        user:alice:r-------------:-------:allow\n"
                                                 "\n");
    EXPECT_EQ(stored_hex(c.rel), hex(encode_acl(0, kOriginal)));
    expect_no_temp_file_left();
  }
}

// What the text cannot show must survive an edit that changes nothing: the
// ACL-wide flags, and the audit flags that the editor's text spells out.
TEST_F(EditTest, UnchangedEditKeepsAuditFlagsAndAclFlags) {
  // auto-inherit, protected and a bit without a name; a user whose name is
  // digits is written by id, or saving would give the entry to uid 2000
  const std::vector<uint8_t> acl = encode_acl(0x103,
                                              {{2, 0x30, 0, 0x1, 1000},
                                               {0, 0x43, 0, 0x23, 50},
                                               {0, 0x80, 1, 0x1, 3},
                                               {3, 0x20, 1, 0x2, 1},
                                               {0, 0, 0, 0x1, 1060}});  // the user named "2000"
  mount_->make_dir("d");
  mount_->set_stored_acl("d", acl);
  const std::string editor = make_script("copy", "cp \"$1\" {dir}/seen");

  const RunResult result = edit(editor, "d");

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(scripts_ + "/seen"), "## Editing NFSv4 ACL for directory: " + mount_->path("d") +
                                               "\n"
                                               "        user:alice:r-------------:----SF-:audit\n"
                                               "       group:staff:rwx-----------:fd-----:allow\n"
                                               "         everyone@:r-------------:------I:allow\n"
                                               "            owner@:-w------------:-----F-:alarm\n"
                                               "         user:1060:r-------------:-------:allow\n"
                                               "\n");
  EXPECT_EQ(stored_hex("d"), hex(acl));
  expect_no_temp_file_left();
}

// A header too long for the spec reader's line pieces must still read back
// as comment only.
TEST_F(EditTest, LongPathHeaderStaysComment) {
  const std::string dir1(200, 'd');
  const std::string dir2 = dir1 + "/" + std::string(200, 'e');
  const std::string rel = dir2 + "/" + std::string(100, 'f');
  mount_->make_dir(dir1);
  mount_->make_dir(dir2);
  make_file_with_acl(rel, encode_acl(0, kOriginal));
  const std::string editor = make_script("copy", "cp \"$1\" {dir}/seen");

  const RunResult result = edit(editor, rel);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stored_hex(rel), hex(encode_acl(0, kOriginal)));
  // One header line, however long, and the ACL's text after it.
  const std::string seen = read_file(scripts_ + "/seen");
  EXPECT_TRUE(seen.starts_with("## Editing NFSv4 ACL for file: " + mount_->path(rel) + "\n")) << seen;
  expect_no_temp_file_left();
}

TEST_F(EditTest, AclThatCannotBeTextFailsBeforeTheEditor) {
  // A stored entry of type 4 decodes but has no type word.
  const std::vector<uint8_t> acl = encode_acl(0, {{4, 0, 1, 0x1, 1}});
  make_file_with_acl("f", acl);
  const std::string editor = make_script("log", "echo ran > {dir}/ran");

  const RunResult result = edit(editor, "f");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Failed to convert ACL to text\n");
  EXPECT_FALSE(std::filesystem::exists(scripts_ + "/ran")) << "the editor was started";
  EXPECT_EQ(stored_hex("f"), hex(acl));
  expect_no_temp_file_left();
}

TEST_F(EditTest, TestModePrintsTheEditInsteadOfStoringIt) {
  make_file_with_acl("f", encode_acl(0, kOriginal));
  // The printed form hides the audit flags the editor's text shows.
  const std::string editor = make_script("write", "printf 'owner@:rw::allow\\nuser:bob:r:SF:audit\\n' > \"$1\"");

  const RunResult result =
      run_with_editor(editor, {testsupport::ravlen_binary(), "-e", "--test", mount_->path("f")});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "## Test mode only - the resulting ACL for \"" + mount_->path("f") + "\": \n");
  EXPECT_EQ(result.out,
            "            owner@:rw------------:-------:allow\n"
            "          user:bob:r-------------:-------:audit\n"
            "\n");
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, kOriginal)));
  expect_no_temp_file_left();
}

TEST_F(EditTest, RecursiveEditRunsTheEditorOncePerObjectInWalkOrder) {
  // One entry per directory, so the walk order does not hang on readdir.
  mount_->make_dir("d");
  mount_->make_dir("d/e");
  mount_->make_file("d/e/f");
  for (const char* rel : {"d", "d/e", "d/e/f"}) mount_->set_stored_acl(rel, encode_acl(0, kOriginal));
  const std::string editor =
      make_script("log_header", "head -n 1 \"$1\" >> {dir}/headers; printf 'user:bob:r::allow\\n' >> \"$1\"");

  const RunResult result = run_with_editor(editor, {testsupport::ravlen_binary(), "-R", "-e", mount_->path("d")});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(scripts_ + "/headers"), "## Editing NFSv4 ACL for directory: " + mount_->path("d") +
                                              "\n"
                                              "## Editing NFSv4 ACL for directory: " +
                                              mount_->path("d/e") +
                                              "\n"
                                              "## Editing NFSv4 ACL for file: " +
                                              mount_->path("d/e/f") + "\n");
  for (const char* rel : {"d", "d/e", "d/e/f"}) {
    EXPECT_EQ(stored_hex(rel), hex(encode_acl(0, kOriginalPlusBob))) << rel;
  }
  expect_no_temp_file_left();
}

// Entries written with inheritance flags stay on a directory; a file gets
// what of them acts on it, and the run says so once.
TEST_F(EditTest, InheritanceFlagsWrittenForAFileActAsTheyDoThere) {
  mount_->make_dir("d");
  mount_->make_file("d/f");
  for (const char* rel : {"d", "d/f"}) mount_->set_stored_acl(rel, encode_acl(0, kOriginal));
  const std::string editor =
      make_script("append", "printf 'group:staff:rx:fd:allow\\nuser:bob:r:fi:allow\\n' >> \"$1\"");

  const RunResult result = run_with_editor(editor, {testsupport::ravlen_binary(), "-R", "-e", mount_->path("d")});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "Note: inheritance flags act only on directories: on 1 file, inherit-only entries were left out and the "
            "others applied without f, d and n.\n");
  Entries directory = kOriginal;
  directory.push_back({0, 0x43, 0, 0x21, 50});
  directory.push_back({0, 0x9, 0, 0x1, 1001});
  EXPECT_EQ(stored_hex("d"), hex(encode_acl(0, directory)));
  Entries file = kOriginal;
  file.push_back({0, 0x40, 0, 0x21, 50});
  EXPECT_EQ(stored_hex("d/f"), hex(encode_acl(0, file)));
  expect_no_temp_file_left();
}

TEST_F(EditTest, MorvikEditsItsArguments) {
  make_file_with_acl("f", encode_acl(0, kOriginal));
  const std::string editor = make_script("write", print_edited_text() + " > \"$1\"");

  const RunResult result = run_with_editor(editor, {testsupport::morvik_binary(), mount_->path("f")});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, kEdited)));
  expect_no_temp_file_left();
}

// One session with the real vi, started as the default editor, typed at
// through tmux: vi saves by its own means, which need not be in place.
TEST_F(EditTest, RealViChangesAPermission) {
  const std::optional<std::string> tmux = find_program("tmux");
  if (!tmux || !find_program("vi")) GTEST_SKIP() << "needs tmux and vi (Debian packages tmux and vim-tiny)";
  make_file_with_acl("f", encode_acl(0, {{0, 0, 1, 0x23, 1}}));
  const std::string session = make_script(
      "session", "'" + testsupport::ravlen_binary() + "' -e '" + mount_->path("f") + "'; echo $? > {dir}/status");
  const std::string socket = scripts_ + "/tmux.socket";
  const auto run_tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {*tmux, "-S", socket, "-f", "/dev/null"});
    RunOptions options;
    options.unset_env = {"EDITOR", "TMUX"};
    options.env = {"HOME=" + scripts_};  // no user vimrc, viminfo kept here
    return testsupport::run_program(args, options);
  };
  struct ServerStop {
    decltype(run_tmux)& run;
    ~ServerStop() { run({"kill-server"}); }
  } stop{run_tmux};

  ASSERT_EQ(run_tmux({"new-session", "-d", "-s", "edit", "-x", "100", "-y", "30", session}).status, 0);
  const auto screen = [&] { return run_tmux({"capture-pane", "-p", "-t", "edit"}).out; };
  ASSERT_TRUE(wait_until([&] { return screen().find("owner@:rwx") != std::string::npos; }))
      << "vi did not show the ACL:\n" << screen();
  ASSERT_EQ(run_tmux({"send-keys", "-t", "edit", ":2s/rwx/rw-/", "Enter", ":wq", "Enter"}).status, 0);
  const std::string status_file = scripts_ + "/status";
  ASSERT_TRUE(wait_until([&] { return read_file(status_file).ends_with("\n"); }))
      << "the edit did not end:\n" << screen();

  EXPECT_EQ(read_file(status_file), "0\n");
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, {{0, 0, 1, 0x3, 1}})));
  expect_no_temp_file_left();
}

TEST(MorvikTest, WithoutArgumentsPrintsTheShortUsage) {
  const RunResult result = testsupport::run_program({testsupport::morvik_binary()});

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "morvik " + kVersion + " -- edit NFSv4 file/directory access control lists\n"
            "Usage: morvik [OPTIONS] file ...\n"
            " .. where OPTIONS is any (or none) of:\n"
            "   -R, --recursive\t recursively apply to all files and directories\n"
            "   -L, --logical\t logical walk, follow symbolic links\n"
            "   -P, --physical\t physical walk, do not follow symbolic links\n"
            "   --test\t \t print resulting ACL, do not save changes\n");
}

}  // namespace
