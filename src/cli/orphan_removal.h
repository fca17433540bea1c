// ravlen --remove-orphans on one ACL: the entries naming a user or group id
// that its database has no record of are taken out, unless that would
// leave the ACL with no entry (it is then kept whole) or the database
// cannot answer for one of its ids (then nothing is taken out).
#pragma once

#include <cstdint>
#include <functional>

#include "acl/id_record.h"
#include "acl/nfs4_acl.h"

// How the ids are looked up: id_record_of, or a test's table.
using IdRecordOf = std::function<IdRecord(const nfs4_ace&)>;

struct OrphanRemoval {
  uint32_t removed = 0;       // entries taken out
  bool kept_whole = false;    // every entry is orphaned: none taken out
  bool unanswered = false;    // a lookup failed (errno): none taken out
  uint32_t position = 0;      // for unanswered: the entry whose id it was
};

// Never fails on its own: a removal only releases entries.
OrphanRemoval remove_orphaned_entries(nfs4_acl* acl, const IdRecordOf& record_of);
