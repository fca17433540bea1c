/*
 * Checks how acl_nfs4_set_who turns a name or an id into an entry's principal, how
 * acl_nfs4_get_who prints it back, and which texts acl_nfs4_name_is_number counts as numbers. The
 * tests build an entry with named_entry, overwrite whotype where another kind is wanted, make the
 * call and compare the result, errno, stderr and the entry's fields. The expected names and ids
 * depend on the user and group database in the test data, so a change there must be matched in the
 * tables.
 */
#include "acl/principal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_exhaustion.h"

// The users and groups come from tests/data through nss_wrapper.

namespace {

using testsupport::ScratchExhausted;

// Allow type and an empty mask, since these tests look at the principal alone.
// ACE4_IDENTIFIER_GROUP in flags makes who_id a group's id.
AcePtr named_entry(int32_t who_id, uint32_t flags = 0) {
  return AcePtr(nfs4_new_ace(1, ACE4_ACCESS_ALLOWED_ACE_TYPE, flags, 0, NFS4_WHO_NAMED, who_id));
}

// The test users whose names are 386 and 387 characters long.
std::string long_user_name(size_t length) { return "u" + std::string(length - 2, 'x') + "z"; }

std::string invalid_name_message(const std::string& name) {
  return "acl_nfs4_set_who(): name [" + name + "] is invalid\n";
}

TEST(SetWho, NamesAndNumbersResolveInTheDatabaseTheFlagChooses) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t id;
  };
  // Numbers end up as 32-bit patterns, so an unsigned and a negative spelling can meet in one id:
  // 4294967294 is 2^32 - 2 and is stored as -2, 2147483648 is 2^31 and is stored as INT32_MIN.
  // Leading blanks or a plus sign do not stop a text from being a number.
  const Case cases[] = {
      {"alice", 0, 1000},
      {"longusername1", 0, 1040},
      {"shared", 0, 1020},                      // user and group share the name
      {"shared", ACE4_IDENTIFIER_GROUP, 1030},  // the flag picks the group
      {"devs", ACE4_IDENTIFIER_GROUP, 2000},
      {"2000", 0, 2000},  // digits convert without a lookup, though a user "2000" (1060) exists
      {"1000", ACE4_IDENTIFIER_GROUP, 1000},
      {"0", 0, 0},
      {"-2", 0, -2},
      {"4294967294", 0, -2},
      {"-2147483648", 0, INT32_MIN},
      {"2147483648", 0, INT32_MIN},
      {"   1001", 0, 1001},
      {"\t1001", 0, 1001},
      {"+1001", 0, 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name [") + c.name + "] flags " + std::to_string(c.flags));
    // The entry begins with id 7, which no case expects, so a call that reports success without
    // storing an id is noticed.
    AcePtr ace = named_entry(7, c.flags);
    testing::internal::CaptureStderr();
    ASSERT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, c.name, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
    EXPECT_EQ(ace->who_id, c.id);
    EXPECT_EQ(ace->flags, c.flags);
  }
}

TEST(SetWho, InvalidNamesAreRefusedAndLeaveTheEntryAlone) {
  struct Case {
    const char* name;
    uint32_t flags;
  };
  // -1 and 4294967295 are the same 32 bits, and both spellings are refused. The larger values
  // probe narrowing: 8589934593 is 2^33 + 1 and would become id 1 if just its low 32 bits were
  // kept, while -2147483649 lies one below the smallest id.
  const Case cases[] = {
      {"-1", 0},
      {"4294967295", 0},
      {"", 0},  // names no one, must not become root
      {"", ACE4_IDENTIFIER_GROUP},
      {"4294967296", 0},  // too large for an id, must not wrap to root
      {"8589934593", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"18446744073709551614", 0},   // must not wrap to -2
      {"-18446744073709551615", 0},  // must not wrap to uid 1
      {"-4294967294", 0},            // must not wrap to uid 2
      {"1000 ", 0},  // digits and a blank are a name, and no user has it
      {"+", 0},
      {"   ", 0},
      {"nosuchuser", 0},
      {"carol", ACE4_IDENTIFIER_GROUP},  // exists only as a user
      {"devs", 0},                       // exists only as a group
      {"ALICE", 0},
      // Stored, these would be read back as the special principals.
      {"OWNER@", 0},
      {"GROUP@", ACE4_IDENTIFIER_GROUP},
      {"EVERYONE@", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name [") + c.name + "] flags " + std::to_string(c.flags));
    AcePtr ace = named_entry(1002, c.flags);
    // Differs from the requested NFS4_WHO_NAMED, so a call that stored the kind before it had
    // resolved the name would be caught.
    ace->whotype = NFS4_WHO_EVERYONE;
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, c.name, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), invalid_name_message(c.name));
    EXPECT_EQ(ace->whotype, NFS4_WHO_EVERYONE);
    EXPECT_EQ(ace->who_id, 1002);
  }
}

