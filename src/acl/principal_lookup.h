// One question to the user or group database, uncached: a name by id or an
// id by name, for a record of any size (the scratch area grows while the C
// library answers ERANGE). Thread-safe; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first scratch area handed to a reentrant database call; it doubles
// each time the record does not fit.
inline constexpr size_t WHO_BUFFER_SIZE = 65536;

enum class LookupResult {
  found,      // the out-parameter holds the answer
  not_found,  // the database has no such record
  failed,     // the database could not answer: errno tells why (ENOMEM too)
};

// What the reentrant calls report: 0 with no record, ENOENT, ESRCH, EBADF and
// EPERM mean that there is no record; any other error is a failure.
LookupResult lookup_result_of(int error, bool has_record);

// The out-parameter is written only when the result is found.
LookupResult user_name_of_uid(uint32_t uid, std::string* name);
LookupResult group_name_of_gid(uint32_t gid, std::string* name);
LookupResult uid_of_user_name(const char* name, uint32_t* uid);
LookupResult gid_of_group_name(const char* name, uint32_t* gid);

// A user's record as a caller that needs more than one field takes it.
struct UserAccount {
  uint32_t uid = 0;
  uint32_t gid = 0;  // the primary group
  std::string name;
};
LookupResult user_account_of_name(const char* name, UserAccount* account);
LookupResult user_account_of_uid(uint32_t uid, UserAccount* account);
