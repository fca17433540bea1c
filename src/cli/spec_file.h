// Reads an ACL spec (entry texts over any number of lines, '#' comments) from
// an open stream into one text of at most 65536 characters, reading at most
// 16 MiB of the stream.
#pragma once

#include <cstdio>
#include <memory>

inline constexpr int SPEC_MAX_SIZE = 65536;
// Far above any real spec file; it ends a source that never ends (endless
// comments) that the cap on kept characters cannot.
inline constexpr long long SPEC_MAX_BYTES = 16LL * 1024 * 1024;

// The text (NUL-terminated, owned by the caller; empty for an empty stream),
// or NULL: no stream, or no memory (no message), or after a message:
// "ERROR: maximum ACL buffer size exceeded (%d > %d).\n" for more than 65536
// characters without the comments, or for more than 16 MiB read (then with
// the bytes read and 16777216), or "prog: spec file NAME: line N: NUL byte,
// a spec file holds text only" at the first NUL. name is the file's name as
// the user gave it; with NULL the message says "(stdin)" for standard input
// and no name for another stream. The stream stays open.
std::unique_ptr<char[]> spec_from_file(FILE* stream, const char* name = nullptr);
