#include "cli/get_listing.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "acl/principal.h"
#include "acl/principal_cache.h"
#include "common/escape.h"
#include "json/json_owners.h"
#include "text/aclflags_text.h"
#include "text/nfs4_ace_to_text_bsd.h"

std::string header_line(const std::string& label, const char* text) {
  return "# " + label + ": " + escape_control_characters(text) + '\n';
}

namespace {

// A user (or, with ACE4_IDENTIFIER_GROUP, a group) as the entry text names
// it: its name, or its id when it has none or when ids are asked for.
std::string principal_text(uint32_t id, bool is_group, bool numeric) {
  if (!numeric) {
    // The run's cache answers; a name that reads as a number is written by
    // its id, as entry text writes such a principal.
    std::string name;
    switch (principal_name_of_id(is_group, id, &name)) {
      case PrincipalLookup::found:
        if (!acl_nfs4_name_is_number(name.c_str())) return name;
        [[fallthrough]];
      case PrincipalLookup::none:
      case PrincipalLookup::failed:  // reported; the id still names the owner
        return std::to_string(static_cast<int32_t>(id));
      case PrincipalLookup::no_memory:
        break;
    }
  }
  return std::to_string(id);
}

}  // namespace

std::string owner_lines(const ObjectOwner& owner, int format_options) {
  const bool numeric = (format_options & FORMAT_NUMERIC_IDS) != 0;
  return header_line("owner", principal_text(owner.uid, false, numeric).c_str()) +
         header_line("group", principal_text(owner.gid, true, numeric).c_str());
}

std::optional<std::string> acl_text_entries(const nfs4_acl* acl, int format_options) {
  const std::unique_ptr<char[]> entries = _nfs4_acl_to_text_np(acl, nullptr, format_options | FORMAT_ALL_FLAGS);
  if (!entries) return std::nullopt;
  try {
    std::string text;
    if ((acl->acl_flags & ACL4_FLAGS_MASK) != 0) {
      std::string words;
      if (!aclflags_to_text(acl->acl_flags, &words)) return std::nullopt;
      text += header_line("flags", words.c_str());
    }
    text += entries.get();
    return text;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<std::string> acl_text_listing(const char* path, const nfs4_acl* acl, int format_options,
                                            const ObjectOwner* owner) {
  std::optional<std::string> entries = acl_text_entries(acl, format_options);
  if (!entries) return std::nullopt;
  try {
    std::string listing = header_line("file", path);
    if (owner != nullptr) listing += owner_lines(*owner, format_options);
    // The empty line after the entries, as the ACL printer writes it.
    listing += *entries;
    listing += '\n';
    return listing;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<std::string> acl_json_listing(const char* path, const nfs4_acl* acl, JsonPrincipals principals,
                                            const ObjectOwner* owner) {
  const JsonPtr document = acl_nfs4_to_json(acl, path, principals, owner);
  if (!document) return std::nullopt;
  // No dump flags: one line, ", " and ": " as separators.
  const CStringPtr text(json_dumps(document.get(), 0));
  if (!text) {
    errno = ENOMEM;
    return std::nullopt;
  }
  try {
    return std::string(text.get()) + '\n';
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}
