// What entries given with inheritance flags do on an object that is not a
// directory: the flags only say what objects created below a directory get,
// so on a file an inherit-only entry does nothing and any other entry acts
// as if it had no f, d or n. A directory's ACL is never changed here.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"

enum class FileEntryEffect {
  as_given,       // no inheritance flag: the entry acts as written
  flags_cleared,  // acts on the file without f, d and n
  left_out,       // inherit-only: nothing of it reaches the file
};

// The effect on a file of an entry with these flags.
FileEntryEffect file_entry_effect(uint32_t flags);

// Turns every entry of a file's ACL into what it does on the file:
// inherit-only entries go, the others lose f, d and n. true when an entry was
// left out or changed; false (nothing touched) for a directory's or NULL ACL.
bool acl_nfs4_settle_file_entries(nfs4_acl* acl);

// The entries as they act on an object that is not a directory: a new
// list (owned by the caller) without the inherit-only entries and with f, d
// and n cleared on the others; *changed tells whether any entry was left out
// or changed. NULL with ENOMEM (EINVAL for no list).
nfs4_acl* acl_nfs4_file_form(const nfs4_acl* entries, bool* changed);

// The entries given for an object of either kind, as they act on it: a clone
// for a directory, the file form otherwise (*settled as *changed there;
// false for a directory). NULL with errno as above.
nfs4_acl* acl_nfs4_entries_for_object(const nfs4_acl* entries, int is_directory, bool* settled);

// The remove action for an object of either kind: the entries of targets
// are matched in the form they take on the object (on a file an inherit-only
// target matches nothing, the others without f, d and n), so that removing
// what an add gave takes it back. *settled as for acl_nfs4_entries_for_object.
// 0, or -1 as acl_nfs4_remove_matching (also ENOMEM).
int acl_nfs4_remove_matching_for_object(nfs4_acl* acl, const nfs4_acl* targets, bool* settled);

// The modify action for an object of either kind. On a directory it is
// acl_nfs4_modify_ace. On a file both entries act as they do there: from
// matches in its file form (an inherit-only from matches nothing), an
// inherit-only to leaves the matching entries as they are, any other
// replaces them without f, d and n; *settled is then true when from or to
// was left out or changed. 0, or -1 as acl_nfs4_modify_ace.
int acl_nfs4_modify_ace_for_object(nfs4_acl* acl, const nfs4_ace* from, const nfs4_ace* to, bool* settled);
