// The JSON export: an ACL as the document that the import reads back into an
// equal ACL, written with the import's own names:
//   {"path": ..., "owner": ..., "group": ...,
//    "acl": [{"type", "perms", "flags", "tag", "who" or "id"}, ...], "nfs41_flags": {...}}
// "perms" and "flags" hold single names set to true; "nfs41_flags" is there
// only when an ACL flag is set; "path", "owner" and "group" are for the reader
// and ignored on import.
#pragma once

#include "acl/nfs4_acl.h"
#include "acl/object_owner.h"
#include "json/json_owners.h"

enum class JsonPrincipals {
  names,  // "who" with the name when the import resolves it to the same id, else "id"
  ids,    // always "id"
};

// The document for acl, with "path" as its first member when path is given
// (and "path_hex" after it for a name that is not UTF-8: json/json_path.h),
// then "owner" and "group" when owner is given: the name as a string when
// principals are names and the name leads back to the id, else the id.
// Null with errno: EINVAL for what the document cannot carry (a type or
// whotype above 3, ACE flags or ACL flags without a name), ENOMEM.
JsonPtr acl_nfs4_to_json(const nfs4_acl* acl, const char* path, JsonPrincipals principals,
                         const ObjectOwner* owner = nullptr);
