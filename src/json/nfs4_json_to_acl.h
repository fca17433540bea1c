// The JSON import: a document {"acl": [...], "nfs41_flags": {...}} to an ACL.
// A document with validation problems is never applied: every problem is
// printed as one JSON array and the process ends with status 65 (EX_DATAERR);
// internal failures end it with status 71 (EX_OSERR).
#pragma once

#include "acl/nfs4_acl.h"

// A new ACL owned by the caller, or NULL after a message (no "acl" array, or
// an entry whose principal cannot be resolved). Ends the process on a syntax
// error, on validation problems and on internal failures.
nfs4_acl* acl_nfs4_from_json(const char* text, int is_directory);
