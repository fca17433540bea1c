/*
 * Builds, links, compares and copies ACLs held as a tail queue in which an entry stores the
 * address of the pointer that leads to it, so linking and unlinking need no walk. Insert, remove
 * and replace share two link helpers that keep first, last_next and the neighbours' back
 * references in step, while naces is left to their callers. An entry belongs to its creator until
 * insertion succeeds and to the ACL afterwards. Comparison comes in a lenient and an exact form,
 * duplication in a checked and an unchecked one.
 */
#include "acl/nfs4_acl.h"

#include <cerrno>
#include <new>

#include "common/messages.h"
#include "common/no_memory.h"

nfs4_acl* nfs4_new_acl(int is_directory) {
  auto* acl = new (std::nothrow) nfs4_acl;
  if (!acl) {
    errno = ENOMEM;
    return nullptr;
  }
  acl->is_directory = is_directory;
  return acl;
}

nfs4_ace* nfs4_new_ace(int is_directory, uint32_t type, uint32_t flags, uint32_t access_mask, uint32_t whotype,
                       int32_t who_id) {
  // A file's entry cannot inherit: refuse before anything is allocated.
  if (!is_directory && (flags & ACE4_INHERITANCE_FLAGS)) {
    errno = EINVAL;
    return nullptr;
  }
  auto* ace = new (std::nothrow) nfs4_ace;
  if (!ace) {
    errno = ENOMEM;
    return nullptr;
  }
  ace->type = type;
  ace->flags = flags;
  // Every bit is kept, the unnamed ones too: a stored value must come back
  // as it was through any edit that leaves its entry alone.
  ace->access_mask = access_mask;
  ace->whotype = whotype;
  ace->who_id = who_id;
  return ace;
}

void nfs4_free_ace(nfs4_ace* ace) { delete ace; }

// Each removal moves acl->first on to the successor, so the loop ends with the list empty.
void nfs4_free_acl(nfs4_acl* acl) {
  if (!acl) return;
  while (acl->first) acl_nfs4_remove_ace(acl, acl->first);
  delete acl;
}

nfs4_ace* acl_nfs4_first_ace(const nfs4_acl* acl) { return acl ? acl->first : nullptr; }

// At the last entry the cursor itself becomes null, so a further call returns null again.
nfs4_ace* acl_nfs4_next_ace(nfs4_ace** cursor) {
  if (!cursor || !*cursor) return nullptr;
  *cursor = (*cursor)->next;
  return *cursor;
}

// acl must not be null. The entry is found by walking from the front, so the cost grows with
// position.
nfs4_ace* acl_nfs4_get_ace(const nfs4_acl* acl, uint32_t position) {
  if (position >= acl->naces) {
    errno = E2BIG;
    return nullptr;
  }
  nfs4_ace* ace = acl->first;
  for (uint32_t i = 0; i < position && ace; ++i) ace = ace->next;
  return ace;
}

namespace {

// Links ace in at the forward link `link` (the ACL's first-entry reference or
// a predecessor's successor reference).
void link_at(nfs4_acl* acl, nfs4_ace** link, nfs4_ace* ace) {
  // The successor has to be read from *link before *link is overwritten below. Without a successor
  // the new entry is the last one, and last_next must move to its next field.
  ace->next = *link;
  if (ace->next)
    ace->next->prev_next = &ace->next;
  else
    acl->last_next = &ace->next;
  *link = ace;
  ace->prev_next = link;
}

void unlink_entry(nfs4_acl* acl, nfs4_ace* ace) {
  // Unlinking the sole entry sets last_next back to &acl->first, the state of a new ACL, so a
  // later append still works.
  if (ace->next)
    ace->next->prev_next = ace->prev_next;
  else
    acl->last_next = ace->prev_next;
  *ace->prev_next = ace->next;
  ace->next = nullptr;
  ace->prev_next = nullptr;
}

}  // namespace