TEST(SetWho, SpecialPrincipalsIgnoreNameAndId) {
  for (uint32_t kind : {NFS4_WHO_OWNER, NFS4_WHO_GROUP, NFS4_WHO_EVERYONE}) {
    SCOPED_TRACE(kind);
    AcePtr ace = named_entry(1000);
    // Using either input would show: the name resolves to no one, and 5 is not the -1 that must
    // replace the entry's 1000.
    const int32_t id = 5;
    EXPECT_EQ(acl_nfs4_set_who(ace.get(), kind, "nosuchuser", &id), 0);
    EXPECT_EQ(ace->whotype, kind);
    EXPECT_EQ(ace->who_id, -1);
  }
}

TEST(SetWho, IdByAddressIsStoredUnchangedAndLosesToAName) {
  AcePtr ace = named_entry(7);
  // As text, "-1" is refused, but an id passed by address does not go through that check and is
  // stored as it is.
  const int32_t minus_one = -1;
  ace->whotype = NFS4_WHO_OWNER;
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, nullptr, &minus_one), 0);
  EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
  EXPECT_EQ(ace->who_id, -1);

  const int32_t other = 5;
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, "bob", &other), 0);
  EXPECT_EQ(ace->who_id, 1001);
}

TEST(SetWho, RefusalsWithoutAName) {
  AcePtr ace = named_entry(7);
  const int32_t id = 1000;

  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "acl_nfs4_set_who(): no principal was provided\n");

  testing::internal::CaptureStderr();
  errno = 0;
  // The name and the id are both good, so the unknown kind 4 alone causes this refusal, which
  // prints nothing, unlike the one above.
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), 4, "alice", &id), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
  EXPECT_EQ(ace->who_id, 7);

  errno = 0;
  EXPECT_EQ(acl_nfs4_set_who(nullptr, NFS4_WHO_OWNER, nullptr, &id), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(SetWho, NameLookupWithoutScratchFailsWithEnomemButNumbersNeedNone) {
  AcePtr ace = named_entry(7);
  const ScratchExhausted exhausted;
  testing::internal::CaptureStderr();
  errno = 0;
  // A failed lookup must stay distinct from an unknown name: ENOMEM instead of EINVAL, and no "is
  // invalid" message, because nothing was learned about the name.
  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, "alice", nullptr), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ace->who_id, 7);

  EXPECT_EQ(acl_nfs4_set_who(ace.get(), NFS4_WHO_NAMED, "1000", nullptr), 0);
  EXPECT_EQ(ace->who_id, 1000);
}

// Reads the principal's text into a buffer of `size` bytes that sits inside a
// larger one, so that a write past `size` shows.
struct WhoText {
  int result;
  int error;
  std::string text;
  std::string stderr_text;
  bool wrote_past_size;
};

WhoText get_who_text(const nfs4_ace* ace, size_t size) {
  std::vector<char> buffer(size + 16, '#');
  testing::internal::CaptureStderr();
  errno = 0;
  WhoText out{};
  out.result = acl_nfs4_get_who(ace, nullptr, buffer.data(), size);
  // Saved before the captured output is fetched, since that step does file work and may change
  // errno.
  out.error = errno;
  out.stderr_text = testing::internal::GetCapturedStderr();
  if (out.result == 0) out.text.assign(buffer.data(), strnlen(buffer.data(), size));
  for (size_t i = size; i < buffer.size(); ++i) out.wrote_past_size |= buffer[i] != '#';
  return out;
}

