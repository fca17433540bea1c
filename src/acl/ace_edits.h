// Edits of a loaded ACL's entries in place, with entries already parsed
// (held in an nfs4_acl used as a list). None prints a message of its own;
// each returns 0 or -1 with errno, or a boolean.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"

// Removes and releases the entry at position; -1 with E2BIG at or beyond naces.
int acl_nfs4_remove_ace_at(nfs4_acl* acl, uint32_t position);

// Removes every entry equal to any entry of targets (duplicates included);
// 0 also when nothing matched, -1 with EINVAL for an empty or NULL ACL or
// no targets, the ACL then unchanged.
int acl_nfs4_remove_matching(nfs4_acl* acl, const nfs4_acl* targets);

// Replaces, at its position, every entry equal to from by a clone of to; 0
// also when nothing matched. -1 with EINVAL for a NULL argument, ENOMEM when
// a clone cannot be made (entries replaced before stay replaced; the caller
// then discards the ACL), EINVAL when a file's ACL would get inheritance
// flags (nothing replaced then).
int acl_nfs4_modify_ace(nfs4_acl* acl, const nfs4_ace* from, const nfs4_ace* to);

// Where the add puts entries given for start: at the end when the ACL is
// empty or start is one past its last position, else at start (which the
// insertion refuses beyond the end).
uint32_t acl_nfs4_add_position(const nfs4_acl* acl, int64_t start);

// true when the entries of added already stand at position, in their order,
// so that adding them there again changes nothing the ACL decides (or, at
// the end of the ACL, when they stand last). false for an empty list.
bool acl_nfs4_entries_stand_at(const nfs4_acl* acl, const nfs4_acl* added, uint32_t position);

// Inserts clones of the entries of added, in order, from position on. 0, or
// -1 with errno (E2BIG for a position beyond the list, after the insertion's
// warning; ENOMEM), *inserted telling how many went in before.
int acl_nfs4_insert_entries(nfs4_acl* acl, const nfs4_acl* added, uint32_t position, uint32_t* inserted);
