// Reading a file's ACL quietly, for callers that report every failure in a
// line of their own: instead of warnings, the failed step and its errno come
// back with the result.
#pragma once

#include <sys/stat.h>

#include "acl/nfs4_acl.h"

enum class AclReadStep {
  read,    // the attribute could not be read (ENODATA: the file has none)
  stat,    // the file's type could not be found
  decode,  // the bytes are no ACL the decoder accepts
};

struct AclRead {
  AclPtr acl;                              // null after a failure
  AclReadStep failed = AclReadStep::read;  // meaningful without an ACL
  int error = 0;                           // the failed step's errno
  struct stat status {};                   // with an ACL: the object's, from the stat that gave is_directory
};

// The ACL stored at path, symbolic links followed: length query and read,
// asked again while the attribute grows in between; stat for is_directory;
// the decoder, given only sizes it accepts, so that it has no size to
// complain about. Its "Unknown id" line for a bad special principal code is
// the one message that can still appear.
AclRead acl_nfs4_read_path(const char* path);
