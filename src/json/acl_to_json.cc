#include "json/acl_to_json.h"

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/principal.h"
#include "common/no_memory.h"
#include "json/json_path.h"
#include "json/named_bits.h"

namespace {

constexpr uint32_t kInheritanceNamers = ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE;

// The row whose value is exactly value (types are values, not bit sets).
const NamedBits* row_with_value(std::span<const NamedBits> table, uint32_t value) {
  for (const NamedBits& row : table) {
    if (row.bits == value) return &row;
  }
  return nullptr;
}

json_t* json_name(std::string_view name) { return json_stringn(name.data(), name.size()); }

// Takes value over (the library drops it on failure); false with ENOMEM. A
// null value is a failed allocation too.
bool add(json_t* object, std::string_view name, json_t* value) {
  if (json_object_setn_new(object, name.data(), name.size(), value) == 0) return true;
  errno = ENOMEM;
  return false;
}

// {"NAME": true} for every row whose bits are all in bits, in table order.
JsonPtr true_members(std::span<const NamedBits> table, uint32_t bits) {
  JsonPtr object(json_object());
  if (!object) {
    errno = ENOMEM;
    return nullptr;
  }
  for (const NamedBits& row : table) {
    if ((bits & row.bits) == row.bits && !add(object.get(), row.name, json_true())) return nullptr;
  }
  return object;
}

class DocumentBuilder {
 public:
  explicit DocumentBuilder(JsonPrincipals principals) : principals_(principals) {}

  JsonPtr build(const nfs4_acl* acl, const char* path, const ObjectOwner* owner) {
    if (acl == nullptr || (acl->acl_flags & ~bits_of(json_aclflag_names)) != 0) {
      errno = EINVAL;
      return nullptr;
    }
    JsonPtr document(json_object());
    JsonPtr entries(json_array());
    if (!document || !entries) {
      errno = ENOMEM;
      return nullptr;
    }
    if (path != nullptr && !add_path_members(document.get(), path)) return nullptr;
    if (owner != nullptr && (!add(document.get(), "owner", principal_value(owner->uid, 0)) ||
                             !add(document.get(), "group", principal_value(owner->gid, ACE4_IDENTIFIER_GROUP)))) {
      return nullptr;
    }
    for (const nfs4_ace& ace : aces(acl)) {
      JsonPtr element = entry(ace);
      if (!element) return nullptr;
      if (json_array_append_new(entries.get(), element.release()) != 0) {
        errno = ENOMEM;
        return nullptr;
      }
    }
    if (!add(document.get(), "acl", entries.release())) return nullptr;
    if (acl->acl_flags != 0 &&
        !add(document.get(), "nfs41_flags", true_members(json_aclflag_names, acl->acl_flags).release())) {
      return nullptr;
    }
    return document;
  }

