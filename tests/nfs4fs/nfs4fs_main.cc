// nfs4fs BACKING_DIR MOUNTPOINT [-f] [-d] [-s] [-o opt,...] [--strict] [--no-default-acl]
//        [--latency-us=N] [--client=40|41]
// Mounts the emulated NFSv4 server over BACKING_DIR at MOUNTPOINT.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem.h"

namespace {

// Enough for 64 concurrent clients and the requests of a test beside them.
constexpr unsigned kServingThreads = 128;

struct Arguments {
  std::string backing_dir;
  bool strict = false;
  bool default_acls = true;
  uint64_t latency_us = 0;
  nfs4fs::ClientMode client = nfs4fs::ClientMode::kNone;
  std::vector<std::string> fuse_args;  // passed on to libfuse, program name first
};

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s BACKING_DIR MOUNTPOINT [-f] [-d] [-s] [-o opt,...] [--strict] [--no-default-acl]"
               " [--latency-us=N] [--client=40|41]\n",
               program);
}

// Takes out what libfuse does not know; false on a bad command line.
bool parse_arguments(int argc, char** argv, Arguments* args) {
  args->fuse_args.push_back(argv[0]);
  // With a latency, every request waiting in a thread of its own is what
  // lets concurrent clients overlap: libfuse's default of 10 threads would
  // queue the rest. Threads are made only when needed and, with the library's
  // default for idle threads, kept. A later -o max_threads wins.
  args->fuse_args.push_back("-omax_threads=" + std::to_string(kServingThreads));
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--strict") {
      args->strict = true;
    } else if (arg == "--no-default-acl") {
      args->default_acls = false;
    } else if (arg.starts_with("--latency-us=")) {
      std::optional<uint64_t> microseconds = nfs4fs::parse_count(arg.substr(std::strlen("--latency-us=")));
      if (!microseconds) return false;
      args->latency_us = *microseconds;
    } else if (arg.starts_with("--client=")) {
      if (arg == "--client=40") {
        args->client = nfs4fs::ClientMode::kV40;
      } else if (arg == "--client=41") {
        args->client = nfs4fs::ClientMode::kV41;
      } else {
        return false;
      }
    } else if (arg == "-o") {
      if (i + 1 >= argc) return false;
      args->fuse_args.push_back(argv[i]);
      args->fuse_args.push_back(argv[++i]);
    } else if (arg.starts_with("-")) {
      args->fuse_args.push_back(argv[i]);
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() != 2) return false;
  args->backing_dir = positional[0];
  args->fuse_args.push_back(positional[1]);
  // The kernel checks mode bits for every caller, and other users may enter.
  args->fuse_args.push_back("-odefault_permissions,fsname=nfs4fs");
  if (geteuid() == 0) args->fuse_args.push_back("-oallow_other");
  return true;
}

struct FuseArgs {
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  ~FuseArgs() { fuse_opt_free_args(&args); }
};

// Every object the kernel remembers holds a descriptor here, so a tree of
// 100 000 objects needs as many: take as many as the system allows.
void raise_descriptor_limit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t system_max = 0;
  std::ifstream("/proc/sys/fs/nr_open") >> system_max;
  if (geteuid() == 0 && system_max > limit.rlim_max) limit.rlim_max = system_max;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int serve(fuse_session* session, const fuse_cmdline_opts& options) {
  if (options.singlethread) return fuse_session_loop(session);
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, static_cast<unsigned int>(options.clone_fd));
  fuse_loop_cfg_set_max_threads(config, options.max_threads);
  // UINT_MAX, the library's "never end idle threads", is its default already
  // and draws a complaint when set.
  if (options.max_idle_threads != UINT_MAX) fuse_loop_cfg_set_idle_threads(config, options.max_idle_threads);
  int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse_arguments(argc, argv, &arguments)) {
    usage(argv[0]);
    return 2;
  }
  // Modes arrive with the caller's umask applied already.
  umask(0);
  // The latency's waits end on time, not up to 50 µs late; the serving
  // threads inherit this.
  prctl(PR_SET_TIMERSLACK, 1UL);
  raise_descriptor_limit();

  int backing_fd = open(arguments.backing_dir.c_str(), O_PATH | O_DIRECTORY);
  if (backing_fd < 0) {
    std::fprintf(stderr, "nfs4fs: %s: %s\n", arguments.backing_dir.c_str(), std::strerror(errno));
    return 1;
  }
  nfs4fs::Filesystem fs(backing_fd, arguments.strict, arguments.default_acls, arguments.client);
  fs.control.set_latency_us(arguments.latency_us);

  FuseArgs args;
  for (const std::string& arg : arguments.fuse_args) fuse_opt_add_arg(&args.args, arg.c_str());
  fuse_cmdline_opts options{};
  if (fuse_parse_cmdline(&args.args, &options) != 0 || options.mountpoint == nullptr) {
    usage(argv[0]);
    std::free(options.mountpoint);
    return 2;
  }
  std::unique_ptr<char, decltype(&std::free)> mountpoint(options.mountpoint, &std::free);

  fuse_lowlevel_ops operations{};
  nfs4fs::fill_passthrough_operations(&operations);
  nfs4fs::fill_xattr_operations(&operations);

  fuse_session* session = fuse_session_new(&args.args, &operations, sizeof operations, &fs);
  if (session == nullptr) return 1;
  int result = 1;
  if (fuse_set_signal_handlers(session) == 0) {
    if (fuse_session_mount(session, mountpoint.get()) == 0) {
      fuse_daemonize(options.foreground);
      result = serve(session, options) == 0 ? 0 : 1;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return result;
}
