// ravlen-get -R --check-inheritance: each object whose inherited entries
// differ from those ravlen -R --propagate would give it from its parent (as
// that propagation would leave the parent), computed by the same rules
// (acl/acl_propagation.h) while the tree is read: nothing is stored, and no
// request is made beyond the reading walk's. The top of each tree is where
// the inheritable entries come from and is not checked itself.
#pragma once

#include <memory>
#include <vector>

#include "cli/object_audit.h"

struct InheritanceDrift {
  std::vector<PositionedEntry> lacks;  // in expected, at its position there
  std::vector<PositionedEntry> stale;  // in current, at its position there
};

// The inherited entries (ACE4_INHERITED_ACE) that expected holds and current
// does not, and those current holds and expected does not; each entry is
// matched once, so an inherited entry held twice where it is due once is
// stale once. Their order is not compared.
InheritanceDrift inheritance_drift(const nfs4_acl* current, const nfs4_acl* expected);

std::unique_ptr<ObjectAudit> make_inheritance_audit(bool json, int format_options);
