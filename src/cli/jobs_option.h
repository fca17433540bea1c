// The number of workers of -J N / --jobs=N, shared by ravlen and ravlen-get.
// 1 (the default) is the serial walk. 0 is refused rather than guessed: the
// count that pays is how many requests the file server serves at once, which
// nothing on the client can tell.
#pragma once

inline constexpr unsigned DEFAULT_JOBS = 1;
inline constexpr unsigned MAX_JOBS = 256;

// The count that text spells in decimal digits, from 1 to MAX_JOBS; 0 for
// anything else (NULL, empty, signs, blanks, 0, a larger number).
inline unsigned parse_jobs(const char* text) {
  if (!text || *text == '\0') return 0;
  unsigned value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(*c - '0');
    if (value > MAX_JOBS) return 0;
  }
  return value;
}
