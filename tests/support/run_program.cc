/*
 * Starts a program with fork and execve and gathers what it did. run_program prepares the
 * arguments, environment and gid before the fork, since the child may not allocate memory or look
 * up users after it. become_child then wires up the pipes, while exchange in the parent moves data
 * until both outputs end, reaps the child and fills in the result. The text helpers at the end
 * work on such output and keep no state.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>

#include "shared_stage.h"

extern char** environ;

namespace testsupport {
namespace {

// Replaces or adds NAME=VALUE.
void set_variable(std::vector<std::string>* env, std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  for (std::string& existing : *env) {
    // The '=' check keeps a longer name apart: HOME does not match HOMEDIR=/x. The size test comes
    // first so that the index stays in range.
    if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
        existing[name.size()] == '=') {
      existing = entry;
      return;
    }
  }
  env->emplace_back(entry);
}

void unset_variable(std::vector<std::string>* env, std::string_view name) {
  std::erase_if(*env, [name](const std::string& existing) {
    return existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
           existing[name.size()] == '=';
  });
}

// Another user reads the test users from copies it can reach.
std::string user_file(const RunOptions& options, const char* name) {
  const std::string path = std::string(RAVLEN_TEST_DATA_PATH "/") + name;
  return options.uid ? reachable_by_others(path) : path;
}

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  set_variable(&env, "LD_PRELOAD=" NSS_WRAPPER_LIBRARY_PATH);
  set_variable(&env, "NSS_WRAPPER_PASSWD=" + user_file(options, "passwd"));
  set_variable(&env, "NSS_WRAPPER_GROUP=" + user_file(options, "group"));
  set_variable(&env, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1");
  set_variable(&env, "UBSAN_OPTIONS=halt_on_error=1");
  for (const std::string& entry : options.env) set_variable(&env, entry);
  for (const std::string& name : options.unset_env) unset_variable(&env, name);
  return env;
}

// The pointers borrow the strings' own buffers, so the strings must outlive them unchanged; execve
// needs the closing null pointer.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

gid_t primary_gid_of(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_gid;
  return static_cast<gid_t>(uid);
}

// An end of -1 is closed or was never opened, so closing twice is harmless and the destructor
// frees whatever an early return leaves open.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of the new program; the copies made by dup2 do not
    // carry the flag and survive.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

// In the forked child: only async-signal-safe calls until execve.
[[noreturn]] void become_child(char* const* argv, char* const* envp, const RunOptions& options, gid_t gid,
                               Pipe& in, Pipe& out, Pipe& err) {
  // An ignored signal stays ignored across execve, and run_program ignores SIGPIPE, so the default
  // has to be put back.
  signal(SIGPIPE, SIG_DFL);
  int stdin_fd = in.read_end >= 0 ? in.read_end : open("/dev/null", O_RDONLY);
  // _exit, here and below, skips exit handlers and static destructors, which in a forked copy
  // would act on the test's own things, such as the shared stage directory.
  if (stdin_fd < 0 || dup2(stdin_fd, 0) < 0 || dup2(out.write_end, 1) < 0 || dup2(err.write_end, 2) < 0) _exit(126);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
    static const char message[] = "run_program: chdir failed\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(126);
  }
  // Groups first and the uid last: once the uid is given up, the process may no longer change its
  // groups.
  if (options.uid && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(*options.uid) != 0)) _exit(126);
  execve(argv[0], argv, envp);
  static const char message[] = "run_program: execve failed\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(127);
}

// Exit 3 gives 3; death by SIGTERM, signal 15, gives 128 + 15 = 143.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Feeds stdin and drains both outputs until they close; kills the child at
// the deadline.
void exchange(pid_t child, const RunOptions& options, Pipe& in, Pipe& out, Pipe& err, RunResult* result) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool killed = false;
  size_t written = 0;
  // A blocking write of more than the pipe holds would stop the parent from draining the outputs,
  // while the child may be waiting for just that.
  if (in.write_end >= 0) fcntl(in.write_end, F_SETFL, O_NONBLOCK);
  while (out.read_end >= 0 || err.read_end >= 0) {
    std::vector<pollfd> fds;
    if (out.read_end >= 0) fds.push_back({out.read_end, POLLIN, 0});
    if (err.read_end >= 0) fds.push_back({err.read_end, POLLIN, 0});
    if (in.write_end >= 0) fds.push_back({in.write_end, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Until the kill, poll sleeps at most to the deadline; afterwards it wakes each second so that
    // the five-second limit below is noticed.
    int ready = poll(fds.data(), fds.size(), killed ? 1000 : static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    // Something the child left running may hold the outputs open.
    if (killed && Clock::now() >= deadline + std::chrono::seconds(5)) break;
    if (ready <= 0 && !killed && Clock::now() >= deadline) {
      kill(child, SIGKILL);
      killed = true;
      in.close_write();
      continue;
    }
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (fd.fd == in.write_end) {
        ssize_t n = write(in.write_end, options.stdin_text.data() + written, options.stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A full pipe (EAGAIN) is tried again on a later round. Another error, such as EPIPE from
        // a child that is gone, ends the feeding, as does the last byte.
        if ((n < 0 && errno != EAGAIN) || written == options.stdin_text.size()) in.close_write();
        continue;
      }
      char buffer[65536];
      ssize_t n = read(fd.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string& sink = fd.fd == out.read_end ? result->out : result->err;
      // Zero is end of file. Closing sets the end to -1, which drops it from the next poll and,
      // once both are gone, ends the loop.
      if (n <= 0) {
        (fd.fd == out.read_end ? out : err).close_read();
      } else {
        sink.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // A child that has closed its outputs may still be reading stdin; it needs the end of file
  // before the wait.
  in.close_write();
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result->status = status_of(wait_status);
  result->signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty()) return result;
  // A child that stops reading its stdin must not end the test.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args = argv;
  if (options.uid) args[0] = reachable_by_others(args[0]);
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> arg_pointers = pointers_to(args);
  std::vector<char*> env_pointers = pointers_to(env);
  gid_t gid = options.uid ? primary_gid_of(*options.uid) : 0;

  Pipe in, out, err;
  // Without text the stdin pipe stays unopened, which tells become_child to use /dev/null. A
  // failure here or at fork leaves status at -1.
  if (!out.open() || !err.open() || (!options.stdin_text.empty() && !in.open())) {
    result.err = std::string("run_program: pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t child = fork();
  if (child < 0) {
    result.err = std::string("run_program: fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) become_child(arg_pointers.data(), env_pointers.data(), options, gid, in, out, err);
  // The parent must drop the child's ends: while it held a write end itself, reading that output
  // would never reach end of file.
  in.close_read();
  out.close_write();
  err.close_write();
  exchange(child, options, in, out, err, &result);
  return result;
}

std::string ravlen_binary() { return RAVLEN_BINARY_PATH; }
std::string morvik_binary() { return MORVIK_BINARY_PATH; }
std::string ravlen_get_binary() { return RAVLEN_GET_BINARY_PATH; }
std::string nfs4fs_binary() { return NFS4FS_BINARY_PATH; }
std::string test_data_dir() { return RAVLEN_TEST_DATA_PATH; }

RunResult run_binary(const std::string& binary, std::vector<std::string> args, const RunOptions& options) {
  args.insert(args.begin(), binary);
  return run_program(args, options);
}

RunResult run_ravlen(std::vector<std::string> args, const RunOptions& options) {
  return run_binary(ravlen_binary(), std::move(args), options);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again: a to aa turns aba into aabaa.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line_naming(const std::string& text, const std::string& path, const std::string& reason) {
  for (const std::string& line : lines_of(text)) {
    if (line.find(reason) == std::string::npos) continue;
    for (size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + 1)) {
      const size_t end = at + path.size();
      // A slash after the match means an object below: for /m/d, "/m/d/a: denied" does not count
      // and "/m/d: denied" does. A later match in the line may still count.
      if (end == line.size() || line[end] != '/') return true;
    }
  }
  return false;
}

}  // namespace testsupport
