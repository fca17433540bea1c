/*
 * Runs a FUSE daemon for the end-to-end tests and gives them a handle on it. Nfs4Mount::start
 * makes a temporary directory with a mount point, a backing directory and a log, forks the daemon
 * and returns once the mount answers; the destructor stops the daemon, detaches the backing and
 * removes the tree. Tests steer the daemon by setting extended attributes on mounted paths and
 * read its counters the same way, while stored ACLs are read and written in the backing directory,
 * past the daemon. Helpers that fail on a running mount report a gtest failure instead of throwing
 * or returning an error.
 */
#include "nfs4_mount.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_program.h"

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kBackingAclName[] = "user.nfs4fs.acl";
constexpr char kBackingSaclName[] = "user.nfs4fs.sacl";

const char* backing_name(StoredAcl which) { return which == StoredAcl::Sacl ? kBackingSaclName : kBackingAclName; }
constexpr char kInjectName[] = "user.nfs4fs.inject";
constexpr char kStrictName[] = "user.nfs4fs.strict";
constexpr char kDefaultAclName[] = "user.nfs4fs.default_acl";
constexpr char kCountersName[] = "user.nfs4fs.counters";
constexpr char kSwapName[] = "user.nfs4fs.swap";
constexpr char kLatencyName[] = "user.nfs4fs.latency_us";
constexpr char kPeakName[] = "user.nfs4fs.in_flight_peak";
constexpr char kBackingFsName[] = "ravlen-nfs4fs-backing";
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kExitLimit = std::chrono::seconds(10);

std::string errno_text() { return std::strerror(errno); }

std::string temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// The daemon needs no nss_wrapper; everything else of the test's environment
// (sanitizer options among it) stays.
std::vector<std::string> daemon_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // LD_PRELOAD is matched with its equals sign, as one variable; NSS_WRAPPER_ is a prefix that
    // drops a whole family.
    if (text.starts_with("LD_PRELOAD=") || text.starts_with("NSS_WRAPPER_")) continue;
    env.emplace_back(text);
  }
  return env;
}

// The pointers lead into the strings themselves, so the strings must outlive them unchanged. The
// closing null marks the end of the list for execve.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The whole value of an attribute, or nullopt with errno.
std::optional<std::vector<uint8_t>> read_attribute(const std::string& path, const char* name) {
  // The attribute can grow between the size query and the read, which then fails with ERANGE; the
  // pair of calls is repeated up to eight times before giving up.
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t length = getxattr(path.c_str(), name, nullptr, 0);
    if (length < 0) return std::nullopt;
    std::vector<uint8_t> value(static_cast<size_t>(length));
    length = getxattr(path.c_str(), name, value.data(), value.size());
    if (length >= 0) {
      // The value may have shrunk since the size query, so the unused tail is cut off.
      value.resize(static_cast<size_t>(length));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// The fifth field of a mountinfo line is the mount point, compared here as text, so dir must be a
// canonical path.
bool is_mount_point(const std::string& dir) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, devices, root, point;
    fields >> id >> parent >> devices >> root >> point;
    if (point == dir) return true;
  }
  return false;
}

// fusermount3 with the given flags; true when it succeeded.
bool run_fusermount(const char* flags, const std::string& dir) {
  RunOptions quiet;
  quiet.timeout_seconds = 30;
  RunResult result = run_program({"/usr/bin/fusermount3", flags, dir}, quiet);
  return result.status == 0;
}

