#include "acl/principal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "acl/nfs4_domain.h"
#include "acl/principal_cache.h"
#include "common/escape.h"
#include "common/messages.h"

namespace {

bool names_group(const nfs4_ace* ace) { return (ace->flags & ACE4_IDENTIFIER_GROUP) != 0; }

const char* special_principal_text(uint32_t whotype) {
  switch (whotype) {
    case NFS4_WHO_OWNER:
      return "OWNER@";
    case NFS4_WHO_GROUP:
      return "GROUP@";
    case NFS4_WHO_EVERYONE:
      return "EVERYONE@";
    default:
      return nullptr;
  }
}

// Copies text and its NUL into who_str, refusing to cut it.
int copy_who(const char* text, char* who_str, size_t size) {
  const size_t len = std::strlen(text);
  if (size < len) {
    errno = ERANGE;
    return -1;
  }
  if (size == len) {
    print_error("acl_nfs4_get_who(): truncated who_str\n");
    errno = EINVAL;
    return -1;
  }
  std::memcpy(who_str, text, len + 1);
  return 0;
}

enum class NumberReading { not_a_number, id, out_of_range };

// Reads a name made only of a number (leading blanks and a sign allowed, as
// strtoul takes them). Only values an id can hold are ids: an empty text, or
// one beyond -2147483648..4294967295, must never wrap into another id. The
// signed reading sees the sign itself, where strtoul would negate the value
// in unsigned arithmetic and turn "-18446744073709551615" into 1.
NumberReading read_number(const char* name, uint32_t* id) {
  if (*name == '\0') return NumberReading::out_of_range;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(name, &end, 10);
  if (end == name || *end != '\0') return NumberReading::not_a_number;
  if (errno == ERANGE || value < INT32_MIN || value > int64_t{UINT32_MAX}) return NumberReading::out_of_range;
  *id = static_cast<uint32_t>(value);  // the low 32 bits: -2 is 0xfffffffe
  return NumberReading::id;
}

int refuse_name(const char* name) {
  print_error("acl_nfs4_set_who(): name [%s] is invalid\n", escape_control_characters(name).c_str());
  errno = EINVAL;
  return -1;
}

// Domains compare without case, as the id mapper compares them.
bool same_domain(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The id a database lookup of name gives, into *id; refuse_name's wording
// when there is none. -1 with errno otherwise.
int id_of_named_account(bool is_group, const char* name, uint32_t* id) {
  switch (const PrincipalLookup result = principal_id_of_name(is_group, name, id)) {
    case PrincipalLookup::no_memory:
    case PrincipalLookup::failed:
      return principal_lookup_failure(result);
    case PrincipalLookup::none:
      return refuse_name(name);
    case PrincipalLookup::found:
      break;
  }
  return 0;
}

}  // namespace

bool acl_nfs4_name_spells_special(std::string_view name) {
  return name == "OWNER@" || name == "GROUP@" || name == "EVERYONE@";
}

PrincipalLookup acl_nfs4_id_of_domain_name(bool is_group, std::string_view who, uint32_t* id) {
  const size_t at = who.rfind('@');
  if (at == std::string_view::npos || at == 0 || !same_domain(who.substr(at + 1), nfs4_idmap_domain()))
    return PrincipalLookup::none;
  const std::string_view local = who.substr(0, at);
  // A local name that reads as a number would not come back as this name.
  try {
    if (acl_nfs4_name_is_number(std::string(local).c_str())) return PrincipalLookup::none;
  } catch (const std::bad_alloc&) {
    return PrincipalLookup::no_memory;
  }
  uint32_t found = 0;
  const PrincipalLookup answer = principal_id_of_name(is_group, local, &found);
  if (answer != PrincipalLookup::found) return answer;
  if (found == UINT32_MAX) return PrincipalLookup::none;  // "no id", never a principal
  *id = found;
  return PrincipalLookup::found;
}

PrincipalLookup acl_nfs4_id_of_account_name(bool is_group, std::string_view name, uint32_t* id) {
  const PrincipalLookup in_domain = acl_nfs4_id_of_domain_name(is_group, name, id);
  if (in_domain != PrincipalLookup::none) return in_domain;
  return principal_id_of_name(is_group, name, id);
}

bool acl_nfs4_name_is_number(const char* name) {
  const int saved = errno;  // a question, not an operation: errno stays
  uint32_t ignored = 0;
  const bool number = read_number(name, &ignored) != NumberReading::not_a_number;
  errno = saved;
  return number;
}

namespace {

// Whether acl_nfs4_set_who reads the database's name for id back as id: a
// name with "@" may spell a special principal, or be a name of the
// id-mapping domain that stands for another local principal. 1, 0, or -1
// with errno (ENOMEM, a lookup's reason).
int reads_back_as(bool is_group, const std::string& name, int32_t id) {
  if (acl_nfs4_name_is_number(name.c_str())) return 0;
  if (name.find('@') == std::string::npos) return 1;
  if (nfs4_is_other_special_who(name) || acl_nfs4_name_spells_special(name)) return 0;
  uint32_t local = 0;
  switch (const PrincipalLookup result = acl_nfs4_id_of_domain_name(is_group, name, &local)) {
    case PrincipalLookup::found:
      return local == static_cast<uint32_t>(id) ? 1 : 0;
    case PrincipalLookup::none:
      return 1;  // the whole name is looked up: this very account
    case PrincipalLookup::no_memory:
    case PrincipalLookup::failed:
      return principal_lookup_failure(result);
  }
  return -1;
}

}  // namespace

int acl_nfs4_get_who(const nfs4_ace* ace, int32_t* id_out, char* who_str, size_t size) {
  if (!ace) {
    errno = EINVAL;
    return -1;
  }
  if (ace->whotype != NFS4_WHO_NAMED) {
    const char* text = special_principal_text(ace->whotype);
    if (!text) {
      errno = EINVAL;
      return -1;
    }
    if (id_out) *id_out = -1;
    return who_str ? copy_who(text, who_str, size) : 0;
  }

  if (id_out) *id_out = ace->who_id;
  if (!who_str) return 0;
  if (acl_nfs4_who_is_kept(ace)) return copy_who(ace->who_name.c_str(), who_str, size);

  // A name that reads back as another principal (to acl_nfs4_set_who "2000"
  // is id 2000, whoever bears that name; "bob@DOMAIN" is the local bob) is
  // written by its id, like one without a name.
  std::string name;
  switch (const PrincipalLookup result = principal_name_of_id(names_group(ace), static_cast<uint32_t>(ace->who_id), &name)) {
    case PrincipalLookup::no_memory:
    case PrincipalLookup::failed:
      return principal_lookup_failure(result);
    case PrincipalLookup::found:
      switch (reads_back_as(names_group(ace), name, ace->who_id)) {
        case 1:
          return copy_who(name.c_str(), who_str, size);
        case 0:
          break;
        default:
          return -1;
      }
      break;
    case PrincipalLookup::none:
      break;
  }
  std::snprintf(who_str, size, "%d", ace->who_id);
  return 0;
}

int acl_nfs4_set_who(nfs4_ace* ace, uint32_t whotype, const char* name, const int32_t* id) {
  if (!ace || whotype > NFS4_WHO_EVERYONE) {
    errno = EINVAL;
    return -1;
  }
  if (whotype != NFS4_WHO_NAMED) {
    ace->whotype = whotype;
    ace->who_id = -1;
    ace->who_name.clear();
    return 0;
  }
  if (!name && !id) {
    print_error("acl_nfs4_set_who(): no principal was provided\n");
    errno = EINVAL;
    return -1;
  }
  if (!name) {
    ace->whotype = NFS4_WHO_NAMED;
    ace->who_id = *id;
    ace->who_name.clear();
    return 0;
  }
  uint32_t new_id = 0;
  if (std::strchr(name, '@') != nullptr) {
    // The special names beyond the three are no account of this system.
    if (nfs4_is_other_special_who(name)) return acl_nfs4_keep_who_name(ace, name);
    if (acl_nfs4_name_spells_special(name)) return refuse_name(name);
    // A local account (of the domain, or a fully qualified name), else a
    // principal of another system's naming, taken as it stands.
    switch (const PrincipalLookup result = acl_nfs4_id_of_account_name(names_group(ace), name, &new_id)) {
      case PrincipalLookup::found:
        break;
      case PrincipalLookup::none:
        return acl_nfs4_keep_who_name(ace, name);
      case PrincipalLookup::no_memory:
      case PrincipalLookup::failed:
        return principal_lookup_failure(result);
    }
  } else {
    switch (read_number(name, &new_id)) {
      case NumberReading::id:
        break;
      case NumberReading::out_of_range:
        return refuse_name(name);
      case NumberReading::not_a_number:
        if (id_of_named_account(names_group(ace), name, &new_id) != 0) return -1;
        break;
    }
  }
  // 0xffffffff is the "no id" of the system calls, never a principal.
  if (new_id == UINT32_MAX) return refuse_name(name);

  ace->whotype = NFS4_WHO_NAMED;
  ace->who_id = static_cast<int32_t>(new_id);
  ace->who_name.clear();
  return 0;
}
