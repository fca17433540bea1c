#include "acl/effective_access.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "acl/nfs4_domain.h"

namespace {

bool in_groups(const AccessSubject& user, uint32_t gid) {
  return std::find(user.gids.begin(), user.gids.end(), gid) != user.gids.end();
}

// Audit and alarm entries only log, and an inherit-only entry is there for
// the objects created below, not for this one.
bool takes_part(const nfs4_ace& ace) {
  return (ace.type == ACE4_ACCESS_ALLOWED_ACE_TYPE || ace.type == ACE4_ACCESS_DENIED_ACE_TYPE) &&
         (ace.flags & ACE4_INHERIT_ONLY_ACE) == 0;
}

// A kept principal is the user when it is the user's (or one of the groups')
// name in the id-mapping domain; a special name beyond the three is no one
// the ACL can tell here.
bool kept_who_names(const nfs4_ace& ace, const AccessSubject& user) {
  if (acl_nfs4_who_is_other_special(&ace)) return false;
  const std::string_view who = ace.who_name;
  const size_t at = who.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view local = who.substr(0, at);
  const auto names = [&] {
    if ((ace.flags & ACE4_IDENTIFIER_GROUP) == 0) return !user.name.empty() && local == user.name;
    return std::find(user.group_names.begin(), user.group_names.end(), local) != user.group_names.end();
  };
  // The domain last: it is worked out only for a name that could be the user's.
  return names() && who.substr(at + 1) == nfs4_idmap_domain();
}

}  // namespace

const AccessDecision& EffectiveAccess::decision(uint32_t bit) const {
  return by_bit_position[static_cast<size_t>(std::countr_zero(bit))];
}

bool ace_names_subject(const nfs4_ace& ace, const AccessSubject& user, const ObjectOwner& object) {
  const auto who = static_cast<uint32_t>(ace.who_id);
  switch (ace.whotype) {
    case NFS4_WHO_OWNER:
      return user.uid == object.uid;
    case NFS4_WHO_GROUP:
      return in_groups(user, object.gid);
    case NFS4_WHO_EVERYONE:
      return true;
    case NFS4_WHO_NAMED:
      if (acl_nfs4_who_is_kept(&ace)) return kept_who_names(ace, user);
      return (ace.flags & ACE4_IDENTIFIER_GROUP) != 0 ? in_groups(user, who) : who == user.uid;
    default:
      return false;
  }
}

EffectiveAccess acl_nfs4_effective_access(const nfs4_acl* acl, const AccessSubject& user,
                                          const ObjectOwner& object) {
  EffectiveAccess result;
  uint32_t undecided = ACE4_FULL_SET;
  int position = 0;
  for (const nfs4_ace& ace : aces(acl)) {
    if (undecided == 0) break;
    const int entry = position++;
    if (!takes_part(ace) || !ace_names_subject(ace, user, object)) continue;
    const uint32_t decided = ace.access_mask & undecided;
    const bool allows = ace.type == ACE4_ACCESS_ALLOWED_ACE_TYPE;
    if (allows) result.allowed |= decided;
    for (uint32_t bits = decided; bits != 0; bits &= bits - 1) {
      result.by_bit_position[static_cast<size_t>(std::countr_zero(bits))] = {
          allows ? AccessVerdict::allowed : AccessVerdict::denied, entry};
    }
    undecided &= ~decided;
  }
  return result;
}
