// The attribute calls: the ACL attributes of the mode ("system.nfs4_acl_xdr",
// or a Linux NFS client's) with the kernel's semantics, kept under hidden
// user attributes of the backing object; the control
// attributes a test drives the file system with; the user, trusted and
// security namespaces passed through. No handler ever answers ENOSYS, which
// would make the kernel give up the call for the whole mount.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl_bytes.h"
#include "filesystem.h"
#include "request_gate.h"
#include "xattr/nfs4_wire_acl.h"

namespace nfs4fs {
namespace {

// The control attributes. Get and set calls handle them before the request gate, so using them is
// not counted, not delayed and fires no swap. The inject and swap settings are kept per object,
// under the node's key; the others apply to the whole mount.
constexpr std::string_view kInjectName = "user.nfs4fs.inject";
constexpr std::string_view kStrictName = "user.nfs4fs.strict";
constexpr std::string_view kDefaultAclName = "user.nfs4fs.default_acl";
constexpr std::string_view kCountersName = "user.nfs4fs.counters";
constexpr std::string_view kSwapName = "user.nfs4fs.swap";
constexpr std::string_view kLatencyName = "user.nfs4fs.latency_us";
constexpr std::string_view kPeakName = "user.nfs4fs.in_flight_peak";

bool is_own_name(std::string_view name) { return name.starts_with(kOwnPrefix); }

// The handlers look for the mode's ACL attribute before asking this, because a "system." name
// fails the test and would be answered ENOTSUP.
bool is_passed_through(std::string_view name) {
  return name.starts_with("user.") || name.starts_with("trusted.") || name.starts_with("security.");
}

// On other kinds of object, such as symbolic links and devices, reading or removing an ACL answers
// ENODATA and setting one answers EPERM.
bool holds_acl(const Inode& node) { return S_ISREG(node.type) || S_ISDIR(node.type); }

// The mode's ACL attribute of that name, or nullptr: a name of another
// mode's is as unknown as any other.
const AclAttribute* acl_attribute_named(const Filesystem& fs, std::string_view name) {
  // The table has static storage, so the returned pointer stays valid after the loop.
  for (const AclAttribute& attribute : acl_attributes(fs.client))
    if (name == attribute.name) return &attribute;
  return nullptr;
}

// A server always has a SACL to give, if only an empty one; the client
// modes keep it only once it has been set.
bool has_stored_value(int fd, const char* backing) {
  // Only ENODATA means "not stored". A stored value of zero length counts as present, and so does
  // any other error: get_acl then goes on to the real read, which reports that error instead of
  // hiding it behind an empty SACL.
  return getxattr(proc_path(fd).c_str(), backing, nullptr, 0) >= 0 || errno != ENODATA;
}

// Answers a getxattr with value, honouring the size query and a short buffer.
void reply_value(fuse_req_t req, std::string_view value, size_t size) {
  // For a value of 10 bytes, size 0 is answered with the number 10, size 4 with ERANGE, and size
  // 16 with the 10 bytes.
  if (size == 0) {
    fuse_reply_xattr(req, value.size());
  } else if (size < value.size()) {
    fuse_reply_err(req, ERANGE);
  } else {
    fuse_reply_buf(req, value.data(), value.size());
  }
}

// Reads a backing attribute with the caller's size; the backing file system
// gives the length, ERANGE and ENODATA itself.
void reply_backing_value(fuse_req_t req, int fd, const char* name, size_t size) {
  std::string path = proc_path(fd);
  // A size query needs its own kind of reply, carrying a number; a data reply of no bytes would
  // not tell the caller the length.
  if (size == 0) {
    ssize_t length = getxattr(path.c_str(), name, nullptr, 0);
    if (length < 0) {
      fuse_reply_err(req, errno);
    } else {
      fuse_reply_xattr(req, static_cast<size_t>(length));
    }
    return;
  }
  // The value may be shorter than the caller's buffer, so only the length that getxattr returns is
  // sent on.
  std::vector<char> buffer(size);
  ssize_t length = getxattr(path.c_str(), name, buffer.data(), size);
  if (length < 0) {
    fuse_reply_err(req, errno);
  } else {
    fuse_reply_buf(req, buffer.data(), static_cast<size_t>(length));
  }
}

// The backing object is not consulted: an own name not listed here answers ENODATA even if the
// object holds an attribute of that name.
void get_control(fuse_req_t req, Filesystem& fs, const Inode& node, std::string_view name, size_t size) {
  if (name == kCountersName) {
    reply_value(req, fs.control.counters_text(), size);
  } else if (name == kStrictName) {
    reply_value(req, fs.control.strict() ? "1" : "0", size);
  } else if (name == kDefaultAclName) {
    reply_value(req, fs.control.default_acls() ? "1" : "0", size);
  } else if (name == kInjectName) {
    reply_value(req, fs.control.injection_text(node.key()), size);
  } else if (name == kSwapName) {
    reply_value(req, fs.control.swap_text(node.key()), size);
  } else if (name == kLatencyName) {
    reply_value(req, std::to_string(fs.control.latency_us()), size);
  } else if (name == kPeakName) {
    reply_value(req, std::to_string(fs.control.in_flight_peak()), size);
  } else {
    fuse_reply_err(req, ENODATA);
  }
}

// Returns 0 or an errno value, which op_setxattr hands to the reply. The create and replace flags
// of the call have no effect on control names.
int set_control(Filesystem& fs, const Inode& node, std::string_view name, std::string_view value) {
  bool on = false;
  if (name == kInjectName) return fs.control.apply_injection_command(node.key(), value);
  if (name == kSwapName) return fs.control.apply_swap_command(node.key(), value);
  // Trailing newlines and NULs are dropped before parsing, so "250\n" as written by echo sets 250
  // microseconds.
  if (name == kLatencyName) {
    while (!value.empty() && (value.back() == '\n' || value.back() == '\0')) value.remove_suffix(1);
    std::optional<uint64_t> microseconds = parse_count(value);
    if (!microseconds) return EINVAL;
    fs.control.set_latency_us(*microseconds);
    return 0;
  }
  // The value is parsed before either switch is touched, so a bad one leaves both as they were.
  if (name == kStrictName || name == kDefaultAclName) {
    if (!parse_switch(value, &on)) return EINVAL;
    if (name == kStrictName) {
      fs.control.set_strict(on);
    } else {
      fs.control.set_default_acls(on);
    }
    return 0;
  }
  // One trailing newline is accepted; "reset" followed by two is EINVAL.
  if (name == kCountersName) {
    if (value != "reset" && value != "reset\n") return EINVAL;
    fs.control.reset_counters();
    return 0;
  }
  return EPERM;  // the backing names are not the mount's to change
}

// Injected errors come before any look at the stored value, so they show even on an object that
// has no ACL stored.
void get_acl(fuse_req_t req, Filesystem& fs, const Inode& node, int fd, const AclAttribute& attribute,
             size_t size) {
  if (!holds_acl(node)) {
    fuse_reply_err(req, ENODATA);
    return;
  }
  Injection injected = fs.control.injection(node.key());
  // The size query and the read fail separately. With size_error 0 and read_error EIO, a caller
  // learns the length and then gets EIO when it fetches the value.
  int error = size == 0 ? injected.size_error : injected.read_error;
  // Applies to the size query and the read alike, but only when the general error for that step is
  // 0. In set_acl the SACL's own error takes precedence instead.
  if (error == 0 && attribute.encoding == AclEncoding::kSacl41) error = injected.sacl_read_error;
  // Looks to the caller as if the value grew after its size query: told 80 bytes and coming back
  // with a buffer of 80, it gets ERANGE. The size query itself still succeeds.
  if (error == 0 && size != 0 && injected.grow) error = ERANGE;
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  if (attribute.encoding == AclEncoding::kSacl41 && !has_stored_value(fd, attribute.backing)) {
    // The reply only borrows these bytes, so the vector has to live until reply_value returns.
    const std::vector<uint8_t> empty = trivial_acl_for_mode(0, AclEncoding::kSacl41);
    reply_value(req, std::string_view(reinterpret_cast<const char*>(empty.data()), empty.size()), size);
    return;
  }
  reply_backing_value(req, fd, attribute.backing, size);
}

// What the server refuses to store: in a client mode whatever it could not
// use, always; in the numeric mode a malformed value when strict.
bool refuses_value(const Filesystem& fs, AclEncoding encoding, std::span<const uint8_t> value) {
  // With strict off, a malformed kXdr value passes here and is stored byte for byte.
  if (encoding != AclEncoding::kXdr) return !is_acceptable_client_value(encoding, value);
  return fs.control.strict() && !is_well_formed_acl(value);
}

// Only the owner and root may change an object's ACL, as on a server.
int check_acl_owner(fuse_req_t req, int fd) {
  // The empty path with AT_EMPTY_PATH examines the object behind the descriptor, so a rename in
  // the meantime cannot put another object's owner in its place.
  struct stat st {};
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // The caller's uid has to come from the request, since the process's own uid is that of the file
  // system daemon.
  uid_t caller = fuse_req_ctx(req)->uid;
  return caller == 0 || caller == st.st_uid ? 0 : EPERM;
}

// The order of the checks decides which error wins. A caller who is not the owner gets EPERM, and
// no injected failure is noted; a malformed value meets an injected error before it can be refused
// with EINVAL.
int set_acl(fuse_req_t req, Filesystem& fs, const Inode& node, int fd, const AclAttribute& attribute,
            const char* value, size_t size, int flags) {
  if (!holds_acl(node)) return EPERM;
  if (int error = check_acl_owner(req, fd); error != 0) return error;
  const Injection injected = fs.control.injection(node.key());
  // With sacl_write_error EIO and write_error EACCES, writing the SACL fails with EIO and writing
  // the DACL with EACCES. If sacl_write_error is 0, the SACL falls back to write_error.
  const int error = attribute.encoding == AclEncoding::kSacl41 && injected.sacl_write_error != 0
                        ? injected.sacl_write_error
                        : injected.write_error;
  if (error != 0) {
    fs.control.note_injected_write_failure();
    return error;
  }
  if (refuses_value(fs, attribute.encoding, std::span(reinterpret_cast<const uint8_t*>(value), size))) return EINVAL;
  // The flags pass through, so XATTR_CREATE over a stored ACL fails with EEXIST. The store is
  // noted only after this call succeeds.
  if (setxattr(proc_path(fd).c_str(), attribute.backing, value, size, flags) != 0) return errno;
  fs.control.note_store();
  return 0;
}

// Each path must send exactly one reply, as libfuse requires; the helpers called here send it
// themselves.
void op_getxattr(fuse_req_t req, fuse_ino_t id, const char* name, size_t size) {
  Filesystem& fs = filesystem_of(req);
  const Inode& node = inode_of(req, id);
  std::string_view wanted = name;
  if (is_own_name(wanted)) {
    get_control(req, fs, node, wanted, size);
    return;
  }
  // Runs before the node is opened, so a swap that is due has already changed the tree by then.
  begin_request(fs, Request::Getxattr, node);
  NodeFd fd = fs.inodes.open(node);
  const AclAttribute* acl = acl_attribute_named(fs, wanted);
  if (!fd) {
    fuse_reply_err(req, fd.error());
  } else if (acl) {
    get_acl(req, fs, node, fd.get(), *acl, size);
  } else if (!is_passed_through(wanted)) {
    fuse_reply_err(req, ENOTSUP);
  } else if (S_ISLNK(node.type)) {
    fuse_reply_err(req, ENODATA);
  } else {
    reply_backing_value(req, fd.get(), name, size);
  }
}

void op_setxattr(fuse_req_t req, fuse_ino_t id, const char* name, const char* value, size_t size, int flags) {
  Filesystem& fs = filesystem_of(req);
  const Inode& node = inode_of(req, id);
  std::string_view wanted = name;
  if (is_own_name(wanted)) {
    // The value is not NUL-terminated; its size has to travel with it.
    fuse_reply_err(req, set_control(fs, node, wanted, std::string_view(value, size)));
    return;
  }
  begin_request(fs, Request::Setxattr, node);
  NodeFd fd = fs.inodes.open(node);
  const AclAttribute* acl = acl_attribute_named(fs, wanted);
  int error = 0;
  if (!fd) {
    error = fd.error();
  } else if (acl) {
    error = set_acl(req, fs, node, fd.get(), *acl, value, size, flags);
  } else if (!is_passed_through(wanted)) {
    error = ENOTSUP;
  } else if (S_ISLNK(node.type)) {
    error = EPERM;
  } else if (setxattr(proc_path(fd.get()).c_str(), name, value, size, flags) != 0) {
    error = errno;
  }
  // An error of 0 is how libfuse is told of success.
  fuse_reply_err(req, error);
}

// The mode's ACL attribute kept under that backing name, or nullptr.
const AclAttribute* acl_attribute_kept_as(const Filesystem& fs, std::string_view backing) {
  for (const AclAttribute& attribute : acl_attributes(fs.client))
    if (backing == attribute.backing) return &attribute;
  return nullptr;
}

// The mount's view of the backing names: the ACL attributes under their own
// names (the SACL with the DACL, as a server always has one), the file
// system's names left out, foreign namespaces left out.
std::string visible_names(const Filesystem& fs, std::string_view backing) {
  std::string names;
  bool sacl_shown = false;
  bool dacl_shown = false;
  while (!backing.empty()) {
    size_t end = backing.find('\0');
    std::string_view name = backing.substr(0, end);
    // This test must come before the own-name test, which would otherwise drop a backing name that
    // carries the mount's prefix.
    if (const AclAttribute* acl = acl_attribute_kept_as(fs, name)) {
      names.append(acl->name);
      names.push_back('\0');
      sacl_shown = sacl_shown || acl->encoding == AclEncoding::kSacl41;
      dacl_shown = dacl_shown || acl->encoding == AclEncoding::kDacl41;
    } else if (!is_own_name(name) && is_passed_through(name)) {
      names.append(name);
      names.push_back('\0');
    }
    // Without this break a last name lacking its NUL would loop forever: npos + 1 wraps to 0 and
    // nothing would be removed.
    if (end == std::string_view::npos) break;
    backing.remove_prefix(end + 1);
  }
  // Decided after the loop, because a stored SACL may be listed after the DACL and would then
  // appear twice. The sizeof includes the terminating NUL that every entry in the list needs.
  if (dacl_shown && !sacl_shown) names.append(NFS4_SACL_XATTR, sizeof NFS4_SACL_XATTR);
  return names;
}

void op_listxattr(fuse_req_t req, fuse_ino_t id, size_t size) {
  Filesystem& fs = filesystem_of(req);
  const Inode& node = inode_of(req, id);
  begin_request(fs, Request::Listxattr, node);
  if (S_ISLNK(node.type)) {
    reply_value(req, "", size);
    return;
  }
  NodeFd fd = fs.inodes.open(node);
  if (!fd) {
    fuse_reply_err(req, fd.error());
    return;
  }
  std::string path = proc_path(fd.get());
  std::vector<char> backing;
  // The list can grow between the size query and the read. The read then fails with ERANGE and
  // both steps are repeated; any other error ends the request.
  while (true) {
    ssize_t length = listxattr(path.c_str(), nullptr, 0);
    if (length < 0) {
      fuse_reply_err(req, errno);
      return;
    }
    backing.resize(static_cast<size_t>(length));
    length = listxattr(path.c_str(), backing.data(), backing.size());
    if (length >= 0) {
      backing.resize(static_cast<size_t>(length));
      break;
    }
    if (errno != ERANGE) {
      fuse_reply_err(req, errno);
      return;
    }
  }
  // The caller's size is measured against the translated list, whose length differs from the
  // backing one, so it cannot be given to listxattr directly.
  reply_value(req, visible_names(fs, std::string_view(backing.data(), backing.size())), size);
}

void op_removexattr(fuse_req_t req, fuse_ino_t id, const char* name) {
  Filesystem& fs = filesystem_of(req);
  const Inode& node = inode_of(req, id);
  std::string_view wanted = name;
  // Control settings cannot be removed, only set to another value.
  if (is_own_name(wanted)) {
    fuse_reply_err(req, ENODATA);
    return;
  }
  begin_request(fs, Request::Removexattr, node);
  NodeFd fd = fs.inodes.open(node);
  const AclAttribute* acl = acl_attribute_named(fs, wanted);
  int error = 0;
  if (!fd) {
    error = fd.error();
  } else if (acl) {
    // The owner check's result lands in error, so a refusal is reported as it stands and
    // removexattr is not called. Injected errors play no part in removal.
    if (!holds_acl(node)) {
      error = ENODATA;
    } else if (error = check_acl_owner(req, fd.get());
               error == 0 && removexattr(proc_path(fd.get()).c_str(), acl->backing) != 0) {
      error = errno;
    }
  } else if (!is_passed_through(wanted)) {
    error = ENOTSUP;
  } else if (S_ISLNK(node.type)) {
    error = EPERM;
  } else if (removexattr(proc_path(fd.get()).c_str(), name) != 0) {
    error = errno;
  }
  fuse_reply_err(req, error);
}

}  // namespace

// The spans point at static tables, so callers may keep them. The first entry of each table must
// be the main ACL, not the SACL, because give_default_acl takes the front one.
std::span<const AclAttribute> acl_attributes(ClientMode mode) {
  static constexpr AclAttribute kServer[] = {{kAclName, kBackingAclName, AclEncoding::kXdr}};
  static constexpr AclAttribute kClient40[] = {{NFS4_ACL_XATTR_40, kBackingAclName, AclEncoding::kAcl40}};
  static constexpr AclAttribute kClient41[] = {{NFS4_DACL_XATTR, kBackingAclName, AclEncoding::kDacl41},
                                               {NFS4_SACL_XATTR, kBackingSaclName, AclEncoding::kSacl41}};
  switch (mode) {
    case ClientMode::kV40:
      return kClient40;
    case ClientMode::kV41:
      return kClient41;
    case ClientMode::kNone:
      break;
  }
  return kServer;
}

// Writes straight to the backing attribute rather than through set_acl, so there is no owner
// check, no injected error and no store noted.
void give_default_acl(Filesystem& fs, int fd) {
  if (!fs.control.default_acls()) return;
  struct stat st {};
  if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  const AclAttribute& attribute = acl_attributes(fs.client).front();
  // Only the permission bits count: a regular file's 0100644 becomes 0644, without the type,
  // set-id and sticky bits.
  std::vector<uint8_t> acl = trivial_acl_for_mode(st.st_mode & 0777, attribute.encoding);
  setxattr(proc_path(fd).c_str(), attribute.backing, acl.data(), acl.size(), 0);
}

// Sets these four slots and leaves the rest of the table alone. It has to run before the table is
// given to libfuse, which copies it when the session is created.
void fill_xattr_operations(fuse_lowlevel_ops* ops) {
  ops->getxattr = op_getxattr;
  ops->setxattr = op_setxattr;
  ops->listxattr = op_listxattr;
  ops->removexattr = op_removexattr;
}

}  // namespace nfs4fs
