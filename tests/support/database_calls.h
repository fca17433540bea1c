// For the tests of principal lookups: the linker sends the four reentrant
// database calls through database_calls.cc (link it into the test binary with
// -Wl,--wrap= for getpwuid_r, getgrgid_r, getpwnam_r and getgrnam_r), which
// counts them and can make them answer as a failing or tight database would.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

enum DatabaseCall { uid_lookup, gid_lookup, user_name_lookup, group_name_lookup, kDatabaseCalls };

// The calls made since the last reset, by kind, and the scratch sizes they
// were given, in order.
std::vector<int> database_call_counts();
std::vector<size_t> database_scratch_sizes();
void reset_database_calls();

// While one lives, every call answers error (no record) instead of asking
// the database when error is not 0 (a negative error: -1 with -error in
// errno, as some name-service shims answer), and ERANGE while its scratch area is
// smaller than fits_from; otherwise the real database answers.
class DatabaseFault {
 public:
  DatabaseFault(int error, size_t fits_from);
  ~DatabaseFault();
  DatabaseFault(const DatabaseFault&) = delete;
  DatabaseFault& operator=(const DatabaseFault&) = delete;
};

}  // namespace testsupport
