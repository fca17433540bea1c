// A live emulated NFSv4 mount for a test: nfs4fs started in the foreground on
// fresh temporary backing and mount directories (the backing a tmpfs, when
// the test may mount one, so that it holds 64 KiB attribute values), driven
// through its control attributes, and always unmounted and cleaned up when
// the object goes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Which step of reading or writing "system.nfs4_acl_xdr" fails: the length
// query, the data read, the data read after a good length query with ERANGE
// (the attribute grew), or the write; in client mode 41, the write or both
// reads of "system.nfs4_sacl" alone.
enum class XattrOp { SizeQuery, Read, Grow, Write, SaclWrite, SaclRead };

struct MountOptions {
  bool strict = false;        // refuse malformed encodings with EINVAL
  bool default_acls = true;   // new objects get the trivial ACL for their mode
  unsigned latency_us = 0;    // every request waits this long, as on a network mount
  // 0: the server's "system.nfs4_acl_xdr"; 40: a Linux NFS client's
  // "system.nfs4_acl"; 41: its "system.nfs4_dacl" and "system.nfs4_sacl".
  unsigned client = 0;
};

// Which stored value: the ACL (in client mode 41 the dacl), or the sacl.
enum class StoredAcl { Main, Sacl };

// A directory of the tree replaced by a symbolic link at the nth request of
// one kind ("lookup", "getattr", "getxattr", "setxattr", "opendir",
// "readdir", ...: the counters' names) on the object that carries it.
struct Swap {
  std::string request;
  unsigned nth = 1;
  std::string dir;     // relative to the mount's root
  std::string target;  // the link's contents, e.g. another path of the mount
};

class Nfs4Mount {
 public:
  // Starts nfs4fs and waits (about 10 s at most) until the mount answers.
  // nullptr with *why set (including the daemon's stderr) when FUSE cannot
  // be used.
  static std::unique_ptr<Nfs4Mount> start(const MountOptions& options, std::string* why);
  // Unmounts (lazily if busy), reaps the daemon and removes the directories.
  ~Nfs4Mount();
  Nfs4Mount(const Nfs4Mount&) = delete;
  Nfs4Mount& operator=(const Nfs4Mount&) = delete;

  const std::string& mount_dir() const { return mount_dir_; }  // absolute, canonical
  const std::string& backing_dir() const { return backing_dir_; }
  // mount_dir() + "/" + rel; "" gives mount_dir() itself.
  std::string path(std::string_view rel) const;

  // Failures persist until cleared; error is an errno, ignored for Grow.
  void inject(std::string_view rel, XattrOp op, int error = 0);
  void clear_injections(std::string_view rel);
  void set_strict(bool strict);
  void set_default_acls(bool on);
  // The listing of the directory rel hands out after_names names (besides
  // "." and ".."), then fails with error; it ends normally when there are
  // no more. Cleared with the other injections.
  void fail_listing(std::string_view rel, int error, unsigned after_names = 1);
  // Arms the swap on the object rel (one per object, replacing the one it
  // had); it fires once. swapped() tells whether it did: dir is a link then
  // and what it held is at dir + ".aside".
  void arm_swap(std::string_view rel, const Swap& swap);
  void disarm_swap(std::string_view rel);
  bool swapped(std::string_view dir) const;
  // The wait of every request in microseconds, from now on.
  void set_latency_us(unsigned microseconds);
  // The most requests that waited out the latency at once since the start
  // or the last reset_counters().
  uint64_t in_flight_peak();

  // Requests served since start or the last reset, by kind ("getattr",
  // "lookup", "readdir", "getxattr", ...); control requests are not counted.
  std::map<std::string, uint64_t> counters();
  void reset_counters();

  // The stored attribute on the backing object, bypassing the mount
  // (nullopt when absent). Symbolic links in the backing are followed.
  std::optional<std::vector<uint8_t>> stored_acl(std::string_view rel, StoredAcl which = StoredAcl::Main) const;
  // The stored attribute as hex(), or "(none)" when absent: for comparing
  // what a run left on disk.
  std::string stored_hex(std::string_view rel, StoredAcl which = StoredAcl::Main) const;
  void set_stored_acl(std::string_view rel, std::span<const uint8_t> bytes, StoredAcl which = StoredAcl::Main);
  void remove_stored_acl(std::string_view rel, StoredAcl which = StoredAcl::Main);

  // Creation through the mount, so that the default ACL applies. The mode
  // is exact (the umask is not applied).
  void make_file(std::string_view rel, mode_t mode = 0644, std::string_view contents = "");
  void make_dir(std::string_view rel, mode_t mode = 0755);
  void make_symlink(std::string_view target, std::string_view rel);
  // The tree the walk tests share: d with the file d/a, the directory d/sub
  // with the file d/sub/b, the link d/link to a and the dangling link
  // d/dangling; the four objects hold acl.
  void make_walk_tree(std::span<const uint8_t> acl);

  // Unmounts and reaps now; the daemon's exit status (0 when it ended
  // cleanly) and its stderr in *log. Called by the destructor if not before.
  int stop(std::string* log = nullptr);

 private:
  Nfs4Mount() = default;
  std::string backing_path(std::string_view rel) const;
  void set_control(std::string_view rel, std::string_view name, std::string_view value);
  std::string read_log() const;
  void unmount();
  void unmount_backing();

  std::string base_dir_;
  std::string mount_dir_;
  std::string backing_dir_;
  std::string log_path_;
  pid_t daemon_ = -1;
  bool stopped_ = false;
  bool forced_ = false;  // had to detach or signal the daemon
  bool backing_mounted_ = false;  // backing_dir_ is a tmpfs of its own
  int exit_status_ = 0;
};

// A gtest fixture with a live mount_ in every test. Without a usable FUSE it
// skips the test (GTEST_SKIP) with the reason, except when the environment
// has CI=true, where it fails. TearDown unmounts and fails the test when the
// daemon did not end cleanly (a crash or a sanitizer report).
class Nfs4MountTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual MountOptions mount_options() const { return {}; }
  std::unique_ptr<Nfs4Mount> mount_;
};

// An encoder of the attribute's bytes written for the tests, independent of
// the tool's codec: each entry is {type, flags, special, access_mask, who}.
std::vector<uint8_t> encode_acl(uint32_t acl_flags, const std::vector<std::array<uint32_t, 5>>& entries);

// Lower-case hexadecimal, a space between 32-bit words ("00000000 00000001").
std::string hex(std::span<const uint8_t> bytes);

}  // namespace testsupport
