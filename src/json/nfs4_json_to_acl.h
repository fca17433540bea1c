// The JSON import: a document {"acl": [...], "nfs41_flags": {...}} to an ACL.
// A document with validation problems is never applied: every problem is
// printed as one JSON array and the process ends with status 65 (EX_DATAERR);
// internal failures end it with status 71 (EX_OSERR).
#pragma once

#include <jansson.h>

#include <optional>

#include "acl/nfs4_acl.h"
#include "json/import_exit.h"

// A new ACL owned by the caller, or NULL after a message (no "acl" array, or
// an entry whose principal cannot be resolved). Ends the process on a syntax
// error, on validation problems and on internal failures.
nfs4_acl* acl_nfs4_from_json(const char* text, int is_directory);

// The same for a parsed document, which stays the caller's.
nfs4_acl* convert_json_to_acl(json_t* document, int is_directory);

// The inner conversions behind the two above: they never end the process but
// hand back the request to (a syntax error, validation problems: status 65
// with the rendered problems; internal failures: status 71).
AclImport json_text_to_acl(const char* text, int is_directory);
AclImport json_document_to_acl(json_t* document, int is_directory);

// Sets acl_flags from the document's "nfs41_flags" ({"AUTOINHERIT",
// "PROTECTED", "DEFAULTED": boolean}, absent meaning none); a problem is
// recorded under "acl.nfs41_flags" and leaves acl_flags 0. Nothing, or the
// request to end the process when the problem cannot be recorded.
std::optional<ImportExit> get_aclflags_from_json(json_t* document, nfs4_acl* acl, json_t* verrors);
