// The dump that --restore reads, in either of ravlen-get's formats: JSON
// Lines as "ravlen-get -R --json" writes them, one document per line naming
// its object in "path" (or "path_hex": json/json_path.h), or the text listing
// of "ravlen-get -R" ("# file:" headers, entry lines). The whole dump is read
// and checked here before anything is written; this unit writes nothing but
// its messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"

// One object of the dump and the ACL (ACL flags included) it is to get.
struct DumpObject {
  int line = 0;      // 1-based, blank lines counted
  std::string path;  // as the dump names it: relative, or absolute
  AclPtr acl;        // built as for a directory: the caller sets is_directory from the object
};

// A line that cannot be restored; line 0 is the dump as a whole.
struct DumpProblem {
  int line = 0;
  std::string message;
};

struct Dump {
  std::vector<DumpObject> objects;    // in dump order; all or none (none when problems)
  std::vector<DumpProblem> skipped;   // objects whose ACL no object can store (none when problems)
  std::vector<DumpObject> unstorable; // those objects themselves, in the order of skipped
  std::vector<DumpProblem> problems;  // in line order
  int status = 0;                     // with problems: 71 (EX_OSERR) when the import failed
                                      // internally on any line, else 65 (EX_DATAERR)
};

// Reads the stream to its end; the first line that is not blank tells the
// format: a listing when it starts with "#", else JSON Lines. In JSON, lines
// of blanks only are skipped; every other line must be a JSON object whose
// path (non-empty, without a ".." component) the JSON import takes. In a
// listing, each object starts with "# file: PATH" (header escapes undone)
// and ends at an empty line; any line that is not a listing's (test mode's
// "# current:", an entry before any "# file:", an entry the text parser
// refuses, unknown ACL flags) is a problem. A dump without any object is a
// problem too. Each problem is warned as "NAME:LINE: MESSAGE" (or "NAME:
// MESSAGE" for the whole dump) when found, after whatever the parsers
// printed about that line; paths in messages are escaped. An object whose
// ACL has no entry or more than 128 is skipped (kept in unstorable with its
// ACL), and, when warn_skipped, warned as "NAME:LINE: PATH: REASON" before
// the reader returns when the dump has no problem: a restore will not store
// it, while a comparison still compares it.
Dump read_dump(FILE* stream, const char* name, bool warn_skipped = true);
