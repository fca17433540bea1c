// The emulated NFSv4 server: a passthrough of a backing directory whose
// files and directories carry "system.nfs4_acl_xdr", kept on the backing
// object under a user attribute. The operation tables are filled by
// passthrough_ops.cc (names and data) and xattr_ops.cc (attributes).
#pragma once

#include <string>

#include "control_state.h"
#include "inode_table.h"

namespace nfs4fs {

inline constexpr char kAclName[] = "system.nfs4_acl_xdr";
// Where the ACL lives on the backing object, and the prefix of every name
// of the file system's own, hidden from the mount's attribute calls.
inline constexpr char kBackingAclName[] = "user.nfs4fs.acl";
inline constexpr char kOwnPrefix[] = "user.nfs4fs.";

struct Filesystem {
  Filesystem(int backing_fd, bool strict, bool default_acls)
      : inodes(backing_fd), control(strict, default_acls) {}
  InodeTable inodes;
  ControlState control;
};

Filesystem& filesystem_of(fuse_req_t req);
Inode& inode_of(fuse_req_t req, fuse_ino_t id);

// A path that reaches the object behind an O_PATH descriptor, for the calls
// that have no descriptor form taking one.
std::string proc_path(int fd);

// Gives a newly created object its trivial ACL when default ACLs are on.
void give_default_acl(Filesystem& fs, int fd);

void fill_passthrough_operations(fuse_lowlevel_ops* ops);
void fill_xattr_operations(fuse_lowlevel_ops* ops);

}  // namespace nfs4fs
