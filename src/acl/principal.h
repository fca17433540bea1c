// Principals: an entry's whotype and who_id as text, and back, through the
// user and group databases, whose answers are remembered for the run
// (acl/principal_cache.h), so a principal is looked up once. A named principal is a group when the entry's flags hold
// ACE4_IDENTIFIER_GROUP; that flag chooses the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acl/nfs4_acl.h"
#include "acl/principal_cache.h"

// Writes the principal's id to *id_out (-1 for a special principal) and its
// text to who_str (size bytes, NUL included); either may be NULL. 0, or -1
// with EINVAL (no entry, bad whotype, text exactly size long), ERANGE (text
// longer than size), ENOMEM (no memory for the lookup) or the reason a
// lookup failed (reported by the cache: the text is not guessed). A kept
// principal's text is its who_name, its id -1. An id without a database
// record, or whose name would read back as another principal (a number, a
// special name, "bob@DOMAIN" of the id-mapping domain for an account that is
// not the local bob), is written in decimal, so that the text names the
// same principal when it is read back.
int acl_nfs4_get_who(const nfs4_ace* ace, int32_t* id_out, char* who_str, size_t size);

// True when acl_nfs4_set_who takes name as a number (leading blanks and a sign
// allowed), not as a name to look up: such a text can only ever name an id.
bool acl_nfs4_name_is_number(const char* name);

// True for the texts "OWNER@", "GROUP@" and "EVERYONE@", byte for byte: a
// name spelt so would be read back as that special principal.
bool acl_nfs4_name_spells_special(std::string_view name);

// The local principal "name@DOMAIN" stands for, where DOMAIN is the
// id-mapping domain (compared without case) and name is not a number: found
// with its uid (is_group false) or gid in *id; none when who is no such name,
// or the database has no such account (or gives it the id 4294967295);
// no_memory; failed (reported by the cache, errno set). The Linux NFS
// client's who strings and entry text read such names alike.
PrincipalLookup acl_nfs4_id_of_domain_name(bool is_group, std::string_view who, uint32_t* id);

// The local account a name stands for, as entry text reads it: "name@DOMAIN"
// of the id-mapping domain is the local name's (acl_nfs4_id_of_domain_name),
// any other name the account of that whole name. Results as there.
PrincipalLookup acl_nfs4_id_of_account_name(bool is_group, std::string_view name, uint32_t* id);

// Sets the entry's whotype and who_id (and who_name) from a kind and a name
// or an id; the name wins when both are given, a name made only of a number
// in -2147483648..4294967295 (but not -1) is that id. A name holding "@" is,
// in this order: a special name beyond the three ("INTERACTIVE@"), kept as
// written without a lookup; "OWNER@", "GROUP@" or "EVERYONE@", refused (as a
// name it would change meaning once stored); "name@DOMAIN" of the id-mapping
// domain, the local name's id (acl_nfs4_id_of_domain_name); a local account
// of that whole name (as fully qualified names are); else kept in who_name
// as written ("bob@other.example"). 0, or -1 with the entry unchanged and
// EINVAL, ENOMEM when a name's lookup has no memory, or the reason a name's
// lookup failed (reported by the cache).
int acl_nfs4_set_who(nfs4_ace* ace, uint32_t whotype, const char* name, const int32_t* id);
