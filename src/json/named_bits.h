// The JSON import's vocabularies: exact names (case included) for ACE types,
// permissions, ACE flags and ACL flags, and the {"NAME": true|false} objects
// that collect single bits.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "json/json_owners.h"

struct NamedBits {
  std::string_view name;
  uint32_t bits;
};

// The vocabularies in lookup order, shared by the import and the export so
// that both speak exactly the same names.
extern const std::span<const NamedBits> json_type_names;      // "type": "ALLOW" ... "ALARM"
extern const std::span<const NamedBits> json_perm_set_names;  // "perms": {"BASIC": ...}
extern const std::span<const NamedBits> json_perm_names;      // "perms": single permissions
extern const std::span<const NamedBits> json_flag_set_names;  // "flags": {"BASIC": ...}
// "flags": single ACE flags. ACE4_IDENTIFIER_GROUP has no name: the tag supplies it.
extern const std::span<const NamedBits> json_flag_names;
extern const std::span<const NamedBits> json_aclflag_names;  // "nfs41_flags" members

// The entry members for the bits that no name shows, as numbers: the mask's
// bits beyond the named permissions, and the flag bits without a name
// (ACE4_IDENTIFIER_GROUP among them), the latter given exactly and written
// only where they differ from what the tag implies.
inline constexpr const char* json_unnamed_perms_member = "unnamed_perms";
inline constexpr const char* json_unnamed_flags_member = "unnamed_flags";
uint32_t json_unnamed_perm_bits();
uint32_t json_unnamed_flag_bits();

// The union of the table's bits.
uint32_t bits_of(std::span<const NamedBits> table);

// The bits of the row named exactly name.
std::optional<uint32_t> bits_named(std::span<const NamedBits> table, std::string_view name);

// The members of a {"NAME": boolean} object, visited in document order until
// the first problem: a value that is not a boolean, then a name not in table.
struct CollectedBits {
  enum Problem { none, not_boolean, unknown_name };
  uint32_t bits = 0;         // the true members' bits; meaningful when problem is none
  Problem problem = none;
  const char* name = nullptr;  // the member with the problem
};
CollectedBits collect_named_bits(json_t* object, std::span<const NamedBits> table);

// The message for a collected problem, what naming the kind of member ("ACE
// perm", "ACE flag", "ACL flag"): "<what> [NAME] is not boolean." or
// "Invalid <what>: NAME". Null, with errno, when it cannot be formatted.
CStringPtr collected_bits_problem(const CollectedBits& collected, const char* what);

// The text of a JSON string value, which holds no NUL.
inline std::string_view json_text(const json_t* string) {
  return {json_string_value(string), json_string_length(string)};
}
