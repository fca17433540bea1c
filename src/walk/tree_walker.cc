#include "walk/tree_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>

#include <cerrno>
#include <vector>

#include "walk/tree_walk.h"

int walk_tree(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor) {
  TreeWalk walk(fs, visitor, start.walk_type);
  return walk.top(start);
}

void make_room_for_walk_descriptors() {
  // One per level of the deepest path there can be, and a few besides.
  constexpr rlim_t kWanted = PATH_MAX / 2 + 64;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWanted ? kWanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}
