// Edits of a loaded ACL's entries in place. None prints a message of its own
// (the entry parser reports bad text); each returns 0 or -1.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"

// Removes and releases the entry at position; -1 with E2BIG at or beyond naces.
int acl_nfs4_remove_ace_at(nfs4_acl* acl, uint32_t position);

// Removes every entry equal to any entry written in text (duplicates
// included); 0 also when nothing matched, -1 for an empty ACL or bad text,
// the ACL then unchanged.
int acl_nfs4_remove_matching(nfs4_acl* acl, const char* text);

// Replaces, at its position, every entry equal to the entry of from_ace by a
// copy of the entry of to_ace; 0 also when nothing matched. -1 when a text
// does not parse or a copy cannot be made (entries replaced before stay
// replaced; the caller then discards the ACL). The texts are only read.
int acl_nfs4_modify_ace(nfs4_acl* acl, const char* from_ace, const char* to_ace);