int acl_nfs4_insert_ace(nfs4_acl* acl, nfs4_ace* ace, uint32_t position) {
  if (!acl || !ace || position > acl->naces) {
    errno = E2BIG;
    warn_msg("insert ace at acl; %p, ace: %p, index: [%d], naces: [%d]\n", static_cast<void*>(acl),
             static_cast<void*>(ace), static_cast<int>(position), acl ? static_cast<int>(acl->naces) : 0);
    return -1;
  }
  // Position 0 also covers the empty ACL. With three entries, position 3 appends through last_next
  // without a walk, and position 2 looks up entry 1 and links in behind it.
  if (position == 0) {
    link_at(acl, &acl->first, ace);
  } else if (position == acl->naces) {
    link_at(acl, acl->last_next, ace);
  } else {
    nfs4_ace* before = acl_nfs4_get_ace(acl, position - 1);
    if (!before) return -1;
    link_at(acl, &before->next, ace);
  }
  acl->naces++;
  return 0;
}

// ace must be linked in this very acl, since its links and this ACL's count are changed without a
// membership check. It is freed here, so a caller that walks the list must fetch the successor
// beforehand.
int acl_nfs4_remove_ace(nfs4_acl* acl, nfs4_ace* ace) {
  if (!acl || !ace) return -1;
  unlink_entry(acl, ace);
  acl->naces--;
  nfs4_free_ace(ace);
  return 0;
}

int acl_nfs4_replace_ace(nfs4_acl* acl, nfs4_ace* old_ace, nfs4_ace* new_ace) {
  if (!acl || !old_ace || !new_ace) return -1;
  // The new entry goes in behind the old one while the old one's links are still valid; unlinking
  // the old one then closes the gap, at either end of the list too. One in and one out leaves
  // naces as it was.
  link_at(acl, &old_ace->next, new_ace);
  unlink_entry(acl, old_ace);
  return 0;
}

namespace {

// The flags that tell two entries apart. ACE4_IDENTIFIER_GROUP only says what
// kind of id a named principal's who_id is; owner@, group@ and everyone@ have
// no id, so other writers store their entries with or without it, and both
// forms must find each other.
uint32_t compared_flags(const nfs4_ace* ace) {
  // Two group@ entries with flags 0x40 and 0 thus compare equal, while id 1000 with and without
  // 0x40 is a group and a user and stays different.
  const bool has_id_kind = ace->whotype == NFS4_WHO_NAMED && !acl_nfs4_who_is_other_special(ace);
  return has_id_kind ? ace->flags : ace->flags & ~ACE4_IDENTIFIER_GROUP;
}

constexpr std::string_view kOtherSpecialWhos[] = {"INTERACTIVE@", "NETWORK@",       "DIALUP@", "BATCH@",
                                                  "ANONYMOUS@",   "AUTHENTICATED@", "SERVICE@"};

}  // namespace

bool nfs4_is_other_special_who(std::string_view who) {
  for (const std::string_view special : kOtherSpecialWhos)
    if (who == special) return true;
  return false;
}

bool acl_nfs4_who_is_other_special(const nfs4_ace* ace) {
  return acl_nfs4_who_is_kept(ace) && nfs4_is_other_special_who(ace->who_name);
}

bool acl_nfs4_ace_equal(const nfs4_ace* a, const nfs4_ace* b) {
  return a->type == b->type && a->whotype == b->whotype && a->who_id == b->who_id && a->who_name == b->who_name &&
         compared_flags(a) == compared_flags(b) && a->access_mask == b->access_mask;
}

uint32_t acl_nfs4_implied_group_flag(const nfs4_ace* ace) {
  const bool named_group = ace->whotype == NFS4_WHO_NAMED && !acl_nfs4_who_is_other_special(ace) &&
                           (ace->flags & ACE4_IDENTIFIER_GROUP) != 0;
  const bool group = ace->whotype == NFS4_WHO_GROUP || named_group;
  return group ? ACE4_IDENTIFIER_GROUP : 0;
}

bool acl_nfs4_acl_equal(const nfs4_acl* a, const nfs4_acl* b) {
  if (a->naces != b->naces) return false;
  const nfs4_ace* x = a->first;
  const nfs4_ace* y = b->first;
  for (; x && y; x = x->next, y = y->next)
    if (!acl_nfs4_ace_equal(x, y)) return false;
  return x == nullptr && y == nullptr;
}

