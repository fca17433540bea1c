/*
 * Tests what becomes of entries with inheritance flags on a file: the flags are cleared, an
 * inherit-only entry is left out, and a directory keeps both as given. The settling call is driven
 * directly first, then the modify and remove calls, which have to match and store entries in that
 * same file form. Those two also report through a bool whether the file form made a difference to
 * what they did.
 */
#include "acl/file_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/acl_builders.h"

namespace {

using Entry = testsupport::AceFields;
using testsupport::ace_of;
using testsupport::acl_from_fields;
using testsupport::entries_of;
using testsupport::expect_entries;

constexpr uint32_t kAllow = ACE4_ACCESS_ALLOWED_ACE_TYPE;
constexpr uint32_t kDeny = ACE4_ACCESS_DENIED_ACE_TYPE;
constexpr uint32_t F = ACE4_FILE_INHERIT_ACE;
constexpr uint32_t D = ACE4_DIRECTORY_INHERIT_ACE;
constexpr uint32_t N = ACE4_NO_PROPAGATE_INHERIT_ACE;
constexpr uint32_t I = ACE4_INHERIT_ONLY_ACE;
// Together 0xd0, outside the four low inheritance bits (0xf), so settling has no reason to touch
// them.
constexpr uint32_t kKeptFlags = ACE4_IDENTIFIER_GROUP | ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_INHERITED_ACE;

// A file's ACL holding entries with inheritance flags, as the parsers leave
// it before the store would refuse it: built as a directory's, then marked.
AclPtr file_acl_with(const std::vector<Entry>& entries) {
  AclPtr acl = acl_from_fields(1, entries);
  // Changing the mark does not revisit the entries, so flags that nfs4_new_ace would refuse for a
  // file with EINVAL stay in the list.
  acl->is_directory = 0;
  return acl;
}

// Every combination of the four inheritance flags, with other flags beside
// them that must survive.
TEST(FileEntries, EachCombinationOfInheritanceFlags) {
  for (uint32_t inheritance = 0; inheritance <= ACE4_INHERITANCE_FLAGS; ++inheritance) {
    SCOPED_TRACE(testing::Message() << "inheritance flags 0x" << std::hex << inheritance);
    const uint32_t flags = inheritance | kKeptFlags;
    const bool inherit_only = (inheritance & I) != 0;

    // Inherit-only is decided first, whatever else is set: F | I (0x9) is left_out, F | N (0x5) is
    // flags_cleared and 0 is as_given.
    EXPECT_EQ(file_entry_effect(flags), inherit_only       ? FileEntryEffect::left_out
                                        : inheritance != 0 ? FileEntryEffect::flags_cleared
                                                           : FileEntryEffect::as_given);

    // The owner@ entry has no flags and stands before the tested one, to show that its neighbour's
    // settling leaves it alone.
    AclPtr acl = file_acl_with({{kAllow, 0, 0x1, NFS4_WHO_OWNER}, {kDeny, flags, 0x2, NFS4_WHO_NAMED, 1000}});
    // The result says whether the list changed, so the kept flags alone, 0xd0 with no inheritance
    // bit, must give false.
    EXPECT_EQ(acl_nfs4_settle_file_entries(acl.get()), inheritance != 0);
    std::vector<Entry> expected{{kAllow, 0, 0x1, NFS4_WHO_OWNER}};
    if (!inherit_only) expected.push_back({kDeny, kKeptFlags, 0x2, NFS4_WHO_NAMED, 1000});
    expect_entries(acl.get(), 0, expected);

    // A directory keeps the entry as given.
    AclPtr directory = acl_from_fields(1, {{kDeny, flags, 0x2, NFS4_WHO_NAMED, 1000}});
    EXPECT_FALSE(acl_nfs4_settle_file_entries(directory.get()));
    expect_entries(directory.get(), 1, {{kDeny, flags, 0x2, NFS4_WHO_NAMED, 1000}});
  }
}

// Both entries are inherit-only (0x9 and 0xa), so an empty list is a valid outcome and not a
// failure. A null ACL counts as nothing to change.
TEST(FileEntries, SettlingMayLeaveNoEntry) {
  AclPtr acl = file_acl_with({{kAllow, F | I, 0x1, NFS4_WHO_OWNER}, {kAllow, D | I, 0x1, NFS4_WHO_EVERYONE}});
  EXPECT_TRUE(acl_nfs4_settle_file_entries(acl.get()));
  EXPECT_EQ(acl->naces, 0u);
  EXPECT_FALSE(acl_nfs4_settle_file_entries(nullptr));
}

// In the fdn case flags 0x7 become 0 and both u:1000 entries turn into denies of 0x2, with the
// owner@ entry still between them. In the fdi case the new entry cannot stand on a file, so the
// old ones stay as they were, yet settled is true because the text was not applied as written.
TEST(FileEntries, ModifyOnAFileAppliesWhatToAceDoesThere) {
  struct Case {
    const char* to_ace;
    bool settled;
    std::vector<Entry> expected;  // of the file
  };
  // The file holds the matching entry twice around an entry that does not match.
  const Case cases[] = {
      {"u:1001:rx::allow", false,
       {{kAllow, 0, 0x21, NFS4_WHO_NAMED, 1001},
        {kAllow, 0, 0x1, NFS4_WHO_OWNER},
        {kAllow, 0, 0x21, NFS4_WHO_NAMED, 1001}}},
      {"u:1001:rx:fd:allow", true,
       {{kAllow, 0, 0x21, NFS4_WHO_NAMED, 1001},
        {kAllow, 0, 0x1, NFS4_WHO_OWNER},
        {kAllow, 0, 0x21, NFS4_WHO_NAMED, 1001}}},
      {"u:1001:w:fdn:deny", true,
       {{kDeny, 0, 0x2, NFS4_WHO_NAMED, 1001},
        {kAllow, 0, 0x1, NFS4_WHO_OWNER},
        {kDeny, 0, 0x2, NFS4_WHO_NAMED, 1001}}},
      {"u:1001:rx:fdi:allow", true,
       {{kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000},
        {kAllow, 0, 0x1, NFS4_WHO_OWNER},
        {kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to_ace);
    AclPtr acl = acl_from_fields(0, {{kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000},
                                     {kAllow, 0, 0x1, NFS4_WHO_OWNER},
                                     {kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000}});
    // Starts as the opposite of the expected value, so the check below fails if the call leaves it
    // unwritten.
    bool settled = !c.settled;
    ASSERT_EQ(acl_nfs4_modify_ace_for_object(acl.get(), ace_of("u:1000:r::allow").get(), ace_of(c.to_ace).get(), &settled), 0);
    EXPECT_EQ(settled, c.settled);
    expect_entries(acl.get(), 0, c.expected);
  }
}

// The new text has flags a file cannot hold, but with no u:1000 entry to replace they never
// matter: the call succeeds, writes false over the preset true and leaves the list alone.
TEST(FileEntries, ModifyThatMatchesNothingSettlesNothing) {
  AclPtr acl = acl_from_fields(0, {{kAllow, 0, 0x1, NFS4_WHO_OWNER}});
  bool settled = true;
  ASSERT_EQ(acl_nfs4_modify_ace_for_object(acl.get(), ace_of("u:1000:r::allow").get(), ace_of("u:1000:r:fdi:allow").get(), &settled), 0);
  EXPECT_FALSE(settled);
  expect_entries(acl.get(), 0, {{kAllow, 0, 0x1, NFS4_WHO_OWNER}});
}

TEST(FileEntries, ModifyOnADirectoryKeepsTheFlags) {
  AclPtr acl = acl_from_fields(1, {{kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000}});
  bool settled = true;
  ASSERT_EQ(acl_nfs4_modify_ace_for_object(acl.get(), ace_of("u:1000:r::allow").get(), ace_of("u:1000:r:fdi:allow").get(), &settled), 0);
  EXPECT_FALSE(settled);
  expect_entries(acl.get(), 1, {{kAllow, F | D | I, 0x1, NFS4_WHO_NAMED, 1000}});
}

// What -a gave a file, -x and -m with the same text take back: the texts
// match in the form they take on the file.
TEST(FileEntries, RemoveAndModifyOnAFileMatchTheFileForm) {
  struct Case {
    const char* given;
    // True only where the text matches because its flags were dropped. The deny text has the same
    // flags, but its type differs from the entry's, so it matches nothing and reports false.
    bool settled;
    std::vector<Entry> after;  // of the file holding owner@ and u:1000's entry
  };
  const Entry owner{kAllow, 0, 0x1, NFS4_WHO_OWNER};
  const Entry alice{kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000};
  const Case cases[] = {
      {"u:1000:r::allow", false, {owner}},
      {"u:1000:r:fd:allow", true, {owner}},
      {"u:1000:r:fdn:allow", true, {owner}},
      {"u:1000:r:fdi:allow", false, {owner, alice}},  // inherit-only stands on no file
      {"u:1000:r:fd:deny", false, {owner, alice}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    AclPtr acl = acl_from_fields(0, {owner, alice});
    bool settled = !c.settled;
    ASSERT_EQ(acl_nfs4_remove_matching_for_object(acl.get(), entries_of(c.given).get(), &settled), 0);
    EXPECT_EQ(settled, c.settled);
    expect_entries(acl.get(), 0, c.after);

    // A fresh ACL, since the removal above may already have taken the entry out.
    AclPtr modified = acl_from_fields(0, {owner, alice});
    ASSERT_EQ(acl_nfs4_modify_ace_for_object(modified.get(), ace_of(c.given).get(), ace_of("owner@:w::deny").get(),
                                             &settled),
              0);
    // One entry left after the removal means the text matched, so modify must find that same
    // entry; two mean it matched nothing, and modify must change nothing.
    const bool replaced = c.after.size() == 1;
    expect_entries(modified.get(), 0,
                   replaced ? std::vector<Entry>{owner, {kDeny, 0, 0x2, NFS4_WHO_OWNER}} : std::vector<Entry>{owner, alice});
  }
}

// On a directory the flags take part in the match: the fd text (0x3) removes the inheriting entry
// and passes over the one with the same principal and mask but flags 0.
TEST(FileEntries, RemoveOnADirectoryMatchesAsGiven) {
  const Entry inheriting{kAllow, F | D, 0x1, NFS4_WHO_NAMED, 1000};
  AclPtr acl = acl_from_fields(1, {inheriting, {kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000}});
  bool settled = true;
  ASSERT_EQ(acl_nfs4_remove_matching_for_object(acl.get(), entries_of("u:1000:r:fd:allow").get(), &settled), 0);
  EXPECT_FALSE(settled);
  expect_entries(acl.get(), 1, {{kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000}});
}

}  // namespace
