#include "acl/ace_edits.h"

#include <cerrno>

#include "text/ace_from_text.h"

namespace {

// Removes every entry of acl equal to target. The successor is taken before
// an entry goes, since removal releases it and its links.
void remove_equal_entries(nfs4_acl* acl, const nfs4_ace* target) {
  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  while (entry) {
    nfs4_ace* next = entry->next;
    if (acl_nfs4_ace_equal(entry, target)) acl_nfs4_remove_ace(acl, entry);
    entry = next;
  }
}

AcePtr copy_for(const nfs4_acl* acl, const nfs4_ace& ace) {
  return AcePtr(nfs4_new_ace(acl->is_directory, ace.type, ace.flags, ace.access_mask, ace.whotype, ace.who_id));
}

}  // namespace

int acl_nfs4_remove_ace_at(nfs4_acl* acl, uint32_t position) {
  nfs4_ace* ace = acl_nfs4_get_ace(acl, position);
  if (!ace) return -1;
  return acl_nfs4_remove_ace(acl, ace);
}

int acl_nfs4_remove_matching(nfs4_acl* acl, const char* text) {
  if (!acl || acl->naces == 0) return -1;
  const AclPtr scratch(nfs4_new_acl(acl->is_directory));
  if (!scratch) return -1;
  if (acl_nfs4_add_from_text(scratch.get(), text, 0) != 0) return -1;
  for (const nfs4_ace& target : aces(scratch.get())) remove_equal_entries(acl, &target);
  return 0;
}

int acl_nfs4_modify_ace(nfs4_acl* acl, const char* from_ace, const char* to_ace) {
  if (!acl) {
    errno = EINVAL;
    return -1;
  }
  const AcePtr from(acl_nfs4_ace_from_text(acl->is_directory, from_ace));
  if (!from) return -1;
  const AcePtr to(acl_nfs4_ace_from_text(acl->is_directory, to_ace));
  if (!to) return -1;

  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  while (entry) {
    if (!acl_nfs4_ace_equal(entry, from.get())) {
      entry = entry->next;
      continue;
    }
    // A file's ACL refuses a copy with inheritance flags here (EINVAL).
    AcePtr copy = copy_for(acl, *to);
    if (!copy) return -1;
    acl_nfs4_replace_ace(acl, entry, copy.get());
    nfs4_free_ace(entry);
    // Go on behind the copy, which may equal from and must not match again.
    entry = copy.release()->next;
  }
  return 0;
}
