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

// The modify action for an object of either kind. On a directory it is
// acl_nfs4_modify_ace. On a file to_ace acts as it does there: an inherit-only
// to_ace leaves the matching entries as they are, any other replaces them
// without f, d and n; *settled is then true when to_ace was left out or
// changed for a matching entry. 0, or -1 as acl_nfs4_modify_ace (also ENOMEM),
// the ACL then to be discarded.
int acl_nfs4_modify_ace_for_object(nfs4_acl* acl, const char* from_ace, const char* to_ace, bool* settled);
