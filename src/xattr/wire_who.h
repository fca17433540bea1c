// Principals as the Linux NFS client's attributes write them, and back: a
// who string ("OWNER@", "alice@DOMAIN" of the id-mapping domain, a decimal
// id) is a principal of this machine; any other who (another domain, a name
// without a local account, a special name beyond the three) is kept as
// written in the entry's who_name.
#pragma once

#include <string>

#include "acl/nfs4_acl.h"

// Sets ace's whotype, who_id and who_name from who; ace's flags
// (ACE4_IDENTIFIER_GROUP) say which database a name is looked up in. 0, or
// -1 with errno: ENOMEM, or the reason a lookup failed (reported by the
// principal cache).
int wire_who_to_principal(const std::string& who, nfs4_ace* ace);

// The who string of ace's principal into *who: the special names, a kept
// name as written, "name@DOMAIN" for a named id with a name, else the id in
// decimal. 0, or -1 with errno (EINVAL for a whotype without a string or a
// kept name spelling "OWNER@", "GROUP@" or "EVERYONE@",
// ENOMEM, the reason a lookup failed).
int wire_who_of_principal(const nfs4_ace& ace, std::string* who);
