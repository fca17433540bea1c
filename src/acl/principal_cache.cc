#include "acl/principal_cache.h"

#include <grp.h>
#include <pwd.h>

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

#include "common/no_memory.h"

namespace {

using Scratch = std::unique_ptr<char[]>;

Scratch new_scratch() { return Scratch(new (std::nothrow) char[WHO_BUFFER_SIZE]); }

// The database's answer as the cache keeps it: a value, or a miss.
template <typename T>
using Answer = std::optional<T>;

Answer<std::string> ask_name_of_id(bool is_group, uint32_t id, char* scratch) {
  if (is_group) {
    struct group grp {};
    struct group* found = nullptr;
    if (getgrgid_r(static_cast<gid_t>(id), &grp, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return {};
    return std::string(found->gr_name);
  }
  passwd pwd{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(id), &pwd, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return {};
  return std::string(found->pw_name);
}

Answer<uint32_t> ask_id_of_name(bool is_group, const char* name, char* scratch) {
  if (is_group) {
    struct group grp {};
    struct group* found = nullptr;
    if (getgrnam_r(name, &grp, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return {};
    return static_cast<uint32_t>(found->gr_gid);
  }
  passwd pwd{};
  passwd* found = nullptr;
  if (getpwnam_r(name, &pwd, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return {};
  return static_cast<uint32_t>(found->pw_uid);
}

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

// The remembered answer for key in table, or a new lookup made with ask and
// remembered: the lock is held across the lookup so that nobody asks the
// database for the same key twice. Out is written only when found.
template <typename Table, typename Key, typename Ask, typename Out>
PrincipalLookup lookup(Table& table, const Key& key, Ask ask, Out* out) {
  return or_enomem(PrincipalLookup::no_memory, [&] {
    const std::lock_guard lock(cache().mutex);
    auto known = table.find(key);
    if (known == table.end()) {
      const Scratch scratch = new_scratch();
      if (!scratch) return PrincipalLookup::no_memory;
      known = table.emplace(key, ask(scratch.get())).first;
    }
    if (!known->second) return PrincipalLookup::none;
    *out = *known->second;
    return PrincipalLookup::found;
  });
}

}  // namespace

PrincipalLookup principal_name_of_id(bool is_group, uint32_t id, std::string* name) {
  return lookup(cache().names[is_group], id,
                [&](char* scratch) { return ask_name_of_id(is_group, id, scratch); }, name);
}

PrincipalLookup principal_id_of_name(bool is_group, std::string_view name, uint32_t* id) {
  return or_enomem(PrincipalLookup::no_memory, [&] {
    const std::string key(name);
    return lookup(cache().ids[is_group], key,
                  [&](char* scratch) { return ask_id_of_name(is_group, key.c_str(), scratch); }, id);
  });
}

void principal_cache_clear() {
  Cache& all = cache();
  const std::lock_guard lock(all.mutex);
  for (auto& table : all.names) table.clear();
  for (auto& table : all.ids) table.clear();
}
