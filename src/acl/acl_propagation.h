// Bringing an object's inherited entries up to date with its parent
// directory's ACL, as automatic inheritance does across an existing tree.
#pragma once

#include "acl/nfs4_acl.h"

// The new ACL of child (an object of child->is_directory's kind) below a
// directory whose ACL is parent, owned by the caller; NULL with errno (EINVAL
// for no child, ENOMEM). A child with ACL4_PROTECTED comes back as an
// unchanged copy. Otherwise the result holds the child's own entries (those
// without ACE4_INHERITED_ACE) in their order, then what the child inherits
// from parent (inherit_parent_aces) but does not hold already (the same
// type, mask, principal and flags, ACE4_INHERITED_ACE aside: no entry is ever
// doubled by inheritance), and the child's acl_flags with ACL4_AUTO_INHERIT.
// Propagating again from the same parent changes nothing.
// The result holds no entry when the child had only inherited ones and the
// parent passes none on: such an ACL cannot be stored, the caller decides.
nfs4_acl* acl_nfs4_propagate(const nfs4_acl* parent, const nfs4_acl* child);
