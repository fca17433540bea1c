// What an ACL lets one user do to one object, evaluated as an NFSv4 server
// evaluates it: the entries in order; only allow and deny entries take part,
// and not those flagged inherit-only; the first entry that applies to the
// user and holds a permission decides it. Pure: no lookups, no system calls,
// but for the id-mapping domain (acl/nfs4_domain.h), worked out once when a
// principal kept as written is first met.
// Rights a server grants beside the ACL (the superuser, an owner's implicit
// rights, delete through the parent's delete_child) are not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "acl/object_owner.h"

// The user asked about: a uid and every group that counts as the user's.
struct AccessSubject {
  uint32_t uid = 0;
  std::vector<uint32_t> gids;
  // The user's and the groups' names (those they have), which a principal
  // kept as written meets as "name@DOMAIN" of the id-mapping domain.
  std::string name{};
  std::vector<std::string> group_names{};
};

enum class AccessVerdict { not_granted, allowed, denied };

struct AccessDecision {
  AccessVerdict verdict = AccessVerdict::not_granted;
  int entry = -1;  // 0-based position of the deciding entry; -1 when none decided
};

struct EffectiveAccess {
  uint32_t allowed = 0;  // the permissions granted (within ACE4_FULL_SET)
  // The decision for one of the fourteen permission bits of ACE4_FULL_SET.
  const AccessDecision& decision(uint32_t bit) const;
  std::array<AccessDecision, 32> by_bit_position{};
};

// True when ace applies to the user on this object: owner@ when the user owns
// it, group@ when its group is one of the user's, everyone@ always, a named
// user with the uid, a named group with one of the gids (the identifier-group
// flag decides only between named users and groups; a principal kept as
// written when it is "name@DOMAIN" with the user's or a group's name, a
// special name beyond the three never).
bool ace_names_subject(const nfs4_ace& ace, const AccessSubject& user, const ObjectOwner& object);

// The decision for every permission; a NULL ACL grants nothing.
EffectiveAccess acl_nfs4_effective_access(const nfs4_acl* acl, const AccessSubject& user,
                                          const ObjectOwner& object);
