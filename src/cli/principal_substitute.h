// ravlen --substitute FROM TO on one ACL: every entry naming FROM names TO
// instead, keeping its type, mask, position and flags but for the
// identifier-group flag, which becomes what TO's kind implies (set for a
// named group and group@, clear for a named user, owner@ and everyone@).
// Every other entry and the ACL flags stay as they are.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"
#include "cli/audit_principals.h"

// The number of entries that changed (an entry naming FROM already in TO's
// form does not count). Never fails.
uint32_t substitute_principal(nfs4_acl* acl, const AuditPrincipal& from, const AuditPrincipal& to);