TEST(GetWho, NamedPrincipalsPrintTheirNameOrTheirDecimalId) {
  struct Case {
    int32_t id;
    uint32_t flags;
    const char* text;
  };
  // A name is printed only if reading it again under the same flag gives the same id; otherwise
  // the decimal id takes its place. Id 1020 is "shared" as a user but prints as "1020" with the
  // group flag.
  const Case cases[] = {
      {1000, 0, "alice"},
      {1020, 0, "shared"},
      {1030, ACE4_IDENTIFIER_GROUP, "shared"},
      {1030, 0, "1030"},  // a group's id, but no user has it
      {1020, ACE4_IDENTIFIER_GROUP, "1020"},
      {1060, 0, "1060"},  // the user named "2000": that name would read back as id 2000
      {1070, 0, "sam@ad.example"},  // a name with "@" that reads back as this account
      {3006, ACE4_IDENTIFIER_GROUP, "ops@ad.example"},
      {1071, 0, "1071"},  // "carol@example.com": in the domain, that is the local carol
      {0, 0, "root"},
      {0, ACE4_IDENTIFIER_GROUP, "root"},
      {4242, 0, "4242"},
      {-2, 0, "-2"},
      {INT32_MIN, ACE4_IDENTIFIER_GROUP, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " flags " + std::to_string(c.flags));
    AcePtr ace = named_entry(c.id, c.flags);
    const WhoText got = get_who_text(ace.get(), 387);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.stderr_text, "");

    int32_t id = 0;
    char text[387];
    EXPECT_EQ(acl_nfs4_get_who(ace.get(), &id, text, sizeof text), 0);
    EXPECT_EQ(id, c.id);
  }
}

TEST(GetWho, TextMustFitWithItsTerminator) {
  // These strings must outlive cases, whose rows keep just the pointers from c_str().
  const std::string name386 = long_user_name(386);
  const std::string name387 = long_user_name(387);
  struct Case {
    uint32_t whotype;
    int32_t id;
    size_t size;
    int result;
    int error;
    const char* text;  // expected on success
  };
  // The outcome depends on the text's length. "longusername1" has 13 characters: size 14 holds it
  // with its terminator, size 13 lacks room for the terminator alone and gives EINVAL, and size 12
  // cannot even hold the characters and gives ERANGE. "OWNER@" has 6, so its outcomes change in
  // the same way at 7, 6 and 5.
  const Case cases[] = {
      {NFS4_WHO_NAMED, 1040, 14, 0, 0, "longusername1"},
      {NFS4_WHO_NAMED, 1040, 13, -1, EINVAL, nullptr},
      {NFS4_WHO_NAMED, 1040, 12, -1, ERANGE, nullptr},
      {NFS4_WHO_NAMED, 1050, 387, 0, 0, name386.c_str()},
      {NFS4_WHO_NAMED, 1051, 387, -1, EINVAL, nullptr},
      {NFS4_WHO_NAMED, 1051, 388, 0, 0, name387.c_str()},
      {NFS4_WHO_OWNER, -1, 7, 0, 0, "OWNER@"},
      {NFS4_WHO_OWNER, -1, 6, -1, EINVAL, nullptr},
      {NFS4_WHO_OWNER, -1, 5, -1, ERANGE, nullptr},
      {NFS4_WHO_GROUP, -1, 7, 0, 0, "GROUP@"},
      {NFS4_WHO_GROUP, -1, 6, -1, EINVAL, nullptr},
      {NFS4_WHO_EVERYONE, -1, 10, 0, 0, "EVERYONE@"},
      {NFS4_WHO_EVERYONE, -1, 9, -1, EINVAL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("whotype " + std::to_string(c.whotype) + " id " + std::to_string(c.id) + " size " +
                 std::to_string(c.size));
    AcePtr ace = named_entry(c.id);
    ace->whotype = c.whotype;
    const WhoText got = get_who_text(ace.get(), c.size);
    EXPECT_EQ(got.result, c.result);
    EXPECT_FALSE(got.wrote_past_size);
    if (c.result == 0) {
      EXPECT_EQ(got.text, c.text);
      EXPECT_EQ(got.stderr_text, "");
    } else {
      EXPECT_EQ(got.error, c.error);
      EXPECT_EQ(got.stderr_text, c.error == EINVAL ? "acl_nfs4_get_who(): truncated who_str\n" : "");
    }
  }
}

TEST(GetWho, DecimalFallbackStaysInsideTheBuffer) {
  AcePtr ace = named_entry(123456);
  // Digits are cut where a name would be refused: size 4 leaves room for three digits and the
  // terminator, so 123456 reads "123" and the call still succeeds.
  const WhoText got = get_who_text(ace.get(), 4);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.text, "123");
  EXPECT_FALSE(got.wrote_past_size);
}

