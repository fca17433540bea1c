// Reads an ACL spec (entry texts over any number of lines, '#' comments) from
// an open stream into one text of at most 65536 characters.
#pragma once

#include <cstdio>
#include <memory>

inline constexpr int SPEC_MAX_SIZE = 65536;

// The text (NUL-terminated, owned by the caller; empty for an empty stream),
// or NULL: no stream, no memory, or more than 65536 characters after
// "ERROR: maximum ACL buffer size exceeded (%d > %d).\n". The stream stays open.
std::unique_ptr<char[]> spec_from_file(FILE* stream);