// Returning 0 even when remove fails keeps nftw going, so one entry that cannot be removed does
// not spare the rest.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// Waits for the child to end within limit; true and its wait status then.
bool wait_for_exit(pid_t child, Clock::duration limit, int* wait_status) {
  auto deadline = Clock::now() + limit;
  while (true) {
    pid_t done = waitpid(child, wait_status, WNOHANG);
    if (done == child) return true;
    // An error such as ECHILD means there is no child left to wait for and counts as ended.
    // wait_status then keeps the caller's value.
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Follows the shell's convention: an exit with 3 gives 3, an end by SIGTERM (15) gives 143.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

std::unique_ptr<Nfs4Mount> Nfs4Mount::start(const MountOptions& options, std::string* why) {
  std::unique_ptr<Nfs4Mount> mount(new Nfs4Mount());
  auto fail = [&](std::string reason) -> std::unique_ptr<Nfs4Mount> {
    // The log is read before the caller's return destroys the mount and its directory. The reason
    // is already text by then, so reading the log cannot change the errno it quotes.
    std::string log = mount->read_log();
    if (why != nullptr) *why = reason + (log.empty() ? "" : "\nnfs4fs said:\n" + log);
    return nullptr;  // the destructor stops the daemon and removes the directories
  };

  std::string base = temp_root() + "/ravlen-nfs4fs-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    mount->stopped_ = true;
    return fail("mkdtemp " + base + ": " + errno_text());
  }
  // A TMPDIR that leads through a symlink has to be resolved, or is_mount_point would not find the
  // mount under the path kept here.
  char canonical[PATH_MAX];
  if (realpath(base.c_str(), canonical) == nullptr) return fail("realpath " + base + ": " + errno_text());
  mount->base_dir_ = canonical;
  mount->mount_dir_ = mount->base_dir_ + "/mnt";
  mount->backing_dir_ = mount->base_dir_ + "/backing";
  mount->log_path_ = mount->base_dir_ + "/nfs4fs.log";
  // Other users (uid 65534) must reach the mount.
  if (chmod(mount->base_dir_.c_str(), 0755) != 0 || mkdir(mount->mount_dir_.c_str(), 0755) != 0 ||
      mkdir(mount->backing_dir_.c_str(), 0755) != 0) {
    mount->stopped_ = true;
    return fail("preparing " + mount->base_dir_ + ": " + errno_text());
  }
  // A local ext4 keeps only about 4000 bytes in one attribute; tmpfs holds
  // the 64 KiB that an ACL of another writer may take. Without the right to
  // mount, the backing stays a plain directory with its own limit.
  if (::mount(kBackingFsName, mount->backing_dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0) {
    // Tells the destructor to detach the tmpfs before it removes the tree; a directory that is
    // still a mount point cannot be removed.
    mount->backing_mounted_ = true;
  }

  // With -f a FUSE daemon stays in the foreground, so the forked child remains the process that
  // waitpid and kill address. allow_other admits users other than the one who mounted, and
  // default_permissions has the kernel check modes.
  std::vector<std::string> args = {nfs4fs_binary(), mount->backing_dir_, mount->mount_dir_, "-f", "-o",
                                   "allow_other,default_permissions"};
  if (options.strict) args.push_back("--strict");
  if (!options.default_acls) args.push_back("--no-default-acl");
  if (options.latency_us != 0) args.push_back("--latency-us=" + std::to_string(options.latency_us));
  if (options.client != 0) args.push_back("--client=" + std::to_string(options.client));
  // Arguments and environment are built before the fork: in the child of a process with several
  // threads, allocating memory could block forever on a lock another thread held.
  std::vector<std::string> env = daemon_environment();
  std::vector<char*> arg_pointers = pointers_to(args);
  std::vector<char*> env_pointers = pointers_to(env);
  // This descriptor closes at execve; the copies that dup2 makes as 1 and 2 do not, so the daemon
  // holds the log only as its output.
  int log_fd = open(mount->log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    mount->stopped_ = true;
    return fail("creating " + mount->log_path_ + ": " + errno_text());
  }
  pid_t parent = getpid();
  // The parent-death signal set in the child follows the thread that forks, so the thread calling
  // start has to live as long as the mount.
  pid_t child = fork();
  if (child == 0) {
    // The daemon goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent ended between fork and prctl, the signal would never come; a changed parent
    // pid reveals that.
    if (getppid() != parent) _exit(1);
    // An ignored signal stays ignored across execve, so the default is put back first.
    signal(SIGPIPE, SIG_DFL);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0) _exit(126);
    // execve returns only on failure. The message then lands in the log, and the start loop below
    // reports status 127, or 126 when the redirection above failed.
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    static const char message[] = "cannot execute the nfs4fs binary\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
  }
  close(log_fd);
  if (child < 0) {
    mount->stopped_ = true;
    return fail("fork: " + errno_text());
  }
  // From here on the destructor also stops the daemon, which the timeout below relies on.
  mount->daemon_ = child;

  auto deadline = Clock::now() + kStartLimit;
  while (true) {
    int wait_status = 0;
    // A daemon that ends early is noticed at once, not after the full limit. It is reaped here, so
    // daemon_ must be cleared, or stop could signal a pid that now belongs to another process.
    if (waitpid(child, &wait_status, WNOHANG) == child) {
      mount->daemon_ = -1;
      mount->stopped_ = true;
      return fail("nfs4fs ended before the mount was live (status " + std::to_string(status_of(wait_status)) +
                  ")");
    }
    struct stat mounted {};
    struct stat base_stat {};
    // Two signs are needed: a device number unlike the parent directory's shows that something is
    // mounted, and the control attribute shows that the daemon answers requests.
    if (stat(mount->mount_dir_.c_str(), &mounted) == 0 && stat(mount->base_dir_.c_str(), &base_stat) == 0 &&
        mounted.st_dev != base_stat.st_dev && getxattr(mount->mount_dir_.c_str(), kStrictName, nullptr, 0) >= 0) {
      return mount;
    }
    if (Clock::now() >= deadline) return fail("the mount was not live after 10 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Nfs4Mount::~Nfs4Mount() {
  // The daemon goes first because it works on the backing directory. If the mount point is still
  // mounted after that, the tree is left in place.
  stop();
  unmount_backing();
  if (!base_dir_.empty() && !is_mount_point(mount_dir_)) {
    // Contents go before their directory, symlinks are removed rather than followed, and no other
    // file system is entered.
    nftw(base_dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  }
}

void Nfs4Mount::unmount_backing() {
  if (!backing_mounted_) return;
  // Cleared first, so a second call does nothing.
  backing_mounted_ = false;
  umount2(backing_dir_.c_str(), MNT_DETACH);
}

void Nfs4Mount::unmount() {
  // Without a mount nothing signals the daemon here; stop does so once its first wait runs out.
  if (!is_mount_point(mount_dir_)) return;
  if (run_fusermount("-u", mount_dir_)) return;
  // Busy: detach it now, and let the daemon go.
  if (!run_fusermount("-uz", mount_dir_)) umount2(mount_dir_.c_str(), MNT_DETACH);
  // A detached file system lives on until its last user lets go, so the daemon might not end by
  // itself.
  if (daemon_ > 0) kill(daemon_, SIGTERM);
  forced_ = true;
}

// May be called again: later calls skip the shutdown, return the same status and read the log
// afresh. The log is read last, so it includes what the daemon wrote while ending.
int Nfs4Mount::stop(std::string* log) {
  if (!stopped_) {
    stopped_ = true;
    unmount();
    if (daemon_ > 0) {
      int wait_status = 0;
      // A plain unmount should end the daemon by itself. Otherwise SIGTERM follows after 10 s and
      // SIGKILL after 10 more; the last wait has no limit, as SIGKILL cannot be ignored.
      if (!wait_for_exit(daemon_, kExitLimit, &wait_status)) {
        forced_ = true;
        kill(daemon_, SIGTERM);
        if (!wait_for_exit(daemon_, kExitLimit, &wait_status)) {
          kill(daemon_, SIGKILL);
          waitpid(daemon_, &wait_status, 0);
        }
      }
      // A forced stop reports 0 whatever the wait status, so the 143 of a SIGTERM is not taken for
      // a failure. The daemon's own status shows only after a plain unmount.
      exit_status_ = forced_ ? 0 : status_of(wait_status);
      daemon_ = -1;
    }
    if (is_mount_point(mount_dir_)) umount2(mount_dir_.c_str(), MNT_DETACH);
  }
  if (log != nullptr) *log = read_log();
  return exit_status_;
}

std::string Nfs4Mount::read_log() const {
  // Empty when start failed before the paths were set.
  if (log_path_.empty()) return "";
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty rel names the mount root, which is where the settings for the whole daemon are sent.
std::string Nfs4Mount::path(std::string_view rel) const {
  if (rel.empty()) return mount_dir_;
  return mount_dir_ + "/" + std::string(rel);
}

// The same entry as seen past the daemon: access through this path makes no request to it.
std::string Nfs4Mount::backing_path(std::string_view rel) const {
  if (rel.empty()) return backing_dir_;
  return backing_dir_ + "/" + std::string(rel);
}

void Nfs4Mount::set_control(std::string_view rel, std::string_view name, std::string_view value) {
  std::string target = path(rel);
  std::string attribute(name);
  if (setxattr(target.c_str(), attribute.c_str(), value.data(), value.size(), 0) != 0) {
    ADD_FAILURE() << "nfs4fs control " << attribute << "=" << value << " on " << target << ": " << errno_text();
  }
}

// Sends the operation and the error number as text: Read with EIO (5) becomes "read=5". Grow
// ignores the error argument.
void Nfs4Mount::inject(std::string_view rel, XattrOp op, int error) {
  std::string command;
  switch (op) {
    case XattrOp::SizeQuery:
      command = "size=" + std::to_string(error);
      break;
    case XattrOp::Read:
      command = "read=" + std::to_string(error);
      break;
    case XattrOp::Write:
      command = "write=" + std::to_string(error);
      break;
    case XattrOp::Grow:
      command = "grow";
      break;
    case XattrOp::SaclWrite:
      command = "sacl_write=" + std::to_string(error);
      break;
    case XattrOp::SaclRead:
      command = "sacl_read=" + std::to_string(error);
      break;
  }
  set_control(rel, kInjectName, command);
}

void Nfs4Mount::clear_injections(std::string_view rel) { set_control(rel, kInjectName, "clear"); }

void Nfs4Mount::set_strict(bool strict) { set_control("", kStrictName, strict ? "1" : "0"); }

void Nfs4Mount::set_default_acls(bool on) { set_control("", kDefaultAclName, on ? "1" : "0"); }

// For EIO after two names the command is "list=5@2".
void Nfs4Mount::fail_listing(std::string_view rel, int error, unsigned after_names) {
  set_control(rel, kInjectName, "list=" + std::to_string(error) + "@" + std::to_string(after_names));
}

void Nfs4Mount::arm_swap(std::string_view rel, const Swap& swap) {
  set_control(rel, kSwapName, swap.request + "#" + std::to_string(swap.nth) + " " + swap.dir + " " + swap.target);
}

void Nfs4Mount::disarm_swap(std::string_view rel) { set_control(rel, kSwapName, "clear"); }

bool Nfs4Mount::swapped(std::string_view dir) const {
  struct stat st {};
  // lstat is needed because stat would follow the symlink and report what it points to. Looking in
  // the backing directory keeps the check from making a request to the daemon.
  return lstat(backing_path(dir).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void Nfs4Mount::set_latency_us(unsigned microseconds) {
  set_control("", kLatencyName, std::to_string(microseconds));
}

uint64_t Nfs4Mount::in_flight_peak() {
  std::optional<std::vector<uint8_t>> text = read_attribute(mount_dir_, kPeakName);
  if (!text) {
    ADD_FAILURE() << "reading the nfs4fs in-flight peak: " << errno_text();
    return 0;
  }
  return std::stoull(std::string(text->begin(), text->end()));
}

std::map<std::string, uint64_t> Nfs4Mount::counters() {
  std::map<std::string, uint64_t> counts;
  std::optional<std::vector<uint8_t>> text = read_attribute(mount_dir_, kCountersName);
  if (!text) {
    ADD_FAILURE() << "reading the nfs4fs counters: " << errno_text();
    return counts;
  }
  std::istringstream lines(std::string(text->begin(), text->end()));
  std::string line;
  // Each line has the form name=value, so "x=3" sets counts["x"] to 3; a line without an equals
  // sign is skipped.
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    counts[line.substr(0, eq)] = std::stoull(line.substr(eq + 1));
  }
  return counts;
}

void Nfs4Mount::reset_counters() { set_control("", kCountersName, "reset"); }

std::optional<std::vector<uint8_t>> Nfs4Mount::stored_acl(std::string_view rel, StoredAcl which) const {
  std::string target = backing_path(rel);
  std::optional<std::vector<uint8_t>> value = read_attribute(target, backing_name(which));
  // ENODATA means that no ACL is stored, an ordinary answer. Any other error fails the test,
  // though the caller gets nullopt in both cases.
  if (!value && errno != ENODATA) ADD_FAILURE() << "reading the stored ACL of " << target << ": " << errno_text();
  return value;
}

// Parents come before their children. The link targets are relative to d, so d/link leads to d/a.
// The links get no ACL of their own: setxattr follows links, so storing one on d/link would change
// d/a.
void Nfs4Mount::make_walk_tree(std::span<const uint8_t> acl) {
  make_dir("d");
  make_file("d/a");
  make_dir("d/sub");
  make_file("d/sub/b");
  make_symlink("a", "d/link");
  make_symlink("nowhere", "d/dangling");
  for (const char* rel : {"d", "d/a", "d/sub", "d/sub/b"}) set_stored_acl(rel, acl);
}

// "(none)" stands for a missing attribute, while one that is present but empty gives an empty
// string.
std::string Nfs4Mount::stored_hex(std::string_view rel, StoredAcl which) const {
  const auto bytes = stored_acl(rel, which);
  return bytes ? hex(*bytes) : "(none)";
}

// Creates or replaces the value. The bytes are not checked here, so a test can store malformed
// ones.
void Nfs4Mount::set_stored_acl(std::string_view rel, std::span<const uint8_t> bytes, StoredAcl which) {
  std::string target = backing_path(rel);
  if (setxattr(target.c_str(), backing_name(which), bytes.data(), bytes.size(), 0) != 0) {
    ADD_FAILURE() << "storing the ACL of " << target << ": " << errno_text();
  }
}

void Nfs4Mount::remove_stored_acl(std::string_view rel, StoredAcl which) {
  std::string target = backing_path(rel);
  if (removexattr(target.c_str(), backing_name(which)) != 0 && errno != ENODATA) {
    ADD_FAILURE() << "removing the stored ACL of " << target << ": " << errno_text();
  }
}

namespace {
// Creation with an exact mode: the process umask is set aside meanwhile.
class NoUmask {
 public:
  // The umask belongs to the process, so files that other threads create meanwhile are unmasked
  // too.
  NoUmask() : saved_(umask(0)) {}
  ~NoUmask() { umask(saved_); }

 private:
  mode_t saved_;
};
}  // namespace

void Nfs4Mount::make_file(std::string_view rel, mode_t mode, std::string_view contents) {
  std::string target = path(rel);
  NoUmask no_umask;
  // O_EXCL turns an existing name into a failure instead of writing over it. The mode applies to
  // later opens, so a 0444 file can still be filled through this descriptor.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    ADD_FAILURE() << "creating " << target << ": " << errno_text();
    return;
  }
  size_t written = 0;
  // write may take fewer bytes than offered, so the rest is sent again from where it stopped.
  while (written < contents.size()) {
    ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      ADD_FAILURE() << "writing " << target << ": " << errno_text();
      break;
    }
    written += static_cast<size_t>(n);
  }
  close(fd);
}

void Nfs4Mount::make_dir(std::string_view rel, mode_t mode) {
  std::string target = path(rel);
  NoUmask no_umask;
  if (mkdir(target.c_str(), mode) != 0) ADD_FAILURE() << "creating " << target << ": " << errno_text();
}

// The target is stored as given and not looked up, so it may name nothing.
void Nfs4Mount::make_symlink(std::string_view target, std::string_view rel) {
  std::string link = path(rel);
  std::string destination(target);
  if (symlink(destination.c_str(), link.c_str()) != 0) {
    ADD_FAILURE() << "linking " << link << " to " << destination << ": " << errno_text();
  }
}

}  // namespace testsupport
