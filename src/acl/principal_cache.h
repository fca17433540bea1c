// The user and group databases as principal resolution asks them, each answer
// remembered for the rest of the process (one run): names by id and ids by
// name, users and groups apart, misses as well as records. Safe to call from
// several threads; a mutex lets one lookup run at a time, so a principal is
// looked up once however many threads ask for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The scratch area handed to each reentrant database call; it is obtained for
// one lookup and released right after it. A record that does not fit counts
// as no record.
inline constexpr size_t WHO_BUFFER_SIZE = 65536;

enum class PrincipalLookup {
  found,      // the out-parameter holds the answer
  none,       // no record (or the lookup failed): remembered like a record
  no_memory,  // no scratch area or no room for the answer: nothing remembered
};

// The name of the user (is_group false) or group with this id.
PrincipalLookup principal_name_of_id(bool is_group, uint32_t id, std::string* name);

// The uid or gid of the user (is_group false) or group with this name.
PrincipalLookup principal_id_of_name(bool is_group, std::string_view name, uint32_t* id);

// Forgets every answer, for a caller that starts another run in the same
// process or knows that the databases have changed.
void principal_cache_clear();
