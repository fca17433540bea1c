// ravlen-get --who=LIST: each object whose ACL has an entry naming one of
// the principals, with only those entries (cli/audit_principals.h).
#pragma once

#include <memory>
#include <vector>

#include "cli/audit_principals.h"
#include "cli/object_audit.h"

std::unique_ptr<ObjectAudit> make_who_audit(std::vector<AuditPrincipal> principals, bool json, int format_options);
