#include "acl/principal_cache.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "common/escape.h"
#include "common/messages.h"

namespace {

// The database's answer as the cache keeps it: a value, or a miss.
template <typename T>
using Answer = std::optional<T>;

const char* database_word(bool is_group) { return is_group ? "group" : "user"; }

// Users and groups apart: the same id or name may be both, as different
// principals.
struct Cache {
  std::mutex mutex;
  std::unordered_map<uint32_t, Answer<std::string>> names[2];  // [is_group], by id
  std::unordered_map<std::string, Answer<uint32_t>> ids[2];    // [is_group], by name
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// The remembered answer for key in table, or a new lookup made with ask
// (which fills a value and gives a LookupResult) and remembered unless it
// failed: the lock is held across the lookup so that nobody asks the
// database for the same key twice. describe() names the principal in the
// report of a failure. Out is written only when found.
template <typename Value, typename Table, typename Key, typename Ask, typename Describe>
PrincipalLookup lookup(Table& table, const Key& key, Ask ask, Describe describe, Value* out) {
  try {
    const std::lock_guard lock(cache().mutex);
    auto known = table.find(key);
    if (known == table.end()) {
      Value value{};
      switch (ask(&value)) {
        case LookupResult::found:
          known = table.emplace(key, std::move(value)).first;
          break;
        case LookupResult::not_found:
          known = table.emplace(key, std::nullopt).first;
          break;
        case LookupResult::failed: {
          const int error = errno;
          if (error == ENOMEM) return PrincipalLookup::no_memory;
          warn_msg("cannot look up %s: %s", describe().c_str(), std::strerror(error));
          errno = error;
          return PrincipalLookup::failed;
        }
      }
    }
    if (!known->second) return PrincipalLookup::none;
    *out = *known->second;
    return PrincipalLookup::found;
  } catch (const std::bad_alloc&) {
    return PrincipalLookup::no_memory;
  }
}

}  // namespace

PrincipalLookup principal_name_of_id(bool is_group, uint32_t id, std::string* name) {
  return lookup(
      cache().names[is_group], id,
      [&](std::string* found) { return is_group ? group_name_of_gid(id, found) : user_name_of_uid(id, found); },
      [&] { return std::string(is_group ? "gid " : "uid ") + std::to_string(id); }, name);
}

PrincipalLookup principal_id_of_name(bool is_group, std::string_view name, uint32_t* id) {
  try {
    const std::string key(name);
    return lookup(
        cache().ids[is_group], key,
        [&](uint32_t* found) {
          return is_group ? gid_of_group_name(key.c_str(), found) : uid_of_user_name(key.c_str(), found);
        },
        [&] { return std::string(database_word(is_group)) + " " + escape_control_characters(key); }, id);
  } catch (const std::bad_alloc&) {
    return PrincipalLookup::no_memory;
  }
}

void principal_cache_clear() {
  Cache& all = cache();
  const std::lock_guard lock(all.mutex);
  for (auto& table : all.names) table.clear();
  for (auto& table : all.ids) table.clear();
}
