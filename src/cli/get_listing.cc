#include "cli/get_listing.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "common/escape.h"
#include "json/json_owners.h"
#include "text/aclflags_text.h"
#include "text/nfs4_ace_to_text_bsd.h"

std::string header_line(const std::string& label, const char* text) {
  return "# " + label + ": " + escape_control_characters(text) + '\n';
}

std::optional<std::string> acl_text_listing(const char* path, const nfs4_acl* acl, int format_options) {
  const std::unique_ptr<char[]> entries = _nfs4_acl_to_text_np(acl, nullptr, format_options | FORMAT_ALL_FLAGS);
  if (!entries) return std::nullopt;
  try {
    std::string listing = header_line("file", path);
    if ((acl->acl_flags & ACL4_FLAGS_MASK) != 0) {
      std::string words;
      if (!aclflags_to_text(acl->acl_flags, &words)) return std::nullopt;
      listing += header_line("flags", words.c_str());
    }
    // The empty line after the entries, as the ACL printer writes it.
    listing += entries.get();
    listing += '\n';
    return listing;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<std::string> acl_json_listing(const char* path, const nfs4_acl* acl, JsonPrincipals principals) {
  const JsonPtr document = acl_nfs4_to_json(acl, path, principals);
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
