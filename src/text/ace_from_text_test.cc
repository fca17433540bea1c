/*
 * Checks the parser from entry text to entries at three levels: a single entry, one insertion into
 * an ACL, and a whole list of entries added from a start position. Two helpers, parse and add,
 * wrap the calls under test and bring back the result, errno and captured stderr together, so that
 * tables of cases can compare them. Expected lists are written as entry texts and go through the
 * shared expect_entries, which means the insertion tests rely on the single-entry parsing checked
 * first. The exact message text and the order of messages are part of what is verified.
 */
#include "text/ace_from_text.h"

#include <gtest/gtest.h>

#include "support/acl_builders.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Named principals resolve through tests/data (nss_wrapper).

namespace {

// Builds a line as warn_msg prints it, with the program name in front. Lines from print_error,
// such as "failed to generate ACL entry", carry no such prefix, so the tests spell those out as
// they are.
std::string warning(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

const std::string kTagMessage = warning("malformed ACL: invalid \"tag\" field");
const std::string kQualifierMessage = warning("malformed ACL: empty \"qualifier\" field");
const std::string kTypeMessage = warning("malformed ACL: invalid \"type\" field");

// The form taken when a field's first name is unknown and it is read again letter by letter; the
// first letter without a row is the one reported.
std::string access_letter_message(char letter) {
  return warning(std::string("malformed ACL: \"access permissions\" field contains invalid flag \"") + letter + "\"");
}

struct Parsed {
  AcePtr ace;
  // Meaningful when ace is null; a successful parse makes no promise about errno.
  int error;
  std::string stderr_text;
};

// errno is cleared first so that a stale value can't pass for the parser's, and copied before the
// captured output is fetched, because that fetch does file I/O of its own and may change it.
Parsed parse(const char* text, int is_directory = 1) {
  testing::internal::CaptureStderr();
  errno = 0;
  Parsed out;
  out.ace.reset(acl_nfs4_ace_from_text(is_directory, text));
  out.error = errno;
  out.stderr_text = testing::internal::GetCapturedStderr();
  return out;
}

// Masks and flags are given as numbers so that the vocabulary tables are checked too: rwx is 0x1 |
// 0x2 | 0x20 = 0x23, and fd on a group tag is 0x40 | 0x1 | 0x2 = 0x43. An empty access field, as
// in "everyone@::F:alarm", is no known name, is then read as zero letters, and gives mask 0.
TEST(AceFromText, ParsesEveryFieldOfValidTexts) {
  struct Case {
    const char* text;
    int is_directory;
    uint32_t type;
    uint32_t whotype;
    // Stays -1 for the special principals, which have no id; a named one holds the id its name
    // resolves to.
    int32_t who_id;
    uint32_t flags;
    uint32_t mask;
  };
  const Case cases[] = {
      {"owner@:rwx:allow", 1, 0, NFS4_WHO_OWNER, -1, 0, 0x23},
      {"owner@:rwx::allow", 1, 0, NFS4_WHO_OWNER, -1, 0, 0x23},
      {"group@:r:allow", 1, 0, NFS4_WHO_GROUP, -1, ACE4_IDENTIFIER_GROUP, 0x1},
      {"everyone@:full_set:S:audit", 1, 2, NFS4_WHO_EVERYONE, -1, 0x10, 0x1f01ff},
      {"everyone@::F:alarm", 1, 3, NFS4_WHO_EVERYONE, -1, 0x20, 0},
      {"user:alice:rx::deny", 1, 1, NFS4_WHO_NAMED, 1000, 0, 0x21},
      {"u:1000:read_set:deny", 1, 1, NFS4_WHO_NAMED, 1000, 0, 0x20089},
      {"group:staff:rx:fd:allow", 1, 0, NFS4_WHO_NAMED, 50, 0x43, 0x21},
      {"g:staff:r:allow", 1, 0, NFS4_WHO_NAMED, 50, ACE4_IDENTIFIER_GROUP, 0x1},
      // The group tag's flag is set before the name is looked up.
      {"group:shared:r:allow", 1, 0, NFS4_WHO_NAMED, 1030, ACE4_IDENTIFIER_GROUP, 0x1},
      {"user:shared:r:allow", 1, 0, NFS4_WHO_NAMED, 1020, 0, 0x1},
      {"user:2000:r:allow", 1, 0, NFS4_WHO_NAMED, 2000, 0, 0x1},
      {"   owner@:r:allow", 1, 0, NFS4_WHO_OWNER, -1, 0, 0x1},
      {"\towner@:r:allow", 1, 0, NFS4_WHO_OWNER, -1, 0, 0x1},
      {"            owner@:rwxpDdaARWcCos:-------:allow", 1, 0, NFS4_WHO_OWNER, -1, 0, 0x1f01ff},
      {"owner@:rwx:fd:allow:1000", 1, 0, NFS4_WHO_OWNER, -1, 0x3, 0x23},
      {"user:bob:r::allow:1001:more:fields", 1, 0, NFS4_WHO_NAMED, 1001, 0, 0x1},
      // Written flags are not checked against the directory bit.
      {"owner@:r:fd:allow", 0, 0, NFS4_WHO_OWNER, -1, 0x3, 0x1},
      {"group@:r:fdin:allow", 0, 0, NFS4_WHO_GROUP, -1, 0x4f, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed got = parse(c.text, c.is_directory);
    // Fatal, since the checks below dereference the entry; a failure here ends the whole test, not
    // just this case.
    ASSERT_NE(got.ace, nullptr);
    EXPECT_EQ(got.stderr_text, "");
    EXPECT_EQ(got.ace->type, c.type);
    EXPECT_EQ(got.ace->whotype, c.whotype);
    EXPECT_EQ(got.ace->who_id, c.who_id);
    EXPECT_EQ(got.ace->flags, c.flags);
    EXPECT_EQ(got.ace->access_mask, c.mask);
  }
}

// Whether a message appears depends on where the text stops. "owner@:rwx" ends with the access
// field and fails silently, while "owner@:rwx:" still has an empty last field, which is read as
// the type and reported.
TEST(AceFromText, FieldErrorsGiveTheirMessageAndErrno) {
  const std::string flag_a = warning("malformed ACL: \"flags\" field contains invalid flag \"a\"");
  const std::string flag_g = warning("malformed ACL: \"flags\" field contains invalid flag \"g\"");
  // Here x is reported although it is a valid letter: read_data has already matched as a name, and
  // after that the field is no longer read again as letters.
  const std::string name_x = warning("malformed ACL: \"access permissions\" field contains invalid flag \"x\"");
  struct Case {
    const char* text;
    int error;
    std::string message;
  };
  // A blank text gives ENODATA because its empty tag is also the last field; ":r:allow" has an
  // empty tag with more to come, so it is an invalid tag. Blanks are skipped before the tag but
  // not after it, nor around other fields. A special principal takes no qualifier, so in
  // "owner@:nobody:r:allow" the word nobody is read as access letters and fails at n.
  const Case cases[] = {
      {"", ENODATA, ""},
      {"   ", ENODATA, ""},
      {" \t ", ENODATA, ""},
      {":r:allow", EINVAL, kTagMessage},
      {"  :r:allow", EINVAL, kTagMessage},
      {"OWNER@:r:allow", EINVAL, kTagMessage},
      {"USER:nobody:r:allow", EINVAL, kTagMessage},
      {"users:nobody:r:allow", EINVAL, kTagMessage},
      {"owner@ :r:allow", EINVAL, kTagMessage},
      {"owner", EINVAL, kTagMessage},
      {"user", EINVAL, ""},
      {"g", EINVAL, ""},
      {"user::r:allow", EINVAL, kQualifierMessage},
      {"user:nosuchuser:r:allow", EINVAL, "acl_nfs4_set_who(): name [nosuchuser] is invalid\n"},
      {"group:carol:r:allow", EINVAL, "acl_nfs4_set_who(): name [carol] is invalid\n"},
      {"user:-1:r:allow", EINVAL, "acl_nfs4_set_who(): name [-1] is invalid\n"},
      {"user:1000", EINVAL, ""},
      {"owner@", EINVAL, ""},
      {"owner@:nobody:r:allow", EINVAL, access_letter_message('n')},
      {"owner@: r:allow", EINVAL, access_letter_message(' ')},
      {"owner@:read_data/x::allow", EINVAL, name_x},
      {"owner@:rwx", EINVAL, ""},
      {"owner@:rwx:", EINVAL, kTypeMessage},
      {"owner@:rwx::", EINVAL, kTypeMessage},
      {"owner@:rwx::Allow", EINVAL, kTypeMessage},
      {"owner@:rwx::allow ", EINVAL, kTypeMessage},
      {"owner@:rwx:allow:1000", EINVAL, flag_a},  // "allow" is then the flags field
      {"owner@:rwx:g:allow", EINVAL, flag_g},
  };
  for (const Case& c : cases) {
    // The brackets make empty and blank texts visible in a failure report.
    SCOPED_TRACE(std::string("[") + c.text + "]");
    const Parsed got = parse(c.text);
    EXPECT_EQ(got.ace, nullptr);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.stderr_text, c.message);
  }
}

TEST(AceFromText, NullTextIsInvalidWithoutMessage) {
  const Parsed got = parse(nullptr);
  EXPECT_EQ(got.ace, nullptr);
  EXPECT_EQ(got.error, EINVAL);
  EXPECT_EQ(got.stderr_text, "");
}

TEST(AceFromText, TextIsOnlyReadSoItParsesAgainToTheSameEntry) {
  for (const char* original : {"user:alice:rwx:fd:deny:1000", "group:staff:read_set::allow", "everyone@:r:allow"}) {
    SCOPED_TRACE(original);
    // A writable copy with its terminator, so that a parser cutting the text in place would show
    // up as a changed string.
    std::vector<char> text(original, original + std::strlen(original) + 1);
    const AcePtr first(acl_nfs4_ace_from_text(1, text.data()));
    EXPECT_STREQ(text.data(), original);
    const AcePtr second(acl_nfs4_ace_from_text(1, text.data()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(acl_nfs4_ace_equal(first.get(), second.get()));
  }
}

using testsupport::acl_from_texts;
using testsupport::expect_entries;

// The principals all differ, so a wrong order in a list of these entries can't go unnoticed.
constexpr const char* A = "user:alice:r::allow";
constexpr const char* B = "user:bob:r::allow";
constexpr const char* C = "user:carol:r::allow";
constexpr const char* X = "group:staff:w::deny";
constexpr const char* Y = "everyone@:x::allow";

// The append comes first: X lands at index 2, then Y at index 1 pushes B and X back, giving A, Y,
// B, X.
TEST(InsertFromText, AppendsWithoutPositionAndInsertsAtOne) {
  AclPtr acl = acl_from_texts({A, B});
  EXPECT_EQ(acl_nfs4_insert_from_text(acl.get(), X, nullptr), 0);
  const uint32_t one = 1;
  EXPECT_EQ(acl_nfs4_insert_from_text(acl.get(), Y, &one), 0);
  expect_entries(acl.get(), {A, Y, B, X});
}

TEST(InsertFromText, FailuresReportAndLeaveTheAclUnchanged) {
  AclPtr acl = acl_from_texts({A, B});

  testing::internal::CaptureStderr();
  EXPECT_EQ(acl_nfs4_insert_from_text(acl.get(), "user::r:allow", nullptr), -1);
  // Read before the captured output is fetched, which could overwrite it. It also shows that
  // printing the second message kept the parser's errno.
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kQualifierMessage + "failed to generate ACL entry\n");

  // With two entries, index 2 would still append; 3 is the first position refused.
  const uint32_t beyond = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(acl_nfs4_insert_from_text(acl.get(), X, &beyond), -1);
  EXPECT_EQ(errno, E2BIG);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with(std::string(program_invocation_short_name) + ": insert ace at acl; ")) << err;
  EXPECT_NE(err.find("index: [3], naces: [2]\n"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\nACL action failed\n")) << err;

  expect_entries(acl.get(), {A, B});
}

struct Added {
  int result;
  int error;
  std::string stderr_text;
};

// Same order of steps as parse: clear errno, call, save errno, then fetch the output.
Added add(nfs4_acl* acl, const char* text, int start) {
  testing::internal::CaptureStderr();
  errno = 0;
  Added out{};
  out.result = acl_nfs4_add_from_text(acl, text, start);
  out.error = errno;
  out.stderr_text = testing::internal::GetCapturedStderr();
  return out;
}

// A run may mix separators and may stand at either end. If one yielded an empty piece, that piece
// would fail with ENODATA instead of being skipped.
TEST(AddFromText, SplitsAtEveryRunOfSeparators) {
  AclPtr acl(nfs4_new_acl(1));
  const Added got = add(acl.get(), " \r\n,owner@:r::allow,\t, group@:r::allow\n\neveryone@:x::allow\r\n", 0);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.stderr_text, "");
  expect_entries(acl.get(), {"owner@:r::allow", "group@:r::allow", "everyone@:x::allow"});
}

TEST(AddFromText, StartPositionChoosesInsertOrAppend) {
  struct Case {
    int start;
    // The array behind each list lives as long as cases, because aggregate initialization extends
    // it; a copied Case would not extend it further, so the loop takes references.
    std::initializer_list<const char*> entries;
  };
  const Case cases[] = {
      {0, {X, Y, A, B, C}},
      {1, {A, X, Y, B, C}},
      {2, {A, B, X, Y, C}},
      {3, {A, B, C, X, Y}},  // naces: the insertion appends
      {4, {A, B, C, X, Y}},  // naces + 1: append mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // A fresh ACL for each case, as add changes the one it is given.
    AclPtr acl = acl_from_texts({A, B, C});
    const Added got = add(acl.get(), "group:staff:w::deny everyone@:x::allow", c.start);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.stderr_text, "");
    expect_entries(acl.get(), c.entries);
  }
}

// Start 7 would be refused on a list of three entries, but with no entries to count from, any of
// these starts appends.
TEST(AddFromText, EmptyAclAppendsWhateverTheStart) {
  for (int start : {0, 1, 7}) {
    SCOPED_TRACE(start);
    AclPtr acl(nfs4_new_acl(1));
    EXPECT_EQ(add(acl.get(), "group:staff:w::deny,everyone@:x::allow", start).result, 0);
    expect_entries(acl.get(), {X, Y});
  }
}

// With three entries, 4 is the last start that appends, so 5 is refused with E2BIG.
TEST(AddFromText, StartBeyondAppendFailsAtTheFirstEntryAndChangesNothing) {
  AclPtr acl = acl_from_texts({A, B, C});
  const Added got = add(acl.get(), "group:staff:w::deny everyone@:x::allow", 5);
  EXPECT_EQ(got.result, -1);
  EXPECT_NE(got.stderr_text.find("index: [5], naces: [3]\n"), std::string::npos) << got.stderr_text;
  EXPECT_TRUE(got.stderr_text.ends_with("\nACL action failed\nfailed to get entry from text: " +
                                        std::string(std::strerror(E2BIG)) + "\n"))
      << got.stderr_text;
  // The second entry must leave no trace in the output: insertion stops at the first refusal.
  EXPECT_EQ(got.stderr_text.find("everyone"), std::string::npos);
  expect_entries(acl.get(), {A, B, C});
}

// The whole text is parsed before the first entry goes in.
TEST(AddFromText, BadEntryAddsNothing) {
  AclPtr acl(nfs4_new_acl(1));
  // The first entry is valid and is parsed into the temporary list, which is dropped when bogus
  // fails. The tag message appears once, followed by one line from the insertion step and one from
  // the loop over the pieces.
  const Added got = add(acl.get(), "owner@:r::allow bogus:r::allow group@:r::allow", 0);
  EXPECT_EQ(got.result, -1);
  EXPECT_EQ(got.stderr_text, kTagMessage + "failed to generate ACL entry\nfailed to get entry from text: " +
                                 std::strerror(EINVAL) + "\n");
  expect_entries(acl.get(), {});
}

// Separators alone parse to an empty list, which is not an error in itself. The result then
// depends on whether the ACL holds an entry afterwards, so the same text gives -1 without a
// message here and 0 on the filled ACL below.
TEST(AddFromText, TextWithoutEntriesFailsOnlyForAnEmptyAcl) {
  AclPtr empty(nfs4_new_acl(1));
  const Added on_empty = add(empty.get(), ", ,\n", 0);
  EXPECT_EQ(on_empty.result, -1);
  EXPECT_EQ(on_empty.stderr_text, "");
  EXPECT_EQ(add(empty.get(), "", 0).result, -1);

  AclPtr acl = acl_from_texts({A});
  const Added on_filled = add(acl.get(), ", ,\n", 0);
  EXPECT_EQ(on_filled.result, 0);
  EXPECT_EQ(on_filled.stderr_text, "");
  expect_entries(acl.get(), {A});
}

// The ACL is a file's, yet fd survives: entries are parsed into a list marked as a directory's,
// and inserting them must not strip the flags.
TEST(AddFromText, InheritanceFlagsEnterAFilesAcl) {
  AclPtr acl(nfs4_new_acl(0));
  EXPECT_EQ(add(acl.get(), "owner@:r:fd:allow", 0).result, 0);
  ASSERT_EQ(acl->naces, 1u);
  EXPECT_EQ(acl_nfs4_first_ace(acl.get())->flags, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE);
}

TEST(AddFromText, TextIsOnlyRead) {
  // Holds several separators and a failing last entry, so both the splitting and the error path
  // run. Had a separator been overwritten with a terminator, the comparison would see a shorter
  // string.
  const char original[] = "owner@:r::allow, group@:r::allow\tbogus";
  std::vector<char> text(original, original + sizeof original);
  AclPtr acl(nfs4_new_acl(1));
  add(acl.get(), text.data(), 0);
  EXPECT_STREQ(text.data(), original);
}

// Both pointers are checked before any parsing, so a valid text doesn't help a null ACL.
TEST(AddFromText, MissingAclOrTextIsInvalid) {
  AclPtr acl(nfs4_new_acl(1));
  const Added no_text = add(acl.get(), nullptr, 0);
  EXPECT_EQ(no_text.result, -1);
  EXPECT_EQ(no_text.error, EINVAL);
  const Added no_acl = add(nullptr, "owner@:r::allow", 0);
  EXPECT_EQ(no_acl.result, -1);
  EXPECT_EQ(no_acl.error, EINVAL);
}

}  // namespace
