// The trivial ACL for a mode, the entries an object inherits from its parent
// directory's ACL, and the strip action built on both.
#pragma once

#include <sys/types.h>

#include "acl/nfs4_acl.h"

// Appends to child the trivial ACL for mode (and, with a parent, the
// inherited entries between the deny and the allow entries), or with inherit
// set only the inherited entries. true, or false with errno (EINVAL for no
// child, or inherit without parent; ENOMEM or EINVAL from nfs4_new_ace).
bool calculate_inherited_acl(const nfs4_acl* parent, nfs4_acl* child, mode_t mode, bool inherit,
                             int is_directory);

// Appends to child the entries that an object of the given kind inherits from
// parent, each marked ACE4_INHERITED_ACE: a file takes the allow and deny
// entries with f, without inheritance flags; a directory those with d (with n:
// for itself only), and those with f alone as inherit-only, to pass on to
// files. true (also for a NULL or empty parent); false for no child or when an
// entry cannot be created or appended.
bool inherit_parent_aces(const nfs4_acl* parent, nfs4_acl* child, int is_directory);

// A new ACL (acl_flags 0) holding the trivial ACL for the mode that acl grants,
// or NULL with errno after "Failed to calculate_inherited_acl: %s\n". acl is
// neither changed nor released.
nfs4_acl* acl_nfs4_strip(const nfs4_acl* acl);

// Whether acl is already what the strip action would store for it: allow and
// deny entries only, no ACL flags, and the very entries of the trivial ACL
// for the mode it grants. Prints nothing; false when that ACL cannot be
// built (ENOMEM), so an ACL is never passed over as trivial by mistake.
bool acl_nfs4_is_trivial(const nfs4_acl* acl);
