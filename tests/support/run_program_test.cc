// The program runner that every end-to-end test stands on.
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::run_program;
using testsupport::RunOptions;

RunOptions with_stdin(std::string text) {
  RunOptions options;
  options.stdin_text = std::move(text);
  return options;
}

RunOptions as_uid(uid_t uid) {
  RunOptions options;
  options.uid = uid;
  return options;
}

RunOptions with_env(std::vector<std::string> env, std::vector<std::string> unset = {}) {
  RunOptions options;
  options.env = std::move(env);
  options.unset_env = std::move(unset);
  return options;
}

// Each row is one run, checked for its status and the whole of both outputs, so stray text on
// either stream fails it too. The rows with a uid need the right to change users; without it the
// child ends with 126.
TEST(RunProgramTest, StatusOutputsAndOptions) {
  RunOptions in_root;
  in_root.cwd = "/";
  // One second against a sleep of 30, so the runner has to kill the child: 128 + 9 (SIGKILL) =
  // 137.
  RunOptions short_timeout;
  short_timeout.timeout_seconds = 1;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    RunOptions options;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"exit status", {"/bin/sh", "-c", "exit 3"}, {}, 3, "", ""},
      {"signal", {"/bin/sh", "-c", "kill -TERM $$"}, {}, 128 + 15, "", ""},
      {"outputs apart", {"/bin/sh", "-c", "echo out; echo err >&2"}, {}, 0, "out\n", "err\n"},
      {"stdin given", {"/bin/cat"}, with_stdin("line 1\nline 2"), 0, "line 1\nline 2", ""},
      {"no stdin", {"/bin/readlink", "/proc/self/fd/0"}, {}, 0, "/dev/null\n", ""},
      {"test users", {"/usr/bin/id", "-un"}, as_uid(1000), 0, "alice\n", ""},
      {"uid and its gid", {"/bin/sh", "-c", "echo $(id -u) $(id -g) $(id -G)"}, as_uid(65534), 0, "65534 65534 65534\n", ""},
      {"nss variables", {"/bin/sh", "-c", "echo ${NSS_WRAPPER_GROUP##*/} ${LD_PRELOAD##*/}"}, {}, 0,
       "group libnss_wrapper.so\n", ""},
      {"env override and unset", {"/bin/sh", "-c", "echo \"$EDITOR|${UBSAN_OPTIONS-unset}|${HOME-unset}\""},
       with_env({"EDITOR=true", "UBSAN_OPTIONS=x"}, {"HOME"}), 0, "true|x|unset\n", ""},
      {"cwd", {"/bin/pwd"}, in_root, 0, "/\n", ""},
      {"timeout", {"/bin/sleep", "30"}, short_timeout, 128 + 9, "", ""},
      {"missing program", {"/nonexistent/program"}, {}, 127, "", "run_program: execve failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RunResult result = run_program(c.argv, c.options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// One MiB is more than a pipe holds by default, so cat blocks on its output unless the runner
// reads while it still feeds stdin. The zero bytes on stderr also show that output is kept by
// length, not cut at a null.
TEST(RunProgramTest, LargeInputAndOutputDoNotDeadlock) {
  std::string big(1 << 20, 'x');
  // Line breaks at bytes 0, 80, 160 and so on.
  for (size_t i = 0; i < big.size(); i += 80) big[i] = '\n';
  testsupport::RunResult result = run_program({"/bin/sh", "-c", "cat; head -c 100000 /dev/zero >&2"},
                                              with_stdin(big));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, big);
  EXPECT_EQ(result.err, std::string(100000, '\0'));
}

// The child exits without reading, so the write can meet a closed pipe; with SIGPIPE at its
// default that would kill the test process itself.
TEST(RunProgramTest, ChildThatIgnoresItsStdinDoesNotEndTheTest) {
  testsupport::RunResult result = run_program({"/bin/true"}, with_stdin(std::string(1 << 20, 'y')));
  EXPECT_EQ(result.status, 0);
}

}  // namespace
