// The nine POSIX permission bits that an ACL's owner@, group@ and everyone@
// entries grant.
#pragma once

#include <sys/types.h>

#include "acl/nfs4_acl.h"

// *mode |= the bits granted (allowed and not denied). Never fails; an entry
// that is neither allow nor deny prints "Invalid ACE type: %d\n" and is
// ignored. A NULL or empty ACL leaves *mode unchanged.
void acl_nfs4_mode_from_acl(mode_t* mode, const nfs4_acl* acl);
