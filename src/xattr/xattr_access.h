// Reading and writing a file's ACL in the extended attribute
// "system.nfs4_acl_xdr". All path forms follow symbolic links. Loads return a
// new ACL owned by the caller or NULL with the failing step's errno; stores
// return 0 or -1 with errno and print nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "acl/nfs4_acl.h"

inline constexpr char NFS4_ACL_XATTR[] = "system.nfs4_acl_xdr";

// getxattr (path given) or fgetxattr (fd) into buffer; with no buffer and size
// 0 only the length. The length read, or -1 with errno ("Failed to get NFSv4
// ACL" warned unless ENODATA); EINVAL for no path and fd -1.
ssize_t acl_nfs4_xattr_get(const char* path, int fd, void* buffer, size_t size);

// Decodes bytes for the file at path (or fd), whose type decides
// is_directory: a new ACL, or NULL after a warning ("%s: stat() failed",
// "fstat() failed", or the decoder's message and then "acl_nfs4_xattr_load()
// failed"). The bytes stay the caller's.
nfs4_acl* acl_nfs4_xattr_load(const char* path, int fd, std::span<const uint8_t> bytes);

// Read and decode: the file's ACL, or NULL, silently for a file without one
// (ENODATA) and for no path or fd -1 (EINVAL), else after the failing step's
// warning ("Failed to allocate memory" with ENOMEM among them). The path is
// opened once (links followed) and every call goes to that descriptor; the
// read is the one of acl_object_read_bytes (xattr/object_acl.h). The
// descriptor form, which takes O_PATH descriptors too, first writes
// "namespace: system.nfs4_acl_xdr\n".
nfs4_acl* acl_nfs4_load_path(const char* path);
nfs4_acl* acl_nfs4_load_fd(int fd);

// Encodes acl and replaces the existing attribute (XATTR_REPLACE; ENODATA on a
// file without one). Refuses, writing nothing, what the loader could never
// read back: no entries (EINVAL), more than 128 entries (E2BIG), inheritance
// flags in a file's ACL (EINVAL). The path is opened once, links followed.
int acl_nfs4_store_path(const nfs4_acl* acl, const char* path);
int acl_nfs4_store_fd(const nfs4_acl* acl, int fd);
