/*
 * Runs substitute_principal on small ACLs built in memory and checks both its count and the
 * resulting list. The table test builds its lists from entry text; the second test builds them
 * from raw fields, to hold a flag combination that the text form would not produce. The ACL is
 * edited in place, so each expected list is built separately.
 */
#include "cli/principal_substitute.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/acl_builders.h"

// Substitution on parsed ACLs: each case the entries before, the two
// principals, the entries expected after, field by field (the
// identifier-group flag of special principals included).

namespace {

using testsupport::acl_from_fields;
using testsupport::acl_from_texts;

// User 1000 here and the entry group:1000 in the cases share an id, so only the group flag tells
// them apart.
constexpr AuditPrincipal kAlice{NFS4_WHO_NAMED, false, 1000};
constexpr AuditPrincipal kBob{NFS4_WHO_NAMED, false, 1001};
constexpr AuditPrincipal kStaff{NFS4_WHO_NAMED, true, 50};
constexpr AuditPrincipal kOwner{NFS4_WHO_OWNER, false, 0};
// is_group stays false even for group@: for a special principal rename takes the flag from
// acl_nfs4_implied_group_flag and never reads this field.
constexpr AuditPrincipal kGroupAt{NFS4_WHO_GROUP, false, 0};
constexpr AuditPrincipal kEveryone{NFS4_WHO_EVERYONE, false, 0};

struct Case {
  const char* name;
  std::initializer_list<const char*> before;
  AuditPrincipal from;
  AuditPrincipal to;
  std::initializer_list<const char*> after;
  // Counts entries whose whotype, id or flags differ afterwards, not matches: replacing kAlice
  // with kAlice matches one entry and still expects 0.
  uint32_t changed;
};

TEST(PrincipalSubstitute, RenamesExactlyTheEntriesNamingFrom) {
  const Case cases[] = {
      {"user for user, every position, type and flag kept",
       {"user:1000:rx:fd:deny", "owner@:rw::allow", "user:1000:w:fdi:allow", "group:1000:r::allow"},
       kAlice,
       kBob,
       {"user:1001:rx:fd:deny", "owner@:rw::allow", "user:1001:w:fdi:allow", "group:1000:r::allow"},
       2},
      {"a user becomes a group: the group flag set",
       {"user:1000:rwx:fd:allow", "everyone@:r::allow"},
       kAlice,
       kStaff,
       {"group:50:rwx:fd:allow", "everyone@:r::allow"},
       1},
      {"a group becomes a user: the group flag cleared, the user of the same id untouched",
       {"group:50:r::allow", "user:50:w::allow"},
       kStaff,
       kAlice,
       {"user:1000:r::allow", "user:50:w::allow"},
       1},
      {"special for special", {"owner@:rw:fd:allow", "group@:r::allow"}, kOwner, kEveryone,
       {"everyone@:rw:fd:allow", "group@:r::allow"}, 1},
      {"group@ for a user", {"group@:rx::deny"}, kGroupAt, kBob, {"user:1001:rx::deny"}, 1},
      {"a user for group@, which carries the flag", {"user:1000:r::allow"}, kAlice, kGroupAt,
       {"group@:r::allow"}, 1},
      {"nothing names from", {"user:1001:r::allow", "group:1000:r::allow"}, kAlice, kStaff,
       {"user:1001:r::allow", "group:1000:r::allow"}, 0},
      {"from is to", {"user:1000:r::allow"}, kAlice, kAlice, {"user:1000:r::allow"}, 0},
  };
  for (const Case& c : cases) {
    const AclPtr acl = acl_from_texts(c.before);
    acl->acl_flags = ACL4_AUTO_INHERIT | ACL4_PROTECTED;
    const AclPtr expected = acl_from_texts(c.after);
    // Copied before the substitution runs, so the expected list carries the flags as they were
    // set, not as the call left them.
    expected->acl_flags = acl->acl_flags;
    EXPECT_EQ(substitute_principal(acl.get(), c.from, c.to), c.changed) << c.name;
    EXPECT_TRUE(acl_nfs4_acl_same(acl.get(), expected.get()))
        << c.name << "\n got: " << testsupport::describe(acl.get());
  }
}

TEST(PrincipalSubstitute, MakesTheGroupFlagOfASpecialPrincipalAsTheTextWould) {
  // owner@ stored with the group flag (a client's doing) matches owner@,
  // and comes out as everyone@ is written.
  const AclPtr acl = acl_from_fields(1, {{0, ACE4_IDENTIFIER_GROUP | ACE4_FILE_INHERIT_ACE, 0x3, NFS4_WHO_OWNER}});
  // The whotype goes from owner to everyone, which alone makes the count 1. The group bit is
  // cleared and everyone@ implies none, while the file-inherit bit is not touched.
  EXPECT_EQ(substitute_principal(acl.get(), kOwner, kEveryone), 1u);
  const AclPtr expected = acl_from_fields(1, {{0, ACE4_FILE_INHERIT_ACE, 0x3, NFS4_WHO_EVERYONE}});
  EXPECT_TRUE(acl_nfs4_acl_same(acl.get(), expected.get())) << testsupport::describe(acl.get());
}

}  // namespace
