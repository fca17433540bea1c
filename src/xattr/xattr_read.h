// Reading a file's ACL quietly, for callers that report every failure in a
// line of their own: instead of warnings, the failed step and its errno come
// back with the result.
#pragma once

#include "acl/nfs4_acl.h"
#include "acl/object_owner.h"
#include "xattr/acl_encoding.h"
#include "xattr/object_acl.h"

enum class AclReadStep {
  read,    // the attribute could not be read (ENODATA: the file has none;
           // ACL_OBJECT_UNREACHABLE: /proc/self/fd is not available)
  stat,    // the file's type could not be found
  decode,  // the bytes are no ACL the decoder accepts
};

struct AclRead {
  AclPtr acl;                              // null after a failure
  AclReadStep failed = AclReadStep::read;  // meaningful without an ACL
  int error = 0;                           // the failed step's errno
  ObjectOwner owner{};                     // from the stat that gives is_directory
  AclEncoding encoding = AclEncoding::xdr; // the attribute it was read from
};

// The ACL stored on a held object (xattr/object_acl.h): one read, and the
// length query and read again only while the value is larger than any ACL,
// asked again while it grows in between; is_directory from the caller (0 or
// 1), or -1 to take the object's status; the owner from that status (or 0
// when none was needed); the reading decoder
// (acl_nfs4_xattr_unpack_listing), which refuses sizes quietly. Its
// "Unknown id" line for a bad special principal code is the one message
// that can still appear.
AclRead acl_nfs4_read_object(AclObject object, int is_directory);

// The same for a path, opened once with links followed.
AclRead acl_nfs4_read_path(const char* path);

