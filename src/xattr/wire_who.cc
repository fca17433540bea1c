/*
 * Turns a who string into the principal fields of an ACL entry and back. Reading tries the special
 * names, then a decimal id, then the id-mapping lookup, and keeps the string when no account
 * answers. Writing avoids text that would be read back as a different principal, by refusing it or
 * falling back to the decimal id. The entry's group flag selects the database in both directions,
 * so it must be set before either call.
 */
#include "xattr/wire_who.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string_view>

#include "acl/nfs4_domain.h"
#include "acl/principal.h"
#include "acl/principal_cache.h"
#include "common/no_memory.h"

namespace {

constexpr std::string_view kOwner = "OWNER@";
constexpr std::string_view kGroup = "GROUP@";
constexpr std::string_view kEveryone = "EVERYONE@";

bool names_group(const nfs4_ace& ace) { return (ace.flags & ACE4_IDENTIFIER_GROUP) != 0; }

// Digits only, as the client writes an id it does not map: "1000".
bool is_decimal_id(std::string_view who) {
  // Ten digits hold any 32-bit id and cannot overflow the 64-bit sum. Leading zeros count towards
  // them.
  if (who.empty() || who.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : who) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value < UINT32_MAX;  // 4294967295 is "no id", never a principal
}

// Only for a who that is_decimal_id accepted; a larger number would wrap.
uint32_t decimal_value(std::string_view who) {
  uint32_t value = 0;
  for (const char c : who) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value;
}

void set_id(nfs4_ace* ace, uint32_t id) {
  ace->whotype = NFS4_WHO_NAMED;
  // Ids above INT32_MAX turn negative, 4294967294 into -2; who_of_principal casts back to uint32_t
  // to recover them.
  ace->who_id = static_cast<int32_t>(id);
  ace->who_name.clear();
}

int keep(const std::string& who, nfs4_ace* ace) { return acl_nfs4_keep_who_name(ace, who); }

void set_special(nfs4_ace* ace, uint32_t whotype) {
  ace->whotype = whotype;
  ace->who_id = -1;
  ace->who_name.clear();
}

}  // namespace

int wire_who_to_principal(const std::string& who, nfs4_ace* ace) {
  // Compared whole and by case, so "owner@" goes on to the lookup.
  if (who == kOwner) return set_special(ace, NFS4_WHO_OWNER), 0;
  if (who == kGroup) return set_special(ace, NFS4_WHO_GROUP), 0;
  if (who == kEveryone) return set_special(ace, NFS4_WHO_EVERYONE), 0;
  if (is_decimal_id(who)) return set_id(ace, decimal_value(who)), 0;
  uint32_t id = 0;
  switch (const PrincipalLookup result = acl_nfs4_id_of_domain_name(names_group(*ace), who, &id)) {
    case PrincipalLookup::found:
      set_id(ace, id);
      return 0;
    case PrincipalLookup::none:
      return keep(who, ace);
    case PrincipalLookup::no_memory:
    case PrincipalLookup::failed:
      return principal_lookup_failure(result);
  }
  return -1;
}

namespace {

// The who of a principal; may throw std::bad_alloc.
int who_of_principal(const nfs4_ace& ace, std::string* who) {
  switch (ace.whotype) {
    case NFS4_WHO_OWNER:
      *who = kOwner;
      return 0;
    case NFS4_WHO_GROUP:
      *who = kGroup;
      return 0;
    case NFS4_WHO_EVERYONE:
      *who = kEveryone;
      return 0;
    case NFS4_WHO_NAMED:
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (acl_nfs4_who_is_kept(&ace)) {
    // Written so, the name would be read back as the special principal.
    if (acl_nfs4_name_spells_special(ace.who_name)) {
      errno = EINVAL;
      return -1;
    }
    *who = ace.who_name;
    return 0;
  }
  const auto id = static_cast<uint32_t>(ace.who_id);
  std::string name;
  switch (const PrincipalLookup result = principal_name_of_id(names_group(ace), id, &name)) {
    // For id 1000 the name "alice" gives "alice@" and the domain, but the name "1234" gives
    // "1000".
    case PrincipalLookup::found:
      // A name that reads as a number would be taken back as that id.
      *who = acl_nfs4_name_is_number(name.c_str()) ? std::to_string(id) : name + '@' + nfs4_idmap_domain();
      return 0;
    // An id without an account can still be written, and is_decimal_id takes it back.
    case PrincipalLookup::none:
      *who = std::to_string(id);
      return 0;
    case PrincipalLookup::no_memory:
    case PrincipalLookup::failed:
      return principal_lookup_failure(result);
  }
  return -1;
}

}  // namespace

int wire_who_of_principal(const nfs4_ace& ace, std::string* who) {
  return or_enomem(-1, [&] { return who_of_principal(ace, who); });
}
