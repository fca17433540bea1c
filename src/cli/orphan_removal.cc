#include "cli/orphan_removal.h"

namespace {

bool is_orphaned(const nfs4_ace& ace, const IdRecordOf& record_of) {
  return acl_nfs4_names_local_id(&ace) && record_of(ace) == IdRecord::orphaned;
}

}  // namespace

OrphanRemoval remove_orphaned_entries(nfs4_acl* acl, const IdRecordOf& record_of) {
  OrphanRemoval outcome;
  // Every id is answered for before anything is taken out; the second
  // pass asks again, which the run's cache answers without the database.
  uint32_t orphans = 0;
  uint32_t position = 0;
  for (const nfs4_ace* ace = acl_nfs4_first_ace(acl); ace; ace = ace->next, ++position) {
    // A principal kept as another system wrote it has no local id to lose.
    if (!acl_nfs4_names_local_id(ace)) continue;
    const IdRecord record = record_of(*ace);
    if (record == IdRecord::unknown) {
      outcome.unanswered = true;
      outcome.position = position;
      return outcome;
    }
    orphans += record == IdRecord::orphaned;
  }
  if (orphans != 0 && orphans == acl->naces) {
    outcome.kept_whole = true;
    return outcome;
  }
  for (nfs4_ace* ace = acl_nfs4_first_ace(acl); ace && outcome.removed < orphans;) {
    nfs4_ace* next = ace->next;
    if (is_orphaned(*ace, record_of)) {
      acl_nfs4_remove_ace(acl, ace);
      ++outcome.removed;
    }
    ace = next;
  }
  return outcome;
}
