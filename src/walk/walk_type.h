// The walk types of -L and -P, in one place so that ravlen and ravlen-get
// walk by the same rules (walk/tree_walker.h says what each follows), and
// the owner of a canonical path.
#pragma once

#include <cstdlib>
#include <memory>

inline constexpr int WALK_DEFAULT = 0;
inline constexpr int WALK_LOGICAL = 1;
inline constexpr int WALK_PHYSICAL = 2;

// The path as typed under the physical walk, so that a linked top stays a
// link; otherwise its canonical form.
inline const char* walk_target(int walk_type, const char* typed, const char* canonical) {
  return walk_type == WALK_PHYSICAL ? typed : canonical;
}

struct CanonicalPathDeleter {
  void operator()(char* path) const { std::free(path); }
};
using CanonicalPath = std::unique_ptr<char, CanonicalPathDeleter>;

// realpath(3) with an owner: the canonical absolute path, or null with errno.
inline CanonicalPath canonical_path(const char* path) { return CanonicalPath(realpath(path, nullptr)); }
