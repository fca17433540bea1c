// Reaching one object through a descriptor held on it, and reading or
// storing its ACL there, so that every call of one load or store goes to the
// inode that was opened, whatever is renamed meanwhile. The descriptor is an
// ordinary open one (the attribute calls take it directly) or an O_PATH one,
// which the kernel refuses attribute calls on: those go to
// /proc/self/fd/N, which names exactly that inode and follows no link. Where
// /proc is not mounted such calls fail with errno ACL_OBJECT_UNREACHABLE;
// no path is ever tried instead. The caller keeps the descriptor.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acl/nfs4_acl.h"

// The errno of an attribute call on an O_PATH descriptor without /proc.
inline constexpr int ACL_OBJECT_UNREACHABLE = ENOMEDIUM;

struct AclObject {
  int fd = -1;
  bool o_path = false;  // attribute calls through /proc/self/fd/N
};

// The object that fd holds, O_PATH or not (asked of the kernel).
AclObject acl_object_of_fd(int fd);

// openat(dirfd, name) with O_PATH: the object itself, never opened for
// reading (a device or FIFO is not touched), following a final link only
// when follow is set. The descriptor (the caller's to close), or -1 with
// errno.
int acl_object_open(int dirfd, const char* name, bool follow);

// The directory that the O_PATH descriptor held holds, opened for listing
// through /proc/self/fd/N: exactly that inode, whatever its name names by
// now, and no lookup of it again. The new descriptor (the caller's), or -1
// with errno: ENOTDIR or ELOOP when what is held is no directory, EACCES,
// ACL_OBJECT_UNREACHABLE without /proc.
int acl_object_open_directory(int held);

// The held object's type, mode, owner and group (and device and inode) as
// the lookup that opened it left them, without asking the file system again:
// an inode's type never changes, and its owner is as fresh as the lookup
// just made (on a network mount, as the client's attribute cache has it).
// 0, or -1 with errno.
int acl_object_status(int fd, struct stat* st);

// getxattr/setxattr of "system.nfs4_acl_xdr" on the object, quietly: the
// system call's result, or -1 with its errno (ACL_OBJECT_UNREACHABLE as
// above).
ssize_t acl_object_getxattr(AclObject object, void* buffer, size_t size);
int acl_object_setxattr(AclObject object, const void* bytes, size_t size, int flags);
// The same for the attribute of the given name.
ssize_t acl_object_getxattr_named(AclObject object, const char* name, void* buffer, size_t size);
int acl_object_setxattr_named(AclObject object, const char* name, const void* bytes, size_t size, int flags);

// The attribute's bytes into *bytes, quietly. One read into room for the
// largest storable ACL; only when that says ERANGE, the length query and a
// read of that length, up to length_queries times while the value keeps
// growing in between. True, or false with errno (ERANGE after the last
// attempt).
bool acl_object_read_bytes(AclObject object, std::vector<uint8_t>* bytes, int length_queries);
// The same for the attribute of the given name.
bool acl_object_read_named(AclObject object, const char* name, std::vector<uint8_t>* bytes, int length_queries);

// The loader on a held object: the ACL as a new record owned by the caller,
// or NULL after the warnings of acl_nfs4_load_path ("Failed to get NFSv4
// ACL" for a failed read other than ENODATA, the decoder's). is_directory 0
// or 1 is the caller's word for the type; -1 makes it fstat the object
// ("%s: stat() failed" with name, or "fstat() failed" when name is NULL).
nfs4_acl* acl_nfs4_load_object(AclObject object, int is_directory, const char* name);

// The store on a held object, as acl_nfs4_store_path: 0, or -1 with errno
// and no message.
int acl_nfs4_store_object(const nfs4_acl* acl, AclObject object);

// The store's refusal alone, for callers that check before they store: true,
// or false with errno (EINVAL for no entries or inheritance flags in a file's
// ACL, E2BIG for more than 128 entries).
bool acl_nfs4_is_storable(const nfs4_acl* acl);
