// Entry text to entries: "tag[:qualifier]:access[:flags]:type[:ignored]".
// A run parses its texts once (acl_nfs4_entries_from_text) and applies the
// parsed entries to every object.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"

// A new detached entry owned by the caller, or NULL with errno: EINVAL for a
// malformed text (after the field's message, if it has one), ENODATA for an
// empty or blank text, ENOMEM when memory is exhausted.
nfs4_ace* acl_nfs4_ace_from_text(int is_directory, const char* text);

// Parses one entry for the ACL and inserts it at *position, or at the end when
// position is NULL. 0, or -1 (or the insertion's result) after a message; -1
// with EINVAL and no message for a NULL ACL. A refused entry is released.
int acl_nfs4_insert_from_text(nfs4_acl* acl, const char* text, const uint32_t* position);

// Every entry of an ACL text (entries separated by runs of " ,\t\n\r"),
// parsed once, with names resolved: a new list owned by the caller (an ACL
// record marked as a directory's, so that inheritance flags are kept as
// written; it may hold no entry), or NULL after the failing entry's messages
// ("failed to generate ACL entry", "failed to get entry from text: REASON"),
// errno as acl_nfs4_ace_from_text (EINVAL for NULL text).
nfs4_acl* acl_nfs4_entries_from_text(const char* text);

// Adds every entry of an ACL text (entries separated by runs of " ,\t\n\r")
// from start on. 0, or -1 after messages, also when the ACL holds no entry
// afterwards; a text that does not parse adds nothing.
int acl_nfs4_add_from_text(nfs4_acl* acl, const char* text, int start);
