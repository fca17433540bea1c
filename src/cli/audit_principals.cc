/*
 * Turns principals typed on the command line into a type, a group flag and an id, and tells
 * whether an ACL entry names one of them. A comma list is cut into pieces, and each is tried as a
 * special name first, then as a tag and qualifier resolved to an id. Entries are matched against
 * the parsed values by number, not by name. Within the parsing, errno carries the reason an id was
 * not found and decides which message is printed.
 */
#include "cli/audit_principals.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "acl/principal.h"
#include "acl/principal_cache.h"
#include "common/escape.h"
#include "common/messages.h"

namespace {

// The group flag and id count only for named principals, so a group@ entry matches whether or not
// it carries ACE4_IDENTIFIER_GROUP.
bool same(const AuditPrincipal& a, const AuditPrincipal& b) {
  return a.whotype == b.whotype && (a.whotype != NFS4_WHO_NAMED || (a.is_group == b.is_group && a.id == b.id));
}

std::optional<AuditPrincipal> special_principal(std::string_view text) {
  if (text == "owner@") return AuditPrincipal{NFS4_WHO_OWNER, false, 0};
  if (text == "group@") return AuditPrincipal{NFS4_WHO_GROUP, false, 0};
  if (text == "everyone@") return AuditPrincipal{NFS4_WHO_EVERYONE, false, 0};
  return std::nullopt;
}

// "user", "u", "group" or "g" before the qualifier: whether it names a group.
std::optional<bool> named_kind(std::string_view tag) {
  if (tag == "user" || tag == "u") return false;
  if (tag == "group" || tag == "g") return true;
  return std::nullopt;
}

// A number is that id, as entry text takes it; a name is looked up.
std::optional<uint32_t> named_id(bool is_group, const std::string& qualifier) {
  // The conversion is left to acl_nfs4_set_who on a throwaway entry, of which only the id is kept.
  if (acl_nfs4_name_is_number(qualifier.c_str())) {
    nfs4_ace scratch{};
    scratch.flags = is_group ? ACE4_IDENTIFIER_GROUP : 0;
    if (acl_nfs4_set_who(&scratch, NFS4_WHO_NAMED, qualifier.c_str(), nullptr) != 0) return std::nullopt;
    return static_cast<uint32_t>(scratch.who_id);
  }
  uint32_t id = 0;
  // A name of the id-mapping domain names the local account, as in entry text.
  switch (acl_nfs4_id_of_account_name(is_group, qualifier, &id)) {
    case PrincipalLookup::found:
      return id;
    case PrincipalLookup::none:
      errno = ENOENT;
      break;
    case PrincipalLookup::no_memory:
      errno = ENOMEM;
      break;
    case PrincipalLookup::failed:  // already reported with its reason
      errno = EIO;
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AuditPrincipal> parse_audit_principal(std::string_view text, const char* option) {
  if (std::optional<AuditPrincipal> special = special_principal(text)) return special;
  const size_t colon = text.find(':');
  // Only the first colon splits, so "user:a:b" has the qualifier "a:b". Without a colon the kind
  // stays empty, which refuses the text before colon + 1 could wrap.
  const std::optional<bool> is_group =
      colon == std::string_view::npos ? std::nullopt : named_kind(text.substr(0, colon));
  const std::string shown = escape_control_characters(std::string(text));
  if (!is_group || colon + 1 == text.size()) {
    warn_msg("%s: \"%s\" is no principal (user:NAME, group:NAME, owner@, group@ or everyone@)", option,
             shown.c_str());
    return std::nullopt;
  }
  const std::string qualifier(text.substr(colon + 1));
  // Cleared so that an EIO left by an earlier call is not taken for a failure already reported,
  // which would leave the refusal without a message.
  errno = 0;
  const std::optional<uint32_t> id = named_id(*is_group, qualifier);
  if (!id) {
    if (errno == EIO) {
      // The lookup's own message said why.
    } else if (errno == ENOMEM) {
      warn_msg("%s: \"%s\": %s", option, shown.c_str(), std::strerror(errno));
    } else {
      warn_msg("%s: no such %s: \"%s\"", option, *is_group ? "group" : "user",
               escape_control_characters(qualifier).c_str());
    }
    return std::nullopt;
  }
  return AuditPrincipal{NFS4_WHO_NAMED, *is_group, *id};
}

std::optional<std::vector<AuditPrincipal>> parse_audit_principals(const char* list) {
  std::vector<AuditPrincipal> principals;
  std::string_view rest(list);
  while (true) {
    const size_t comma = rest.find(',');
    // An empty piece is refused like any bad one, so "owner@," fails on its second round, and one
    // refusal discards the whole list.
    const std::optional<AuditPrincipal> principal = parse_audit_principal(rest.substr(0, comma), "--who");
    if (!principal) return std::nullopt;
    bool known = false;
    for (const AuditPrincipal& earlier : principals) known = known || same(earlier, *principal);
    if (!known) principals.push_back(*principal);
    if (comma == std::string_view::npos) return principals;
    rest.remove_prefix(comma + 1);
  }
}

bool names_principal(const nfs4_ace& ace, const AuditPrincipal& principal) {
  // A principal kept as written is no local id, whatever who_id holds.
  if (ace.whotype == NFS4_WHO_NAMED && !acl_nfs4_names_local_id(&ace)) return false;
  return same(principal, {ace.whotype, (ace.flags & ACE4_IDENTIFIER_GROUP) != 0, static_cast<uint32_t>(ace.who_id)});
}

// An empty list matches no entry.
bool names_any(const nfs4_ace& ace, const std::vector<AuditPrincipal>& principals) {
  for (const AuditPrincipal& principal : principals) {
    if (names_principal(ace, principal)) return true;
  }
  return false;
}
