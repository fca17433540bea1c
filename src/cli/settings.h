// The process-wide choices of one run: written while the command line is
// scanned, read by the per-path runner and the tree walk's callback (which
// gets no user data). Nothing writes them during a walk, so the workers of
// -J read them without a lock.
#pragma once

#include <cstdint>
#include <memory>

#include "walk/walk_type.h"

inline constexpr int ACTION_NONE = 0;
inline constexpr int ACTION_MODIFY = 1;
inline constexpr int ACTION_SET = 2;
inline constexpr int ACTION_REMOVE = 3;
inline constexpr int ACTION_ADD = 4;
inline constexpr int ACTION_EDIT = 5;
inline constexpr int ACTION_STRIP = 6;
inline constexpr int ACTION_ACLFLAGS = 7;
inline constexpr int ACTION_JSON = 8;
inline constexpr int ACTION_RESTORE = 9;  // --restore: the dump names the objects
inline constexpr int ACTION_PROPAGATE = 10;  // --propagate: below a directory, from its ACL

struct Settings {
  int action = ACTION_NONE;
  bool started_as_editor = false;
  int32_t ace_index = -1;  // -1: no position
  // The argument strings themselves, or the spec file's text held below.
  const char* mod_string = nullptr;
  const char* from_ace = nullptr;
  const char* to_ace = nullptr;
  bool test_mode = false;
  bool recursive = false;
  int walk_type = WALK_DEFAULT;
  bool progress = false;  // --progress: a progress meter for -R walks
  unsigned jobs = 1;  // workers of a tree walk (-J); 1 is the serial walk
  // Owns the spec file's text once mod_string points into it; it lives until
  // the process ends.
  std::unique_ptr<char[]> spec_text;
};

extern Settings settings;
