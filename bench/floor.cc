// The least that setting one ACL on every object of a tree can cost: a walk
// that keeps one descriptor per directory level, and per object one read and
// one replacing write of "system.nfs4_acl_xdr" with bytes encoded once, up
// front. Directories are visited before their contents and symbolic links
// below the top are skipped, as the tool's physical walk does. With --read,
// the least that reading every object's ACL can cost: the same walk with the
// read alone (what printing a tree's ACLs needs at least). FLOOR_XATTR names
// another attribute (a Linux NFS client's "system.nfs4_acl", say).
//
//   floor DIR HEXBYTES     prints the number of objects it visited
//   floor --read DIR       the same, reading only
//
// Regular files are opened O_PATH (no open/release round trip on the mount)
// and reached through /proc/self/fd, so each file costs one lookup; the
// attribute calls on an O_PATH descriptor itself are refused by the kernel.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/messages.h"

namespace {

const char* const kAclName = [] {
  const char* name = std::getenv("FLOOR_XATTR");
  return name != nullptr && *name != '\0' ? name : "system.nfs4_acl_xdr";
}();
// Room for the largest ACL in either form (128 entries of 16 bytes and a
// short who, in the client's).
constexpr size_t kLargestAcl = 8 + 40 * 128;

std::optional<std::vector<uint8_t>> bytes_from_hex(std::string_view hex) {
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Reads every object's ACL and, given bytes to store, replaces it.
class TreeSetter {
 public:
  explicit TreeSetter(std::optional<std::vector<uint8_t>> acl) : acl_(std::move(acl)) {}

  void visit_top(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) exit_errno_msg(1, "%s", path);
    visit_directory(fd, path);
  }

  unsigned long visited() const { return visited_; }

 private:
  // Takes over fd.
  void visit_directory(int fd, const char* name) {
    if (fgetxattr(fd, kAclName, buffer_.data(), buffer_.size()) < 0) exit_errno_msg(1, "read %s", name);
    if (acl_ && fsetxattr(fd, kAclName, acl_->data(), acl_->size(), XATTR_REPLACE) != 0) {
      exit_errno_msg(1, "write %s", name);
    }
    ++visited_;
    DIR* dir = fdopendir(fd);
    if (!dir) exit_errno_msg(1, "%s", name);
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      visit_entry(dirfd(dir), entry->d_name, entry_type(dirfd(dir), *entry));
    }
    closedir(dir);
  }

  void visit_entry(int parent, const char* name, unsigned char type) {
    if (type == DT_DIR) {
      const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) exit_errno_msg(1, "%s", name);
      visit_directory(fd, name);
    } else if (type == DT_REG) {
      visit_file(parent, name);
    }
  }

  void visit_file(int parent, const char* name) {
    const int fd = openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) exit_errno_msg(1, "%s", name);
    std::array<char, 32> through_proc{};
    std::snprintf(through_proc.data(), through_proc.size(), "/proc/self/fd/%d", fd);
    if (getxattr(through_proc.data(), kAclName, buffer_.data(), buffer_.size()) < 0) {
      exit_errno_msg(1, "read %s", name);
    }
    if (acl_ && setxattr(through_proc.data(), kAclName, acl_->data(), acl_->size(), XATTR_REPLACE) != 0) {
      exit_errno_msg(1, "write %s", name);
    }
    close(fd);
    ++visited_;
  }

  // The directory entry's type, asking the file system only when it did not
  // say.
  static unsigned char entry_type(int parent, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st {};
    if (fstatat(parent, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISREG(st.st_mode)) return DT_REG;
    return DT_UNKNOWN;
  }

  std::optional<std::vector<uint8_t>> acl_;  // none: read only
  std::array<uint8_t, kLargestAcl> buffer_{};
  unsigned long visited_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) exit_msg(2, "usage: floor DIR HEXBYTES | floor --read DIR");
  const bool read_only = std::string_view(argv[1]) == "--read";
  std::optional<std::vector<uint8_t>> acl;
  if (!read_only) {
    acl = bytes_from_hex(argv[2]);
    if (!acl) exit_msg(2, "not an even run of hexadecimal digits: %s", argv[2]);
  }
  TreeSetter setter(std::move(acl));
  setter.visit_top(argv[read_only ? 2 : 1]);
  std::printf("%lu\n", setter.visited());
  return 0;
}