namespace {

// Unlike acl_nfs4_ace_equal this compares the flags raw, so group@ with and without 0x40 differ
// here.
bool ace_identical(const nfs4_ace* a, const nfs4_ace* b) {
  return a->type == b->type && a->whotype == b->whotype && a->who_id == b->who_id && a->who_name == b->who_name &&
         a->flags == b->flags && a->access_mask == b->access_mask;
}

}  // namespace

bool acl_nfs4_acl_same(const nfs4_acl* a, const nfs4_acl* b) {
  if (a->acl_flags != b->acl_flags || a->naces != b->naces) return false;
  const nfs4_ace* x = a->first;
  const nfs4_ace* y = b->first;
  for (; x && y; x = x->next, y = y->next)
    if (!ace_identical(x, y)) return false;
  return x == nullptr && y == nullptr;
}

// Going through nfs4_new_ace applies the inheritance check for acl's kind: flags 0x3 are refused
// when acl is a file's. Until the insertion succeeds the copy is still owned here, so the later
// failure paths free it.
int acl_nfs4_append_copy(nfs4_acl* acl, const nfs4_ace* ace) {
  nfs4_ace* copy = nfs4_new_ace(acl->is_directory, ace->type, ace->flags, ace->access_mask, ace->whotype, ace->who_id);
  if (!copy) return -1;
  if (acl_nfs4_copy_who_name(copy, ace) != 0) {
    nfs4_free_ace(copy);
    return -1;
  }
  if (acl_nfs4_insert_ace(acl, copy, acl->naces) != 0) {
    nfs4_free_ace(copy);
    return -1;
  }
  return 0;
}

nfs4_acl* acl_nfs4_copy(const nfs4_acl* acl, int is_directory) {
  if (!acl) {
    errno = EINVAL;
    return nullptr;
  }
  nfs4_acl* copy = nfs4_new_acl(is_directory);
  if (!copy) return nullptr;
  copy->acl_flags = acl->acl_flags;
  for (const nfs4_ace* ace = acl->first; ace; ace = ace->next) {
    if (acl_nfs4_append_copy(copy, ace) != 0) {
      // Freeing the partial copy may alter errno, so the cause of the failure is saved across it.
      const int saved = errno;
      nfs4_free_acl(copy);
      errno = saved;
      return nullptr;
    }
  }
  return copy;
}

namespace {

int copy_name(std::string* to, std::string_view name) {
  return or_enomem(-1, [&] {
    *to = name;
    return 0;
  });
}

}  // namespace

int acl_nfs4_copy_who_name(nfs4_ace* to, const nfs4_ace* from) { return copy_name(&to->who_name, from->who_name); }

int acl_nfs4_keep_who_name(nfs4_ace* ace, std::string_view name) {
  // The name first: a failed copy leaves the entry as it was.
  if (copy_name(&ace->who_name, name) != 0) return -1;
  ace->whotype = NFS4_WHO_NAMED;
  ace->who_id = -1;
  return 0;
}

nfs4_ace* acl_nfs4_clone_ace(const nfs4_ace* ace) {
  // Both the record and its who_name may allocate, and one guard covers the two.
  nfs4_ace* clone = or_enomem(nullptr, [ace] { return new nfs4_ace(*ace); });
  if (!clone) return nullptr;
  // The copy brought along links into the source list, which a detached entry must not carry.
  clone->next = nullptr;
  clone->prev_next = nullptr;
  return clone;
}

nfs4_acl* acl_nfs4_clone(const nfs4_acl* acl, int is_directory) {
  if (!acl) {
    errno = EINVAL;
    return nullptr;
  }
  // Held by an AclPtr, so an early return frees the clones made so far; release hands the ACL over
  // only once it is complete.
  AclPtr clone(nfs4_new_acl(is_directory));
  if (!clone) return nullptr;
  clone->acl_flags = acl->acl_flags;
  for (const nfs4_ace& ace : aces(acl)) {
    // Entries are taken over without the inheritance check, so a clone marked as a file's can
    // still hold flags 0x3, where acl_nfs4_copy would fail.
    nfs4_ace* entry = acl_nfs4_clone_ace(&ace);
    if (!entry) return nullptr;
    acl_nfs4_insert_ace(clone.get(), entry, clone->naces);  // at the end: cannot fail
  }
  return clone.release();
}
