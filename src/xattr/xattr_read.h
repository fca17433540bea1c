// Reading a file's ACL quietly, for callers that report every failure in a
// line of their own: instead of warnings, the failed step and its errno come
// back with the result.
#pragma once

#include "acl/nfs4_acl.h"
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
};

// The ACL stored on a held object (xattr/object_acl.h): one read, and the
// length query and read again only while the value is larger than any ACL,
// asked again while it grows in between; is_directory from the caller (0 or
// 1), or -1 to fstat the object; the decoder, given only sizes it accepts
// (acceptable_size_error), so that it has no size to complain about. Its
// "Unknown id" line for a bad special principal code is the one message
// that can still appear.
AclRead acl_nfs4_read_object(AclObject object, int is_directory);

// The same for a path, opened once with links followed.
AclRead acl_nfs4_read_path(const char* path);

// The one rule for the sizes the quiet reader hands to the decoder: 0, or
// the errno the value is refused with.
int acceptable_size_error(size_t size);
