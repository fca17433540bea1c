#include "cli/principal_substitute.h"

namespace {

// The entry renamed in place; whether a field changed.
bool rename(nfs4_ace* ace, const AuditPrincipal& to) {
  const nfs4_ace before = *ace;
  ace->whotype = to.whotype;
  ace->who_id = to.whotype == NFS4_WHO_NAMED ? static_cast<int32_t>(to.id) : -1;
  // A named principal's kind is the flag itself; a special one's is its
  // whotype, and the flag is then made as the entry text would make it.
  ace->flags &= ~ACE4_IDENTIFIER_GROUP;
  ace->flags |= to.whotype == NFS4_WHO_NAMED ? (to.is_group ? ACE4_IDENTIFIER_GROUP : 0)
                                             : acl_nfs4_implied_group_flag(ace);
  return ace->whotype != before.whotype || ace->who_id != before.who_id || ace->flags != before.flags;
}

}  // namespace

uint32_t substitute_principal(nfs4_acl* acl, const AuditPrincipal& from, const AuditPrincipal& to) {
  uint32_t changed = 0;
  for (nfs4_ace* ace = acl_nfs4_first_ace(acl); ace; ace = ace->next) {
    if (names_principal(*ace, from) && rename(ace, to)) ++changed;
  }
  return changed;
}
