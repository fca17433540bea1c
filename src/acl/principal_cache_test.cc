#include "acl/principal_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "acl/principal.h"
#include "support/database_calls.h"
#include "support/scratch_exhaustion.h"
#include "support/test_idmap_domain.h"

// The users and groups come from tests/data through nss_wrapper; the linker
// sends the four database calls through support/database_calls.cc (see
// CMakeLists.txt), so the tests see how often the database was asked.

namespace {

using testsupport::DatabaseCall;
using testsupport::gid_lookup;
using testsupport::group_name_lookup;
using testsupport::kDatabaseCalls;
using testsupport::uid_lookup;
using testsupport::user_name_lookup;
using Call = DatabaseCall;

// Every test starts with nothing remembered and nothing counted.
class PrincipalCache : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  static void reset() {
    principal_cache_clear();
    testsupport::reset_database_calls();
  }
  static std::vector<int> counts() { return testsupport::database_call_counts(); }
  // One call of the given kind and none of the others.
  static std::vector<int> one(Call call) {
    std::vector<int> out(kDatabaseCalls, 0);
    out[call] = 1;
    return out;
  }
};

AcePtr named_entry(int32_t who_id, uint32_t flags) {
  return AcePtr(nfs4_new_ace(1, ACE4_ACCESS_ALLOWED_ACE_TYPE, flags, 0, NFS4_WHO_NAMED, who_id));
}

// Set up before any test runs: names with "@" may be of the domain.
const std::string kDomain = testsupport::test_idmap_domain();

// A name with "@" is the local name of the id-mapping domain (any case),
// else a local account of that whole name (fully qualified names), and is
// kept as written only when the database has no such account; the special
// names beyond the three are kept without asking.
TEST_F(PrincipalCache, NamesWithAtAreLocalFirstThenKept) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t id;               // -1: kept as written
    std::vector<int> calls;   // uid, gid, user name, group name lookups
  };
  const Case cases[] = {
      {"alice@example.com", 0, 1000, {0, 0, 1, 0}},
      {"alice@EXAMPLE.COM", 0, 1000, {0, 0, 1, 0}},
      {"devs@Example.Com", ACE4_IDENTIFIER_GROUP, 2000, {0, 0, 0, 1}},
      {"sam@ad.example", 0, 1070, {0, 0, 1, 0}},
      {"ops@ad.example", ACE4_IDENTIFIER_GROUP, 3006, {0, 0, 0, 1}},
      {"sam@ad.example", ACE4_IDENTIFIER_GROUP, -1, {0, 0, 0, 1}},  // no such group
      {"nosuch@example.com", 0, -1, {0, 0, 2, 0}},  // neither "nosuch" nor the whole name
      {"1000@example.com", 0, -1, {0, 0, 1, 0}},    // a number is no local name
      {"bob@other.example", 0, -1, {0, 0, 1, 0}},
      {"@example.com", 0, -1, {0, 0, 1, 0}},
      {"INTERACTIVE@", 0, -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    reset();
    AcePtr ace = named_entry(7, c.flags);
    testing::internal::CaptureStderr();
    ASSERT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, c.name, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
    EXPECT_EQ(ace->who_id, c.id);
    EXPECT_EQ(ace->who_name, c.id == -1 ? c.name : "");
    EXPECT_EQ(counts(), c.calls);
  }
}

// A name with "@" is looked up like any other: a failed lookup fails the
// entry with its reason, and the name is not kept as if no one had it.
TEST_F(PrincipalCache, AFailedLookupOfANameWithAtFailsTheEntry) {
  const testsupport::DatabaseFault fault(EIO, 0);
  for (const char* name : {"alice@example.com", "bob@other.example", "sam@ad.example"}) {
    SCOPED_TRACE(name);
    AcePtr ace = named_entry(1002, 0);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, name, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ace->who_id, 1002);
    EXPECT_EQ(ace->who_name, "");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(": cannot look up user "), std::string::npos) << messages;
  }
}

constexpr int kEntries = 128;  // the most entries an ACL can store

// What an ACL of 128 entries of one principal costs: printed (get_who) or
// read from text (set_who), found or not, user or group.
struct RepeatCase {
  const char* what;
  uint32_t flags;
  int32_t id;          // printed when name is null
  const char* name;    // read when given
  Call call;
  const char* text;    // the printed text, or
  int32_t read_id;     // the id read (or 0 when the name is refused)
  int result;
};

TEST_F(PrincipalCache, OneLookupForAPrincipalRepeatedInEveryEntry) {
  const RepeatCase cases[] = {
      {"user by id", 0, 1000, nullptr, uid_lookup, "alice", 0, 0},
      {"group by id", ACE4_IDENTIFIER_GROUP, 50, nullptr, gid_lookup, "staff", 0, 0},
      {"user id without a name", 0, 4242, nullptr, uid_lookup, "4242", 0, 0},
      {"group id without a name", ACE4_IDENTIFIER_GROUP, 4242, nullptr, gid_lookup, "4242", 0, 0},
      {"user whose name reads as a number", 0, 1060, nullptr, uid_lookup, "1060", 0, 0},
      {"user name", 0, 0, "bob", user_name_lookup, nullptr, 1001, 0},
      {"group name", ACE4_IDENTIFIER_GROUP, 0, "devs", group_name_lookup, nullptr, 2000, 0},
      {"unknown user name", 0, 0, "nosuchuser", user_name_lookup, nullptr, 0, -1},
      {"unknown group name", ACE4_IDENTIFIER_GROUP, 0, "nosuchgroup", group_name_lookup, nullptr, 0, -1},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    testing::internal::CaptureStderr();
    for (int i = 0; i < kEntries; ++i) {
      AcePtr ace = named_entry(c.id, c.flags);
      if (c.name) {
        ASSERT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, c.name, nullptr), c.result);
        if (c.result == 0) {
          ASSERT_EQ(ace->who_id, c.read_id);
        }
      } else {
        char text[387];
        ASSERT_EQ(acl_nfs4_get_who(ace.get(), nullptr, text, sizeof text), 0);
        ASSERT_STREQ(text, c.text);
      }
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counts(), one(c.call));
    // A refused name is still reported for every entry that names it.
    if (c.result != 0) {
      EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), kEntries) << messages;
    }
  }
}

