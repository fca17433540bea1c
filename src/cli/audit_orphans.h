// ravlen-get --orphans: the entries that name a user or group id without a
// record in its database. A lookup that fails (the database cannot answer)
// is no answer: the object is reported as failed, never as clean.
#pragma once

#include <memory>

#include "cli/object_audit.h"

std::unique_ptr<ObjectAudit> make_orphans_audit(bool json, int format_options);
