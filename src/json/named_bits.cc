/*
 * Holds the name tables of the JSON vocabulary and turns names into bits. The tables are
 * file-local constexpr arrays, published through the spans that the header declares. bits_named
 * looks up one name, and collect_named_bits uses it on the members of a {"NAME": boolean} object.
 * A caller that gets a problem back hands the same result to collected_bits_problem for the
 * message text.
 */
#include "json/named_bits.h"

#include "acl/nfs4_acl.h"
#include "json/verrors.h"

namespace {

// These rows hold whole type values rather than single bits, so they suit a lookup by name but not
// a union; ALLOW is 0.
constexpr NamedBits kTypes[] = {
    {"ALLOW", ACE4_ACCESS_ALLOWED_ACE_TYPE},
    {"DENY", ACE4_ACCESS_DENIED_ACE_TYPE},
    {"AUDIT", ACE4_SYSTEM_AUDIT_ACE_TYPE},
    {"ALARM", ACE4_SYSTEM_ALARM_ACE_TYPE},
};

constexpr uint32_t kReadSet =
    ACE4_READ_DATA | ACE4_READ_NAMED_ATTRS | ACE4_EXECUTE | ACE4_READ_ATTRIBUTES | ACE4_READ_ACL;
// TRAVERSE is READ less one bit: 0x200a9 becomes 0x200a8.
constexpr NamedBits kPermSets[] = {
    {"FULL_CONTROL", ACE4_FULL_SET},
    {"MODIFY", ACE4_FULL_SET & ~(ACE4_WRITE_ACL | ACE4_WRITE_OWNER)},
    {"READ", kReadSet},
    {"TRAVERSE", kReadSet & ~ACE4_READ_DATA},
};

constexpr NamedBits kPerms[] = {
    {"READ_DATA", ACE4_READ_DATA},
    {"WRITE_DATA", ACE4_WRITE_DATA},
    {"EXECUTE", ACE4_EXECUTE},
    {"APPEND_DATA", ACE4_APPEND_DATA},
    {"DELETE_CHILD", ACE4_DELETE_CHILD},
    {"DELETE", ACE4_DELETE},
    {"READ_ATTRIBUTES", ACE4_READ_ATTRIBUTES},
    {"WRITE_ATTRIBUTES", ACE4_WRITE_ATTRIBUTES},
    {"READ_NAMED_ATTRS", ACE4_READ_NAMED_ATTRS},
    {"WRITE_NAMED_ATTRS", ACE4_WRITE_NAMED_ATTRS},
    {"READ_ACL", ACE4_READ_ACL},
    {"WRITE_ACL", ACE4_WRITE_ACL},
    {"WRITE_OWNER", ACE4_WRITE_OWNER},
    {"SYNCHRONIZE", ACE4_SYNCHRONIZE},
};

// NOINHERIT is a valid name with the value 0. bits_named returns an optional so that this 0 stays
// distinct from a name that is not found.
constexpr NamedBits kFlagSets[] = {
    {"INHERIT", ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE},
    {"NOINHERIT", 0},
};

constexpr NamedBits kFlags[] = {
    {"FILE_INHERIT", ACE4_FILE_INHERIT_ACE},
    {"DIRECTORY_INHERIT", ACE4_DIRECTORY_INHERIT_ACE},
    {"INHERIT_ONLY", ACE4_INHERIT_ONLY_ACE},
    {"NO_PROPAGATE_INHERIT", ACE4_NO_PROPAGATE_INHERIT_ACE},
    {"SUCCESSFUL_ACCESS", ACE4_SUCCESSFUL_ACCESS_ACE_FLAG},
    {"FAILED_ACCESS", ACE4_FAILED_ACCESS_ACE_FLAG},
    {"INHERITED", ACE4_INHERITED_ACE},
};

constexpr NamedBits kAclFlags[] = {
    {"AUTOINHERIT", ACL4_AUTO_INHERIT},
    {"PROTECTED", ACL4_PROTECTED},
    {"DEFAULTED", ACL4_DEFAULTED},
};

}  // namespace

const std::span<const NamedBits> json_type_names(kTypes);
const std::span<const NamedBits> json_perm_set_names(kPermSets);
const std::span<const NamedBits> json_perm_names(kPerms);
const std::span<const NamedBits> json_flag_set_names(kFlagSets);
const std::span<const NamedBits> json_flag_names(kFlags);
const std::span<const NamedBits> json_aclflag_names(kAclFlags);

uint32_t bits_of(std::span<const NamedBits> table) {
  uint32_t bits = 0;
  for (const NamedBits& row : table) bits |= row.bits;
  return bits;
}

// The complement spans all 32 bits, so a mask bit is either in kPerms or counted here. Adding a
// row to kPerms takes its bit out of this value.
uint32_t json_unnamed_perm_bits() { return ~bits_of(json_perm_names); }
uint32_t json_unnamed_flag_bits() { return ~bits_of(json_flag_names); }

std::optional<uint32_t> bits_named(std::span<const NamedBits> table, std::string_view name) {
  for (const NamedBits& row : table) {
    if (row.name == name) return row.bits;
  }
  return std::nullopt;
}

// A false member still needs a known name but adds no bit. The returned name points at the key
// inside object, so object must outlive the use of the result. Callers check first that object is
// a JSON object, because another kind of value has no members to visit and would give 0 bits
// without a problem.
CollectedBits collect_named_bits(json_t* object, std::span<const NamedBits> table) {
  CollectedBits collected;
  const char* name = nullptr;
  json_t* value = nullptr;
  json_object_foreach(object, name, value) {
    if (!json_is_boolean(value)) return {0, CollectedBits::not_boolean, name};
    const std::optional<uint32_t> bits = bits_named(table, name);
    if (!bits) return {0, CollectedBits::unknown_name, name};
    if (json_is_true(value)) collected.bits |= *bits;
  }
  return collected;
}

// Call this only with a problem set: without one, name is null and the text would be the "Invalid"
// form.
CStringPtr collected_bits_problem(const CollectedBits& collected, const char* what) {
  if (collected.problem == CollectedBits::not_boolean) {
    return format_text("%s [%s] is not boolean.", what, collected.name);
  }
  return format_text("Invalid %s: %s", what, collected.name);
}