 private:
  JsonPtr entry(const nfs4_ace& ace) {
    const NamedBits* type = row_with_value(json_type_names, ace.type);
    if (type == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
    JsonPtr flags = flags_object(ace.flags);
    if (!flags) return nullptr;
    JsonPtr element(json_object());
    if (!element) {
      errno = ENOMEM;
      return nullptr;
    }
    if (!add(element.get(), "type", json_name(type->name)) ||
        !add(element.get(), "perms", true_members(json_perm_names, ace.access_mask).release()) ||
        !add(element.get(), "flags", flags.release()) || !add_principal(element.get(), ace) ||
        !add_unnamed_bits(element.get(), ace)) {
      return nullptr;
    }
    return element;
  }

  // The bits no name shows, as numbers, only where the entry has them: mask
  // bits beyond the named permissions, and the flag bits without a name (the
  // group flag among them) where they differ from what the tag implies.
  static bool add_unnamed_bits(json_t* element, const nfs4_ace& ace) {
    const uint32_t perms = ace.access_mask & json_unnamed_perm_bits();
    const uint32_t flags = ace.flags & json_unnamed_flag_bits();
    if (perms != 0 && !add(element, json_unnamed_perms_member, json_integer(perms))) return false;
    if (flags != acl_nfs4_implied_group_flag(&ace) && !add(element, json_unnamed_flags_member, json_integer(flags)))
      return false;
    return true;
  }

  // ACE4_IDENTIFIER_GROUP and other unnamed bits are left to the tag and to
  // the unnamed flags member, which give them back on import. The import
  // wants INHERIT_ONLY beside FILE_INHERIT or DIRECTORY_INHERIT but counts
  // only their presence, so an inherit-only entry without either carries
  // "FILE_INHERIT": false, which adds no bit.
  static JsonPtr flags_object(uint32_t flags) {
    const uint32_t named = flags & ~json_unnamed_flag_bits();
    JsonPtr object = true_members(json_flag_names, named);
    if (object && (named & ACE4_INHERIT_ONLY_ACE) != 0 && (named & kInheritanceNamers) == 0 &&
        !add(object.get(), "FILE_INHERIT", json_false())) {
      return nullptr;
    }
    return object;
  }

  bool add_principal(json_t* element, const nfs4_ace& ace) {
    switch (ace.whotype) {
      case NFS4_WHO_OWNER:
        return add(element, "tag", json_string("owner@"));
      case NFS4_WHO_GROUP:
        return add(element, "tag", json_string("group@"));
      case NFS4_WHO_EVERYONE:
        return add(element, "tag", json_string("everyone@"));
      case NFS4_WHO_NAMED:
        break;
      default:
        errno = EINVAL;
        return false;
    }
    const bool group = (ace.flags & ACE4_IDENTIFIER_GROUP) != 0;
    if (!add(element, "tag", json_string(group ? "GROUP" : "USER"))) return false;
    if (acl_nfs4_who_is_kept(&ace)) return add_kept_who(element, ace);
    if (JsonPtr who = name_value(ace)) return add(element, "who", who.release());
    return add(element, "id", json_integer(ace.who_id));
  }

  // A principal kept as written has no id: its "who" is all there is, with
  // numeric principals too. A name that is not UTF-8 (as an NFS client may
  // hand it over) is written as the object's name is: "who" for the reader,
  // "who_hex" with its bytes for the import.
  static bool add_kept_who(json_t* element, const nfs4_ace& ace) {
    const std::string_view name = ace.who_name;
    if (is_utf8(name)) return add(element, "who", json_name(name));
    return add(element, "who", json_name(lossy_utf8(name))) &&
           add(element, "who_hex", json_name(hex_of(name)));
  }

  // The principal's name as a JSON string when principals are names and the
  // name reads back; null otherwise (also for a name that is not UTF-8, which
  // cannot be a JSON string: the id says it then).
  JsonPtr name_value(const nfs4_ace& ace) {
    if (principals_ != JsonPrincipals::names) return nullptr;
    const std::optional<std::string> name = name_that_reads_back(ace);
    return name ? JsonPtr(json_string(name->c_str())) : nullptr;
  }

  // A user (or, with ACE4_IDENTIFIER_GROUP, a group) by name or by id; null
  // when memory runs out.
  json_t* principal_value(uint32_t id, uint32_t group_flag) {
    nfs4_ace probe;
    probe.whotype = NFS4_WHO_NAMED;
    probe.flags = group_flag;
    probe.who_id = static_cast<int32_t>(id);
    if (JsonPtr name = name_value(probe)) return name.release();
    return json_integer(id);
  }

  // The principal's name, when the import resolves it to this very id: not
  // a number (which also rules out the decimal text of an id without a
  // name), and not a name that the database gives to another id first.
  std::optional<std::string> name_that_reads_back(const nfs4_ace& ace) {
    const int saved = errno;
    // Room for any real name; a longer one (get_who's ERANGE) goes by its id.
    if (name_.empty()) name_.resize(WHO_BUFFER_SIZE + 1);
    std::optional<std::string> result;
    if (acl_nfs4_get_who(&ace, nullptr, name_.data(), name_.size()) == 0 && !acl_nfs4_name_is_number(name_.data())) {
      nfs4_ace probe;
      probe.flags = ace.flags & ACE4_IDENTIFIER_GROUP;  // the database the import asks
      if (acl_nfs4_set_who(&probe, NFS4_WHO_NAMED, name_.data(), nullptr) == 0 && probe.who_id == ace.who_id) {
        result = std::string(name_.data());
      }
    }
    errno = saved;
    return result;
  }

  JsonPrincipals principals_;
  std::vector<char> name_;
};

}  // namespace

JsonPtr acl_nfs4_to_json(const nfs4_acl* acl, const char* path, JsonPrincipals principals,
                         const ObjectOwner* owner) {
  return or_enomem(nullptr, [&] { return DocumentBuilder(principals).build(acl, path, owner); });
}
