// The user and group databases as principal resolution asks them, each answer
// remembered for the rest of the process (one run): names by id and ids by
// name, users and groups apart, misses as well as records. A lookup that
// fails is reported and not remembered, so the next question asks again.
// Safe to call from several threads; a mutex lets one lookup run at a time,
// so a principal is looked up once however many threads ask for it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "acl/principal_lookup.h"

enum class PrincipalLookup {
  found,      // the out-parameter holds the answer
  none,       // no such record: remembered like a record
  no_memory,  // no scratch area or no room for the answer: nothing remembered, no message
  failed,     // the database could not answer: reported ("prog: cannot look up
              // group NAME: REASON"), errno set, nothing remembered
};

// The 0/-1 form of a lookup that did not answer (no_memory or failed): -1,
// with errno ENOMEM for no_memory (a failed lookup has set errno itself).
inline int principal_lookup_failure(PrincipalLookup result) {
  if (result == PrincipalLookup::no_memory) errno = ENOMEM;
  return -1;
}

// The name of the user (is_group false) or group with this id.
PrincipalLookup principal_name_of_id(bool is_group, uint32_t id, std::string* name);

// The uid or gid of the user (is_group false) or group with this name.
PrincipalLookup principal_id_of_name(bool is_group, std::string_view name, uint32_t* id);

// Forgets every answer, for a caller that starts another run in the same
// process or knows that the databases have changed.
void principal_cache_clear();
