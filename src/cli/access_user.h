// The user that ravlen-get --access asks about: --access=USER, a user name or
// a uid, with the user's groups from the databases (the primary group and
// every group that lists the user, as getgrouplist gives them), or the
// groups that --groups=LIST names instead (names or gids, comma-separated;
// an empty LIST is no group at all).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acl/effective_access.h"

// A user or group: its id, and its name when the database has one.
struct NamedId {
  uint32_t id = 0;
  std::optional<std::string> name;
};

struct AccessUser {
  NamedId user;
  std::vector<NamedId> groups;  // in the databases' (or LIST's) order, each once
  AccessSubject subject;        // the same ids, as the evaluation takes them
};

// The user from --access (null when not given) and --groups (null when not
// given). None after a message on standard error when user is null, empty,
// a number outside 0..4294967294 or an unknown name, or when LIST holds an
// empty, unknown or out-of-range group; ENOMEM is reported the same way.
std::optional<AccessUser> resolve_access_user(const char* user, const char* groups);
