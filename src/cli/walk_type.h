// The walk types of -L and -P and what they mean for the objects a run acts
// on, in one place so that ravlen and ravlen-get walk by the same rules; and
// the owner of a canonical path.
#pragma once

#include <ftw.h>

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

// The nftw flags: only the logical walk follows symbolic links.
inline int walk_nftw_flags(int walk_type) { return walk_type == WALK_LOGICAL ? 0 : FTW_PHYS; }

// Whether the walk passes over the object that nftw reports as type at level:
// a link (or a directory reported after its contents) below the top, and at
// the top too under the physical walk.
inline bool walk_passes_over(int walk_type, int type, int level) {
  const bool is_link_or_post_order = type == FTW_SL || type == FTW_SLN || type == FTW_DP;
  return is_link_or_post_order && (walk_type == WALK_PHYSICAL || level > 0);
}

struct CanonicalPathDeleter {
  void operator()(char* path) const { std::free(path); }
};
using CanonicalPath = std::unique_ptr<char, CanonicalPathDeleter>;

// realpath(3) with an owner: the canonical absolute path, or null with errno.
inline CanonicalPath canonical_path(const char* path) { return CanonicalPath(realpath(path, nullptr)); }
