/*
 * Edits a loaded ACL in place, finding entries by position or by acl_nfs4_ace_equal and leaving
 * the relinking to the list functions. The removing and replacing walks run over the live list, so
 * each secures its next entry without reading a released one. An add goes in steps: a start
 * becomes a position, that position can be checked for entries already standing there, and clones
 * are then inserted from it on.
 */
#include "acl/ace_edits.h"

#include <cerrno>

namespace {

bool matches_any(const nfs4_ace& entry, const nfs4_acl* targets) {
  for (const nfs4_ace& target : aces(targets)) {
    if (acl_nfs4_ace_equal(&entry, &target)) return true;
  }
  return false;
}

}  // namespace

int acl_nfs4_remove_ace_at(nfs4_acl* acl, uint32_t position) {
  nfs4_ace* ace = acl_nfs4_get_ace(acl, position);
  if (!ace) return -1;
  return acl_nfs4_remove_ace(acl, ace);
}

int acl_nfs4_remove_matching(nfs4_acl* acl, const nfs4_acl* targets) {
  if (!acl || acl->naces == 0 || !targets || targets->naces == 0) {
    errno = EINVAL;
    return -1;
  }
  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  while (entry) {
    // The successor is taken first: removal releases the entry and its links.
    nfs4_ace* next = entry->next;
    if (matches_any(*entry, targets)) acl_nfs4_remove_ace(acl, entry);
    entry = next;
  }
  return 0;
}

int acl_nfs4_modify_ace(nfs4_acl* acl, const nfs4_ace* from, const nfs4_ace* to) {
  if (!acl || !from || !to) {
    errno = EINVAL;
    return -1;
  }
  if (!acl->is_directory && (to->flags & ACE4_INHERITANCE_FLAGS)) {
    // Refused only where it would take effect: an ACL without from stays.
    for (const nfs4_ace& entry : aces(acl)) {
      if (acl_nfs4_ace_equal(&entry, from)) {
        errno = EINVAL;
        return -1;
      }
    }
    return 0;
  }
  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  while (entry) {
    if (!acl_nfs4_ace_equal(entry, from)) {
      entry = entry->next;
      continue;
    }
    // Cloning comes before the list is touched, so when it fails this entry is still linked and
    // whole.
    AcePtr copy(acl_nfs4_clone_ace(to));
    if (!copy) return -1;
    acl_nfs4_replace_ace(acl, entry, copy.get());
    nfs4_free_ace(entry);
    // Go on behind the copy, which may equal from and must not match again.
    entry = copy.release()->next;
  }
  return 0;
}

// With 3 entries, start 4 gives 3, the same place as start 3. The sum is taken in 64 bits so that
// it cannot wrap.
uint32_t acl_nfs4_add_position(const nfs4_acl* acl, int64_t start) {
  if (acl->naces == 0 || start == int64_t{acl->naces} + 1) return acl->naces;
  return static_cast<uint32_t>(start);
}

bool acl_nfs4_entries_stand_at(const nfs4_acl* acl, const nfs4_acl* added, uint32_t position) {
  if (!acl || !added || added->naces == 0) return false;
  // Appended entries would stand last: compare the ACL's tail.
  if (position == acl->naces) {
    if (added->naces > acl->naces) return false;
    position = acl->naces - added->naces;
  }
  // Past this check the list has an entry for each one in added, so standing is not null when
  // compared.
  if (uint64_t{position} + added->naces > acl->naces) return false;
  const nfs4_ace* standing = acl_nfs4_get_ace(acl, position);
  for (const nfs4_ace& entry : aces(added)) {
    if (!acl_nfs4_ace_equal(standing, &entry)) return false;
    standing = standing->next;
  }
  return true;
}

int acl_nfs4_insert_entries(nfs4_acl* acl, const nfs4_acl* added, uint32_t position, uint32_t* inserted) {
  *inserted = 0;
  for (const nfs4_ace& entry : aces(added)) {
    AcePtr copy(acl_nfs4_clone_ace(&entry));
    if (!copy) return -1;
    if (acl_nfs4_insert_ace(acl, copy.get(), position) != 0) return -1;
    copy.release();  // the ACL owns it now
    // Advancing keeps the order: X, Y put at 1 into A, B give A, X, Y, B.
    ++position;
    ++*inserted;
  }
  return 0;
}
