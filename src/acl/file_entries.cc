/*
 * Reduces entries given with inheritance flags to what they do on a file, and runs removals and
 * modifications on that reduced form. file_entry_effect classifies the flags; settling applies the
 * result in place, and the file form does so on a clone. The edits match against the reduced
 * entries, so an entry given with f still finds the plain one on the file. Directories bypass all
 * of this.
 */
#include "acl/file_entries.h"

#include "acl/ace_edits.h"

#include <cerrno>

namespace {

// Inherit-only is not in the mask because it drops the whole entry. Clearing these bits keeps
// others, such as ACE4_IDENTIFIER_GROUP.
constexpr uint32_t kPropagationFlags =
    ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE | ACE4_NO_PROPAGATE_INHERIT_ACE;

}  // namespace

// Inherit-only is tested first: f with inherit-only is left out, while f alone is merely cleared.
FileEntryEffect file_entry_effect(uint32_t flags) {
  if (flags & ACE4_INHERIT_ONLY_ACE) return FileEntryEffect::left_out;
  if (flags & kPropagationFlags) return FileEntryEffect::flags_cleared;
  return FileEntryEffect::as_given;
}

// May leave the ACL without entries. A second call finds nothing to change and returns false.
bool acl_nfs4_settle_file_entries(nfs4_acl* acl) {
  if (!acl || acl->is_directory) return false;
  bool settled = false;
  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  while (entry) {
    nfs4_ace* next = entry->next;  // taken first: removal releases the entry
    switch (file_entry_effect(entry->flags)) {
      case FileEntryEffect::left_out:
        acl_nfs4_remove_ace(acl, entry);
        settled = true;
        break;
      case FileEntryEffect::flags_cleared:
        entry->flags &= ~kPropagationFlags;
        settled = true;
        break;
      case FileEntryEffect::as_given:
        break;
    }
    entry = next;
  }
  return settled;
}

nfs4_acl* acl_nfs4_file_form(const nfs4_acl* entries, bool* changed) {
  *changed = false;
  // Cloned as a file, since settling skips a directory's ACL.
  AclPtr form(acl_nfs4_clone(entries, 0));
  if (!form) return nullptr;
  *changed = acl_nfs4_settle_file_entries(form.get());
  return form.release();
}

nfs4_acl* acl_nfs4_entries_for_object(const nfs4_acl* entries, int is_directory, bool* settled) {
  *settled = false;
  if (is_directory) return acl_nfs4_clone(entries, 1);
  return acl_nfs4_file_form(entries, settled);
}

int acl_nfs4_remove_matching_for_object(nfs4_acl* acl, const nfs4_acl* targets, bool* settled) {
  *settled = false;
  if (!acl || !targets) {
    errno = EINVAL;
    return -1;
  }
  const AclPtr matched(acl_nfs4_entries_for_object(targets, acl->is_directory, settled));
  if (!matched) return -1;
  // Must precede the check below: an empty target list is an error, but one holding only
  // inherit-only entries is a successful no-op.
  if (acl->naces == 0 || targets->naces == 0) {
    errno = EINVAL;
    return -1;
  }
  // Every target inherit-only: nothing of them stands on a file.
  if (matched->naces == 0) {
    *settled = false;
    return 0;
  }
  const uint32_t before = acl->naces;
  if (acl_nfs4_remove_matching(acl, matched.get()) != 0) return -1;
  // Counted only where the file form took something away.
  *settled = *settled && acl->naces != before;
  return 0;
}

int acl_nfs4_modify_ace_for_object(nfs4_acl* acl, const nfs4_ace* from, const nfs4_ace* to, bool* settled) {
  *settled = false;
  if (!acl || !from || !to) {
    errno = EINVAL;
    return -1;
  }
  if (acl->is_directory) return acl_nfs4_modify_ace(acl, from, to);

  const FileEntryEffect from_effect = file_entry_effect(from->flags);
  const FileEntryEffect to_effect = file_entry_effect(to->flags);
  // An inherit-only from stands on no file.
  if (from_effect == FileEntryEffect::left_out) return 0;
  nfs4_ace from_on_file = *from;
  from_on_file.flags &= ~kPropagationFlags;
  bool matched = false;
  // Searched before the edit so that *settled stays false when nothing matches, even if from or to
  // carried inheritance flags.
  for (const nfs4_ace& entry : aces(acl)) matched = matched || acl_nfs4_ace_equal(&entry, &from_on_file);
  if (!matched) return 0;
  *settled = from_effect != FileEntryEffect::as_given || to_effect != FileEntryEffect::as_given;
  // An inherit-only to does nothing on a file: the matching entries stay.
  if (to_effect == FileEntryEffect::left_out) return 0;
  nfs4_ace to_on_file = *to;
  to_on_file.flags &= ~kPropagationFlags;
  return acl_nfs4_modify_ace(acl, &from_on_file, &to_on_file);
}