TEST_F(PrincipalCache, UsersAndGroupsNamesAndIdsAreRememberedApart) {
  // Id 1000 is alice both ways; the name "shared" is user 1020 and group 1030.
  std::string name;
  uint32_t id = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::found);
    EXPECT_EQ(name, "alice");
    ASSERT_EQ(principal_name_of_id(true, 1000, &name), PrincipalLookup::found);
    EXPECT_EQ(name, "alice");
    ASSERT_EQ(principal_id_of_name(false, "shared", &id), PrincipalLookup::found);
    EXPECT_EQ(id, 1020u);
    ASSERT_EQ(principal_id_of_name(true, "shared", &id), PrincipalLookup::found);
    EXPECT_EQ(id, 1030u);
    EXPECT_EQ(principal_name_of_id(true, 1020, &name), PrincipalLookup::none);
    EXPECT_EQ(principal_id_of_name(true, "carol", &id), PrincipalLookup::none);
  }
  EXPECT_EQ(counts(), (std::vector<int>{1, 2, 1, 2}));

  principal_cache_clear();
  ASSERT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::found);
  EXPECT_EQ(counts(), (std::vector<int>{2, 2, 1, 2})) << "a cleared cache asks again";
}

TEST_F(PrincipalCache, WithoutMemoryNothingIsRememberedSoTheNextLookupAsksAgain) {
  std::string name;
  {
    const testsupport::ScratchExhausted exhausted;
    EXPECT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::no_memory);
    uint32_t id = 0;
    EXPECT_EQ(principal_id_of_name(false, "alice", &id), PrincipalLookup::no_memory);
  }
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::found);
  EXPECT_EQ(name, "alice");
  EXPECT_EQ(counts(), one(uid_lookup));
}

// A database that cannot answer is not a database without the record: the
// failure is reported with the principal and the reason, and the next
// question asks again.
TEST_F(PrincipalCache, AFailedLookupIsReportedAndNotRemembered) {
  std::string name;
  uint32_t id = 0;
  {
    const testsupport::DatabaseFault fault(EIO, 0);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(principal_id_of_name(true, "devs", &id), PrincipalLookup::failed);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::failed);
    EXPECT_EQ(principal_id_of_name(false, "a\nb", &id), PrincipalLookup::failed);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(": cannot look up group devs: Input/output error\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(": cannot look up uid 1000: Input/output error\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find(": cannot look up user a\\nb: "), std::string::npos) << messages;
  }
  ASSERT_EQ(principal_id_of_name(true, "devs", &id), PrincipalLookup::found);
  EXPECT_EQ(id, 2000u);
  ASSERT_EQ(principal_name_of_id(false, 1000, &name), PrincipalLookup::found);
  EXPECT_EQ(name, "alice");
  EXPECT_EQ(counts(), (std::vector<int>{2, 0, 1, 2}));
}

// Through principal resolution a failure is the entry's failure, with the
// database's reason, never a refused name or a number shown for a name.
TEST_F(PrincipalCache, AFailedLookupFailsTheEntryWithItsReason) {
  const testsupport::DatabaseFault fault(EMFILE, 0);
  testing::internal::CaptureStderr();
  AcePtr ace = named_entry(2000, ACE4_IDENTIFIER_GROUP);
  errno = 0;
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, "bigg", nullptr), -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(ace->who_id, 2000);
  char text[387];
  errno = 0;
  EXPECT_EQ(acl_nfs4_get_who(ace.get(), nullptr, text, sizeof text), -1);
  EXPECT_EQ(errno, EMFILE);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages.find("is invalid"), std::string::npos) << messages;
  EXPECT_NE(messages.find("cannot look up gid 2000: Too many open files\n"), std::string::npos) << messages;
}

TEST_F(PrincipalCache, ARecordOverTheFirstScratchAreaIsFoundAndRemembered) {
  uint32_t id = 0;
  {
    const testsupport::DatabaseFault fault(0, 4 * WHO_BUFFER_SIZE);
    ASSERT_EQ(principal_id_of_name(true, "devs", &id), PrincipalLookup::found);
  }
  EXPECT_EQ(id, 2000u);
  ASSERT_EQ(principal_id_of_name(true, "devs", &id), PrincipalLookup::found);
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 3})) << "three tries, then remembered";
}

// A parallel walk asks from many threads at once: each principal is still
// looked up once, and every thread gets the same answers.
TEST_F(PrincipalCache, ThreadsAskingAtOnceShareOneLookupPerPrincipal) {
  constexpr int kThreads = 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < kEntries; ++i) {
        std::string name;
        uint32_t id = 0;
        if (principal_name_of_id(false, 1000, &name) != PrincipalLookup::found || name != "alice") ++wrong;
        if (principal_name_of_id(true, 4242, &name) != PrincipalLookup::none) ++wrong;
        if (principal_id_of_name(true, "devs", &id) != PrincipalLookup::found || id != 2000) ++wrong;
        if (principal_id_of_name(false, "nosuchuser", &id) != PrincipalLookup::none) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 1}));
}

}  // namespace
