/*
 * Tests the text and JSON listings of one path against complete expected strings, so that spacing,
 * order and line ends all count. ACLs are built from field lists and passed to the listing
 * functions without any file being read. The name cases need a user alice with id 1000 and a group
 * staff with id 50 on the system that runs them.
 */
#include "listing/get_listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/acl_builders.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

using Ace = testsupport::AceFields;

// Marks a named principal as a group: id 50 with this flag is listed as group:staff, while id 1000
// without it is user:alice.
constexpr uint32_t kGroup = ACE4_IDENTIFIER_GROUP;
constexpr uint32_t kRwx = ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE;

// The entries give type, flags, mask, whotype and id. Flags come before the mask here, and both
// are plain numbers, so a swap would go unnoticed by the compiler.
struct ListingCase {
  const char* what;
  uint32_t acl_flags;
  std::vector<Ace> entries;
  int options;
  std::string listing;
};

// The principal is right-aligned to 18 columns: owner@ has 6 characters and gets 12 spaces,
// user:alice has 10 and gets 8. FORMAT_APPEND_ID adds an id only to named entries, so the owner@
// line stays without one.
TEST(GetListingTest, TextListingIsTheHeaderTheEntriesAndAnEmptyLine) {
  const ListingCase cases[] = {
      {"no ACL flags, no flags line", 0, {{0, 0, kRwx, NFS4_WHO_OWNER, -1}}, 0,
       "# file: /m/f\n"
       "            owner@:rwx-----------:-------:allow\n"
       "\n"},
      {"ACL flags in their words", ACL4_AUTO_INHERIT | ACL4_PROTECTED, {{0, 0, kRwx, NFS4_WHO_OWNER, -1}}, 0,
       "# file: /m/f\n"
       "# flags: auto-inherit:,protected:\n"
       "            owner@:rwx-----------:-------:allow\n"
       "\n"},
      {"an ACL flag without a word gives no flags line", 0x8, {{0, 0, kRwx, NFS4_WHO_OWNER, -1}}, 0,
       "# file: /m/f\n"
       "            owner@:rwx-----------:-------:allow\n"
       "\n"},
      {"names",
       ACL4_DEFAULTED,
       {{1, 0, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 1000}, {0, kGroup, ACE4_READ_DATA, NFS4_WHO_NAMED, 50}},
       0,
       "# file: /m/f\n"
       "# flags: defaulted:\n"
       "        user:alice:-w------------:-------:deny\n"
       "       group:staff:r-------------:-------:allow\n"
       "\n"},
      {"numeric ids", 0, {{0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}, FORMAT_NUMERIC_IDS,
       "# file: /m/f\n"
       "         user:1000:r-------------:-------:allow\n"
       "\n"},
      {"appended ids", 0, {{0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}, {0, 0, ACE4_READ_DATA, NFS4_WHO_OWNER, -1}},
       FORMAT_APPEND_ID,
       "# file: /m/f\n"
       "        user:alice:r-------------:-------:allow:1000\n"
       "            owner@:r-------------:-------:allow\n"
       "\n"},
      {"verbose", 0, {{0, ACE4_FILE_INHERIT_ACE, ACE4_READ_DATA | ACE4_EXECUTE, NFS4_WHO_EVERYONE, -1}},
       FORMAT_VERBOSE,
       "# file: /m/f\n"
       "         everyone@:read_data/execute:file_inherit:allow\n"
       "\n"},
      {"the audit flags are shown, so that the text reads back whole", 0,
       {{2, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, ACE4_DELETE, NFS4_WHO_OWNER, -1}}, 0,
       "# file: /m/f\n"
       "            owner@:-----d--------:----SF-:audit\n"
       "\n"},
  };
  for (const ListingCase& c : cases) {
    const AclPtr acl = testsupport::acl_from_fields(1, c.acl_flags, c.entries);
    EXPECT_EQ(acl_text_listing("/m/f", acl.get(), c.options), c.listing) << c.what;
  }
}

// Type 4 is beyond the four known types. The valid entry before it must not lead to a partial
// listing.
TEST(GetListingTest, ListingFailsWhenAnEntryCannotBeWritten) {
  const AclPtr acl = testsupport::acl_from_fields(0, 0, {{0, 0, kRwx, NFS4_WHO_OWNER, -1}, {4, 0, kRwx, NFS4_WHO_OWNER, -1}});
  errno = 0;
  EXPECT_EQ(acl_text_listing("/m/f", acl.get(), 0), std::nullopt);
  EXPECT_EQ(errno, EINVAL);
  // Reset again, so that EINVAL left by the text listing cannot satisfy the check on the JSON
  // listing.
  errno = 0;
  EXPECT_EQ(acl_json_listing("/m/f", acl.get(), JsonPrincipals::names), std::nullopt);
  EXPECT_EQ(errno, EINVAL);
}

// The path contains a real newline, while the \n in the raw string is a backslash and an n: JSON
// escaping keeps the document on one line. With ids, the "who" name gives way to a numeric "id"
// member.
TEST(GetListingTest, JsonListingIsOneLine) {
  const AclPtr acl = testsupport::acl_from_fields(0, ACL4_PROTECTED, {{0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}});
  EXPECT_EQ(acl_json_listing("/m/a\nb", acl.get(), JsonPrincipals::names),
            R"({"path": "/m/a\nb", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )"
            R"("tag": "USER", "who": "alice"}], "nfs41_flags": {"PROTECTED": true}})"
            "\n");
  EXPECT_EQ(acl_json_listing("/m/f", acl.get(), JsonPrincipals::ids),
            R"({"path": "/m/f", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )"
            R"("tag": "USER", "id": 1000}], "nfs41_flags": {"PROTECTED": true}})"
            "\n");
}

// Without escaping, the second path would put user:alice:rwx::allow on a line of its own, where it
// would read as an entry. Control bytes become three octal digits, so 0x7f gives \177 and 0x1b
// gives \033, while the valid UTF-8 pair in the last case stays as it is.
TEST(GetListingTest, HeaderEscapesWhatWouldEndItsLine) {
  const struct {
    const char* text;
    const char* lines;
  } cases[] = {
      {"/m/plain name", "# file: /m/plain name\n"},
      {"/m/a\nuser:alice:rwx::allow", "# file: /m/a\\nuser:alice:rwx::allow\n"},
      {"/m/tab\there\r", "# file: /m/tab\\there\\r\n"},
      {"/m/back\\slash", "# file: /m/back\\\\slash\n"},
      {"/m/\x7f\x1b", "# file: /m/\\177\\033\n"},
      {"/m/caf\xc3\xa9", "# file: /m/caf\xc3\xa9\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_line("file", c.text), c.lines) << c.text;
  }
}

}  // namespace
