#include "acl/file_entries.h"

#include "acl/ace_edits.h"

namespace {

constexpr uint32_t kPropagationFlags =
    ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE | ACE4_NO_PROPAGATE_INHERIT_ACE;

}  // namespace

FileEntryEffect file_entry_effect(uint32_t flags) {
  if (flags & ACE4_INHERIT_ONLY_ACE) return FileEntryEffect::left_out;
  if (flags & kPropagationFlags) return FileEntryEffect::flags_cleared;
  return FileEntryEffect::as_given;
}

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

int acl_nfs4_modify_ace_for_object(nfs4_acl* acl, const char* from_ace, const char* to_ace, bool* settled) {
  *settled = false;
  if (!acl || acl->is_directory) return acl_nfs4_modify_ace(acl, from_ace, to_ace);

  // The modify runs on a directory-kind copy, where to_ace may keep its
  // flags. A file's entries never hold inheritance flags, so an entry of the
  // copy that holds some is a replacement; replacements keep their places,
  // so the copy's entries stand position by position against the file's.
  const AclPtr modified(acl_nfs4_copy(acl, 1));
  if (!modified || acl_nfs4_modify_ace(modified.get(), from_ace, to_ace) != 0) return -1;
  nfs4_ace* entry = acl_nfs4_first_ace(acl);
  for (const nfs4_ace& replacement : aces(modified.get())) {
    const FileEntryEffect effect = file_entry_effect(replacement.flags);
    if (effect != FileEntryEffect::left_out) {
      entry->type = replacement.type;
      entry->flags = replacement.flags & ~kPropagationFlags;
      entry->access_mask = replacement.access_mask;
      entry->whotype = replacement.whotype;
      entry->who_id = replacement.who_id;
    }
    *settled = *settled || effect != FileEntryEffect::as_given;
    entry = entry->next;
  }
  return 0;
}