TEST(GetWho, IdAloneNeedsNoLookup) {
  AcePtr named = named_entry(1000);
  AcePtr owner = named_entry(-1);
  owner->whotype = NFS4_WHO_OWNER;
  const ScratchExhausted exhausted;

  int32_t id = 0;
  EXPECT_EQ(acl_nfs4_get_who(named.get(), &id, nullptr, 0), 0);
  EXPECT_EQ(id, 1000);
  EXPECT_EQ(acl_nfs4_get_who(owner.get(), &id, nullptr, 0), 0);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(acl_nfs4_get_who(named.get(), nullptr, nullptr, 0), 0);

  char text[387];
  errno = 0;
  // The counter-check: the same entry fails once its text is wanted, which shows that the shortage
  // was in force for the successful calls above.
  EXPECT_EQ(acl_nfs4_get_who(named.get(), &id, text, sizeof text), -1);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(GetWho, RefusesMissingEntryAndUnknownWhotype) {
  char text[387];
  int32_t id = 0;
  errno = 0;
  EXPECT_EQ(acl_nfs4_get_who(nullptr, &id, text, sizeof text), -1);
  EXPECT_EQ(errno, EINVAL);

  AcePtr ace = named_entry(1000);
  ace->whotype = 4;
  errno = 0;
  EXPECT_EQ(acl_nfs4_get_who(ace.get(), &id, text, sizeof text), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(Principal, NamesReadBackAsTheIdsTheyWerePrintedFrom) {
  for (uint32_t flags : {0u, ACE4_IDENTIFIER_GROUP}) {
    // Each id is tried as a user and as a group, so printed names and decimal fallbacks both make
    // the round trip. User 1051 has the 387-character name, which needs 388 bytes and fits the 400
    // below.
    for (int32_t id : {0, 1000, 1020, 1030, 1051, 2000, 65534, 777}) {
      SCOPED_TRACE(std::to_string(id) + " flags " + std::to_string(flags));
      AcePtr printed = named_entry(id, flags);
      char text[400];
      ASSERT_EQ(acl_nfs4_get_who(printed.get(), nullptr, text, sizeof text), 0);
      AcePtr read = named_entry(7, flags);
      ASSERT_EQ(acl_nfs4_set_who(read.get(), NFS4_WHO_NAMED, text, nullptr), 0);
      EXPECT_EQ(read->who_id, id);
    }
  }
}

}  // namespace

// Texts that acl_nfs4_set_who reads as a number can only ever name an id, so
// a principal with such a name is written by its id.
TEST(NameIsNumber, TellsNumbersFromNames) {
  // The whole text must have the form of a number: a trailing blank, trailing letters or a 0x
  // prefix makes it a name. Size does not matter, so a number too large for an id still counts,
  // and so does the empty text, though acl_nfs4_set_who refuses both.
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"2000", true}, {" +7", true},    {"-2", true},       {"", true},   {"99999999999999999999", true},
      {"alice", false}, {"1000 ", false}, {"12ab", false}, {"0x10", false},
  };
  for (const auto& c : cases) {
    // EBADF serves as a marker: an overflowing conversion would leave ERANGE, which the
    // twenty-digit case could provoke, and a reset before converting would leave 0.
    errno = EBADF;
    EXPECT_EQ(acl_nfs4_name_is_number(c.text), c.number) << "[" << c.text << "]";
    EXPECT_EQ(errno, EBADF) << "errno must stay";
  }
}
