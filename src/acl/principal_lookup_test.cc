/*
 * Checks how the lookups sort database errors, report missing records and grow their scratch area.
 * A table of lookups with their expected texts lets the error and growth tests run the same checks
 * on each, while a DatabaseFault in scope sets the error, or the scratch size below which the
 * database answers ERANGE. The recorded scratch sizes show each retry, so they are reset before a
 * test compares them.
 */
#include "acl/principal_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/database_calls.h"

// The users and groups come from tests/data through nss_wrapper (alice is
// uid 1000 and gid 1000, devs is gid 2000); support/database_calls.cc stands
// between the lookups and the database to make it fail or answer ERANGE.

namespace {

// One lookup of each kind, on a principal that exists, with what it found as
// text so that one table checks them all.
struct Kind {
  const char* what;
  std::function<LookupResult(std::string*)> look;
  std::string answer;
};

// The id and account lookups fill a local and format it after the call, so their text is written
// even on a miss or failure; only the returned result tells these apart. An account reads
// name:uid:gid, as in "bob:1001:1001".
std::vector<Kind> kinds() {
  return {
      {"user name of uid", [](std::string* out) { return user_name_of_uid(1000, out); }, "alice"},
      {"group name of gid", [](std::string* out) { return group_name_of_gid(2000, out); }, "devs"},
      {"uid of user name",
       [](std::string* out) {
         uint32_t id = 0;
         const LookupResult r = uid_of_user_name("bob", &id);
         *out = std::to_string(id);
         return r;
       },
       "1001"},
      {"gid of group name",
       [](std::string* out) {
         uint32_t id = 0;
         const LookupResult r = gid_of_group_name("devs", &id);
         *out = std::to_string(id);
         return r;
       },
       "2000"},
      {"user account of name",
       [](std::string* out) {
         UserAccount account;
         const LookupResult r = user_account_of_name("bob", &account);
         *out = account.name + ":" + std::to_string(account.uid) + ":" + std::to_string(account.gid);
         return r;
       },
       "bob:1001:1001"},
      {"user account of uid",
       [](std::string* out) {
         UserAccount account;
         const LookupResult r = user_account_of_uid(1000, &account);
         *out = account.name + ":" + std::to_string(account.uid) + ":" + std::to_string(account.gid);
         return r;
       },
       "alice:1000:1000"},
  };
}

TEST(PrincipalLookup, EachErrorOfTheDatabaseIsAMissOrAFailure) {
  struct ErrorCase {
    int error;  // negative: -1 returned with -error in errno
    LookupResult result;
    int errno_after;  // for a failure
  };
  // The negative rows take the path where the call returns -1: -EIO must end as failed with errno
  // EIO, just as a returned EIO does, and -ENOENT as a miss.
  const ErrorCase cases[] = {
      {ENOENT, LookupResult::not_found, 0}, {ESRCH, LookupResult::not_found, 0},
      {EBADF, LookupResult::not_found, 0},  {EPERM, LookupResult::not_found, 0},
      {-ENOENT, LookupResult::not_found, 0}, {EIO, LookupResult::failed, EIO},
      {EAGAIN, LookupResult::failed, EAGAIN}, {EMFILE, LookupResult::failed, EMFILE},
      {EINTR, LookupResult::failed, EINTR},  {-EIO, LookupResult::failed, EIO},
  };
  for (const Kind& kind : kinds()) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ", error " + std::to_string(c.error));
      const testsupport::DatabaseFault fault(c.error, 0);
      std::string out = "untouched";
      // Cleared so that an errno left by an earlier row cannot pass for the one this lookup must
      // set.
      errno = 0;
      EXPECT_EQ(kind.look(&out), c.result);
      // A miss promises nothing about errno, so it is checked for failures alone.
      if (c.result == LookupResult::failed) {
        EXPECT_EQ(errno, c.errno_after);
      }
    }
  }
}

// Runs without a fault, on ids and names that have no record. The last two checks hold the lookups
// to leaving their out-parameters alone on a miss.
TEST(PrincipalLookup, NoRecordWithoutAnErrorIsAMiss) {
  std::string name;
  uint32_t id = 0;
  UserAccount account;
  EXPECT_EQ(user_name_of_uid(4242, &name), LookupResult::not_found);
  EXPECT_EQ(group_name_of_gid(4242, &name), LookupResult::not_found);
  EXPECT_EQ(uid_of_user_name("nosuchuser", &id), LookupResult::not_found);
  EXPECT_EQ(gid_of_group_name("carol", &id), LookupResult::not_found);  // a user, not a group
  EXPECT_EQ(user_account_of_name("nosuchuser", &account), LookupResult::not_found);
  EXPECT_EQ(name, "");
  EXPECT_EQ(id, 0u);
}

TEST(PrincipalLookup, ARecordLargerThanTheScratchAreaIsFoundWithADoubledOne) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.what);
    testsupport::reset_database_calls();
    // The record fits at 8 * 65536 = 524288 bytes, so the first three sizes get ERANGE and the
    // fourth try succeeds.
    const testsupport::DatabaseFault fault(0, 8 * WHO_BUFFER_SIZE);
    std::string out;
    ASSERT_EQ(kind.look(&out), LookupResult::found);
    EXPECT_EQ(out, kind.answer);
    EXPECT_EQ(testsupport::database_scratch_sizes(),
              (std::vector<size_t>{WHO_BUFFER_SIZE, 2 * WHO_BUFFER_SIZE, 4 * WHO_BUFFER_SIZE, 8 * WHO_BUFFER_SIZE}));
  }
}

TEST(PrincipalLookup, ADatabaseThatNeverFitsEndsAtAGibibyteWithERANGE) {
  testsupport::reset_database_calls();
  // No size can satisfy this fault, so the lookup doubles from 2^16 to 2^30 bytes, 15 calls, and
  // must then give up instead of looping on.
  const testsupport::DatabaseFault fault(0, SIZE_MAX);
  uint32_t id = 0;
  errno = 0;
  EXPECT_EQ(gid_of_group_name("devs", &id), LookupResult::failed);
  EXPECT_EQ(errno, ERANGE);
  const std::vector<size_t> sizes = testsupport::database_scratch_sizes();
  ASSERT_FALSE(sizes.empty());
  // The two ends are pinned: growth starts at the usual first area, and the largest size is itself
  // tried before ERANGE is reported.
  EXPECT_EQ(sizes.front(), WHO_BUFFER_SIZE);
  EXPECT_EQ(sizes.back(), size_t{1} << 30);
}

}  // namespace
