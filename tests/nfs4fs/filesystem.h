// The emulated NFSv4 server: a passthrough of a backing directory whose
// files and directories carry "system.nfs4_acl_xdr" (or, in a client mode,
// the attributes a Linux NFS client shows), kept on the backing object under
// user attributes. The operation tables are filled by
// passthrough_ops.cc (names and data) and xattr_ops.cc (attributes).
#pragma once

#include <span>
#include <string>

#include "acl_bytes.h"
#include "control_state.h"
#include "inode_table.h"

namespace nfs4fs {

inline constexpr char kAclName[] = "system.nfs4_acl_xdr";
// Where the ACL lives on the backing object, and the prefix of every name
// of the file system's own, hidden from the mount's attribute calls.
inline constexpr char kBackingAclName[] = "user.nfs4fs.acl";
inline constexpr char kBackingSaclName[] = "user.nfs4fs.sacl";
inline constexpr char kOwnPrefix[] = "user.nfs4fs.";

// Which attributes hold the ACL: the server's numeric one, or those of a
// Linux NFS client over NFSv4.0 ("system.nfs4_acl") or NFSv4.1
// ("system.nfs4_dacl" and "system.nfs4_sacl").
enum class ClientMode { kNone, kV40, kV41 };

// One ACL attribute the mount shows, and the backing name that keeps it.
struct AclAttribute {
  const char* name;
  const char* backing;
  AclEncoding encoding;
};

// The mode's ACL attributes; the first one is what new objects get their
// trivial ACL in.
std::span<const AclAttribute> acl_attributes(ClientMode mode);

struct Filesystem {
  Filesystem(int backing_fd, bool strict, bool default_acls, ClientMode client_mode = ClientMode::kNone)
      : inodes(backing_fd), control(strict, default_acls), client(client_mode) {}
  InodeTable inodes;
  ControlState control;
  const ClientMode client;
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
