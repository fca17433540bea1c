#include "cli/access_user.h"

#include <grp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "acl/principal.h"
#include "acl/principal_cache.h"
#include "acl/principal_lookup.h"
#include "common/escape.h"
#include "common/messages.h"
#include "common/no_memory.h"

namespace {

// 4294967295 is the system calls' "no id", never a user or group.
constexpr long long kLargestId = 4294967294LL;

enum class IdReading { name, id, out_of_range };

// Text that principal resolution would take as a number is a uid or gid
// here too, so that "1000" means the same everywhere; negative or larger
// numbers name no one.
IdReading read_id(const std::string& text, uint32_t* id) {
  if (!acl_nfs4_name_is_number(text.c_str())) return IdReading::name;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < 0 || value > kLargestId) return IdReading::out_of_range;
  *id = static_cast<uint32_t>(value);
  return IdReading::id;
}

// The user that text names, by name (or, when name is null, by uid), in
// *account; a failed lookup is reported. Throws std::bad_alloc.
LookupResult find_user(const std::string& text, const char* name, uint32_t uid, UserAccount* account) {
  const LookupResult result = name ? user_account_of_name(name, account) : user_account_of_uid(uid, account);
  if (result == LookupResult::failed) {
    if (errno == ENOMEM) throw std::bad_alloc();
    warn_msg("--access: cannot look up user %s: %s", escape_control_characters(text).c_str(), std::strerror(errno));
  }
  return result;
}

// The primary group and every group that lists the user, in getgrouplist's
// order. Throws std::bad_alloc.
std::vector<uint32_t> groups_of(const UserAccount& user) {
  std::vector<gid_t> gids(32);
  for (;;) {
    int count = static_cast<int>(gids.size());
    if (getgrouplist(user.name.c_str(), static_cast<gid_t>(user.gid), gids.data(), &count) != -1) {
      gids.resize(static_cast<size_t>(count));
      return {gids.begin(), gids.end()};
    }
    // count is now the number needed; grow at least twofold all the same.
    gids.resize(std::max(static_cast<size_t>(count), gids.size() * 2));
  }
}

NamedId named(bool is_group, uint32_t id) {
  NamedId out{id, std::nullopt};
  std::string name;
  switch (principal_name_of_id(is_group, id, &name)) {
    case PrincipalLookup::found:
      out.name = std::move(name);
      break;
    case PrincipalLookup::none:
    case PrincipalLookup::failed:  // reported; the id stands without a name
      break;
    case PrincipalLookup::no_memory:
      throw std::bad_alloc();
  }
  return out;
}

void add_group(std::vector<NamedId>* groups, uint32_t gid) {
  const bool known = std::any_of(groups->begin(), groups->end(), [gid](const NamedId& g) { return g.id == gid; });
  if (!known) groups->push_back(named(true, gid));
}

// The groups that LIST names, or none after a message.
std::optional<std::vector<NamedId>> listed_groups(std::string_view list) {
  std::vector<NamedId> groups;
  if (list.empty()) return groups;
  for (size_t start = 0;;) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item(list.substr(start, comma - start));
    if (item.empty()) {
      warn_msg("--groups: empty group name in %s", escape_control_characters(list).c_str());
      return std::nullopt;
    }
    uint32_t gid = 0;
    switch (read_id(item, &gid)) {
      case IdReading::out_of_range:
        warn_msg("--groups: %s is not a gid (0 to %lld)", escape_control_characters(item).c_str(), kLargestId);
        return std::nullopt;
      case IdReading::name:
        switch (principal_id_of_name(true, item, &gid)) {
          case PrincipalLookup::found:
            break;
          case PrincipalLookup::none:
            warn_msg("--groups: no such group: %s", escape_control_characters(item).c_str());
            return std::nullopt;
          case PrincipalLookup::failed:  // reported
            return std::nullopt;
          case PrincipalLookup::no_memory:
            throw std::bad_alloc();
        }
        break;
      case IdReading::id:
        break;
    }
    add_group(&groups, gid);
    if (comma == list.size()) return groups;
    start = comma + 1;
  }
}
// The names of the user and the groups, so that an entry kept as another
// system wrote it ("alice@example.com") meets them.
void set_names(AccessUser* user) {
  if (user->user.name) user->subject.name = *user->user.name;
  for (const NamedId& group : user->groups)
    if (group.name) user->subject.group_names.push_back(*group.name);
}


std::optional<AccessUser> resolve(const char* user_text, const char* groups_text) {
  if (!user_text) {
    warn_msg("--groups needs --access");
    return std::nullopt;
  }
  const std::string text(user_text);
  if (text.empty()) {
    warn_msg("--access needs a user name or uid");
    return std::nullopt;
  }
  uint32_t uid = 0;
  std::optional<UserAccount> record;
  UserAccount account;
  switch (read_id(text, &uid)) {
    case IdReading::out_of_range:
      warn_msg("--access: %s is not a uid (0 to %lld)", escape_control_characters(text).c_str(), kLargestId);
      return std::nullopt;
    case IdReading::id:
      switch (find_user(text, nullptr, uid, &account)) {
        case LookupResult::found:
          record = std::move(account);
          break;
        case LookupResult::not_found:  // a uid without a name is still a user
          break;
        case LookupResult::failed:
          return std::nullopt;
      }
      break;
    case IdReading::name:
      switch (find_user(text, text.c_str(), 0, &account)) {
        case LookupResult::found:
          record = std::move(account);
          break;
        case LookupResult::not_found:
          warn_msg("--access: no such user: %s", escape_control_characters(text).c_str());
          return std::nullopt;
        case LookupResult::failed:
          return std::nullopt;
      }
      uid = record->uid;
      break;
  }

  AccessUser user;
  user.user.id = uid;
  if (record) user.user.name = record->name;
  if (groups_text) {
    std::optional<std::vector<NamedId>> listed = listed_groups(groups_text);
    if (!listed) return std::nullopt;
    user.groups = std::move(*listed);
  } else if (record) {
    for (uint32_t gid : groups_of(*record)) add_group(&user.groups, gid);
  }
  user.subject.uid = uid;
  for (const NamedId& group : user.groups) user.subject.gids.push_back(group.id);
  set_names(&user);
  return user;
}

}  // namespace

std::optional<AccessUser> resolve_access_user(const char* user, const char* groups) {
  const auto report_no_memory = []() -> std::optional<AccessUser> {
    warn_msg("--access: %s", std::strerror(ENOMEM));
    return std::nullopt;
  };
  return or_enomem_with(report_no_memory, [&] { return resolve(user, groups); });
}
