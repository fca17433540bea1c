// Running the built programs from a test: fork and execv (no shell), with
// the test's users and groups through nss_wrapper, collecting both outputs
// and the status.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct RunResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  int signal = 0;   // the signal that ended it, or 0 when it exited
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string stdin_text;              // written to the child's stdin, then closed; /dev/null when empty
  std::vector<std::string> env;        // extra "NAME=VALUE" entries, override the defaults
  std::vector<std::string> unset_env;  // names removed from the child's environment
  std::optional<uid_t> uid;            // run as this uid (and its primary gid), e.g. 65534
  std::string cwd;                     // working directory; the test's own when empty
  int timeout_seconds = 120;           // then the child is killed (status 128 + SIGKILL)
};

// The child's environment is the test process's plus LD_PRELOAD,
// NSS_WRAPPER_PASSWD and NSS_WRAPPER_GROUP (the build's paths; for a run
// as another user, copies that user can reach, and so is the program when
// it lies in the checkout: see shared_stage.h),
// ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 and
// UBSAN_OPTIONS=halt_on_error=1; then options.env, then options.unset_env.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});
// run_program with the program first: ravlen_binary(), or another binary.
RunResult run_binary(const std::string& binary, std::vector<std::string> args, const RunOptions& options = {});
RunResult run_ravlen(std::vector<std::string> args, const RunOptions& options = {});

// The text with every occurrence of from replaced by to (placeholders in
// expected messages and in command lines).
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The lines of a program's output, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

// Whether one line of text names path itself (not only an object below it)
// and holds reason: a message about that object whatever its wording.
bool has_line_naming(const std::string& text, const std::string& path, const std::string& reason);

std::string ravlen_binary();  // the built ravlen
std::string morvik_binary();  // the morvik link beside it
std::string ravlen_get_binary();  // ravlen-get, beside it too
std::string nfs4fs_binary();
std::string test_data_dir();  // tests/data

}  // namespace testsupport
