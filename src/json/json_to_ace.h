// One element of a document's "acl" array to a detached entry. Every problem
// (at most one each for type, perms, flags and principal) is recorded in
// verrors under "acl.<index>.<field>"; an entry comes back only while verrors
// stays empty, so no entry follows the first problem of a document.
#pragma once

#include <jansson.h>

#include "acl/nfs4_acl.h"
#include "json/import_exit.h"

// The entry, or none (a problem recorded, a principal that cannot be set, or
// a problem that could not be recorded), or a request to end the process
// (status 71) when a message cannot be made.
AceImport json_entry_to_ace(json_t* element, int is_directory, int index, json_t* verrors);

// The same as a new entry owned by the caller, or NULL; ends the process where
// json_entry_to_ace asks it to.
nfs4_ace* convert_json_to_ace(json_t* element, int is_directory, int index, json_t* verrors);
