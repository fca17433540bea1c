// What every request but a forget goes through before it is served: it is
// counted, a swap trigger waiting for it fires, and it waits the mount's
// latency (while it waits, it counts as in flight).
#pragma once

#include "filesystem.h"

namespace nfs4fs {

// A request that names the node itself (getattr, getxattr, opendir, ...).
void begin_request(Filesystem& fs, Request kind, const Inode& node);
// A lookup of name below parent: the object it finds, if any, is the one
// whose trigger counts.
void begin_lookup(Filesystem& fs, const Inode& parent, const char* name);

}  // namespace nfs4fs
