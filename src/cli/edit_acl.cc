#include "cli/edit_acl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/spec_file.h"
#include "common/escape.h"
#include "common/messages.h"
#include "text/ace_from_text.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

constexpr char kTempFileTemplate[] = "/tmp/.ravlen-tmp-XXXXXX";
constexpr char kDefaultEditor[] = "vi";

struct FileCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Removes the temporary file by name when the edit ends, however it ends: an
// editor that saved by renaming a new file over it leaves that name too.
class TempFileRemover {
 public:
  explicit TempFileRemover(std::string name) : name_(std::move(name)) {}
  ~TempFileRemover() { unlink(name_.c_str()); }
  TempFileRemover(const TempFileRemover&) = delete;
  TempFileRemover& operator=(const TempFileRemover&) = delete;

 private:
  std::string name_;
};

// Blocks every signal while the editor runs and puts the kept mask back when
// the edit is over. Blocking starts before the fork, so that a signal sent as
// soon as the editor starts cannot slip in before the wait; the editor itself
// runs with the kept mask. The mask comes back only after the temporary file
// is gone, so an interrupt typed in the editor, pending until then, cannot
// end the program with the file left behind.
class SignalBlock {
 public:
  SignalBlock() = default;
  ~SignalBlock() { restore(); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

  void block_all() {
    sigset_t all;
    sigfillset(&all);
    blocked_ = sigprocmask(SIG_BLOCK, &all, &kept_) == 0;
  }
  void restore() {
    if (blocked_) sigprocmask(SIG_SETMASK, &kept_, nullptr);
    blocked_ = false;
  }

 private:
  sigset_t kept_{};
  bool blocked_ = false;
};

// "## Editing NFSv4 ACL for file: PATH\n" (or "directory") with the path
// escaped. However long the path, the line stays one comment: the reader drops
// a comment to the end of its line.
std::string header_text(const char* path, const struct stat* st) {
  const bool is_directory = acl_nfs4_mode_is_directory(st->st_mode) != 0;
  return std::string(is_directory ? "## Editing NFSv4 ACL for directory: " : "## Editing NFSv4 ACL for file: ") +
         escape_control_characters(path) + "\n";
}

// The header and the ACL's text, in the form the reader takes back. The
// editor sees every entry flag the entry parser knows, success and failure
// auditing included, so an edit that leaves a line alone keeps its entry.
bool write_acl_for_editing(FILE* stream, const std::string& file_name, const char* path,
                           const struct stat* st, const nfs4_acl* acl) {
  const std::unique_ptr<char[]> text = _nfs4_acl_to_text_np(acl, nullptr, FORMAT_ALL_FLAGS);
  if (!text) {
    print_error("Failed to convert ACL to text\n");
    return false;
  }
  const bool written = std::fputs(header_text(path, st).c_str(), stream) >= 0 &&
                       std::fprintf(stream, "%s\n", text.get()) >= 0 && std::fflush(stream) == 0;
  if (!written) {
    // A text cut short by a full disk would look like an ACL to the user.
    print_error("Unable to write tempfile \"%s\" for editing.\n", escape_control_characters(file_name).c_str());
  }
  return written;
}

// Runs the editor on the file and waits for it with every signal blocked.
// True when it exited with status 0; false after the messages.
bool run_editor(const char* editor, const std::string& file_name, SignalBlock& signals) {
  signals.block_all();
  const pid_t child = fork();
  if (child < 0) {
    print_error("Failed to fork() editor \"%s\".\n", editor);
    return false;
  }
  if (child == 0) {
    // The editor value is one program name, never split into words.
    std::string program(editor);
    std::string file(file_name);
    char* const argv[] = {program.data(), file.data(), nullptr};
    signals.restore();
    execvp(program.c_str(), argv);
    print_error("Failed to exec() editor \"%s\".\n", editor);
    _exit(1);
  }

  int status = 0;
  const pid_t waited = waitpid(child, &status, 0);
  if (waited < 0) {
    print_error("Failed waitpid()ing for editor \"%s\".\n", editor);
  } else if (WIFSTOPPED(status)) {
    print_error("Editor was stopped by delivery of a signal\n");
  } else if (WIFSIGNALED(status)) {
    print_error("Signalled out of editing\n");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return true;
  }
  print_error("Editor `%s' did not exit cleanly; changes will not be saved.\n", editor);
  return false;
}

// The edited file, opened again by its name since editors may save by
// renaming a new file over the old one; only a regular file of this user's
// is taken (no link, no device or fifo to block on).
FilePtr open_edited_file(const std::string& file_name) {
  const int fd = open(file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  FilePtr stream(fdopen(fd, "r"));
  if (!stream) close(fd);
  return stream;
}

// The edit proper; the caller's signal block outlives the temporary file.
nfs4_acl* edit_in_tempfile(const char* path, const struct stat* st, const nfs4_acl* acl, SignalBlock& signals) {
  std::string file_name(kTempFileTemplate);
  const int fd = mkstemp(file_name.data());
  if (fd < 0) {
    print_error("Unable to make tempfile \"%s\" for editing.\n", escape_control_characters(file_name).c_str());
    return nullptr;
  }
  const TempFileRemover remover(file_name);

  {
    FilePtr stream(fdopen(fd, "w"));
    if (!stream) {
      close(fd);
      print_error("Unable to fdopen tempfile \"%s\" for editing.\n", escape_control_characters(file_name).c_str());
      return nullptr;
    }
    if (!write_acl_for_editing(stream.get(), file_name, path, st, acl)) return nullptr;
  }  // closed, so the editor finds the whole text and inherits no descriptor

  AclPtr edited(nfs4_new_acl(acl_nfs4_mode_is_directory(st->st_mode)));
  if (!edited) {
    print_error("Failed creating new ACL from tempfile %s. Aborting.\n", escape_control_characters(file_name).c_str());
    return nullptr;
  }
  // The text has no words for the ACL-wide flags; they stay as they were.
  edited->acl_flags = acl->acl_flags;

  const char* editor = std::getenv("EDITOR");
  if (!editor) editor = kDefaultEditor;
  if (!run_editor(editor, file_name, signals)) return nullptr;

  const FilePtr edited_file = open_edited_file(file_name);
  if (!edited_file || add_entries_from_stream(edited.get(), edited_file.get(), 0) != 0) {
    print_error("Failed loading ACL from edit tempfile %s. Aborting.\n", escape_control_characters(file_name).c_str());
    return nullptr;
  }
  return edited.release();
}

}  // namespace

nfs4_acl* edit_acl(const char* path, const struct stat* st, const nfs4_acl* acl) {
  SignalBlock signals;
  return edit_in_tempfile(path, st, acl, signals);
}

int add_entries_from_stream(nfs4_acl* acl, FILE* stream, int start) {
  const std::unique_ptr<char[]> text = spec_from_file(stream);
  if (!text) {
    print_error("Failed to spec_from_file\n");
    return -1;
  }
  return acl_nfs4_add_from_text(acl, text.get(), start);
}
