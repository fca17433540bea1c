// The dump that --restore reads: JSON Lines as "ravlen-get -R --json" writes
// them, one document per line naming its object in "path". The whole dump is
// read and checked here before anything is written; this unit writes nothing
// but its messages.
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
  std::vector<DumpProblem> problems;  // in line order
  int status = 0;                     // with problems: 71 (EX_OSERR) when the import failed
                                      // internally on any line, else 65 (EX_DATAERR)
};

// Reads the stream to its end. Lines of blanks only are skipped; every other
// line must be a JSON object with a non-empty string "path" without a ".."
// component, which the JSON import takes. A dump without any object is a
// problem too. Each problem is warned as "NAME:LINE: MESSAGE" (or "NAME:
// MESSAGE" for the whole dump) when found, after whatever the import printed
// about that line; paths in messages are escaped.
Dump read_dump(FILE* stream, const char* name);
