// The owner and group of one object, which owner@ and group@ stand for: the
// one record that the reader fills from the object's status and that the
// listing, the JSON export and the effective-access evaluation take.
#pragma once

#include <sys/types.h>

struct ObjectOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};
