/*
 * Tests how a principal list becomes AuditPrincipal values and how those values match ACL entries.
 * The first test runs single items through a table, the second runs lists with repeats and bad
 * items, and the third applies parsed principals to a hand-built ACL. The expected ids, such as
 * 1000 for alice, hold only while the test account data is loaded.
 */
#include "cli/audit_principals.h"

#include <gtest/gtest.h>

#include <string>

#include "support/acl_builders.h"

// The users and groups come from tests/data through nss_wrapper.

namespace {

// One input and its expected outcome. The principal is compared only when accepted is true, and
// its id only for NFS4_WHO_NAMED.
struct Case {
  const char* text;
  bool accepted;
  AuditPrincipal principal;
};

TEST(AuditPrincipals, ReadsEachFormAndRefusesTheRest) {
  const Case cases[] = {
      {"user:alice", true, {NFS4_WHO_NAMED, false, 1000}},
      {"u:bob", true, {NFS4_WHO_NAMED, false, 1001}},
      {"group:staff", true, {NFS4_WHO_NAMED, true, 50}},
      {"g:devs", true, {NFS4_WHO_NAMED, true, 2000}},
      {"user:4242", true, {NFS4_WHO_NAMED, false, 4242}},  // an id needs no record
      {"group:1234", true, {NFS4_WHO_NAMED, true, 1234}},
      // As entry text reads them: a name of the id-mapping domain (the
      // tests' is example.com) is the local account; a fully qualified
      // account is itself.
      {"user:alice@EXAMPLE.com", true, {NFS4_WHO_NAMED, false, 1000}},
      {"user:sam@ad.example", true, {NFS4_WHO_NAMED, false, 1070}},
      {"owner@", true, {NFS4_WHO_OWNER, false, 0}},
      {"group@", true, {NFS4_WHO_GROUP, false, 0}},
      {"everyone@", true, {NFS4_WHO_EVERYONE, false, 0}},
      {"user:nosuchuser", false, {}},
      {"group:alicex", false, {}},
      {"alice", false, {}},
      {"user:", false, {}},
      {"OWNER@", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_audit_principals(c.text);
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.text;
    // A refused text leaves parsed empty, so nothing below may dereference it.
    if (!c.accepted) continue;
    ASSERT_EQ(parsed->size(), 1u) << c.text;
    EXPECT_EQ((*parsed)[0].whotype, c.principal.whotype) << c.text;
    EXPECT_EQ((*parsed)[0].is_group, c.principal.is_group) << c.text;
    if (c.principal.whotype == NFS4_WHO_NAMED) {
      EXPECT_EQ((*parsed)[0].id, c.principal.id) << c.text;
    }
  }
}

TEST(AuditPrincipals, ListTakesEachOnceAndFailsWhole) {
  const auto parsed = parse_audit_principals("user:alice,user:1000,owner@,group:staff");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 3u);  // alice and 1000 are one user
  // An empty item between two commas fails the whole list instead of being skipped.
  EXPECT_FALSE(parse_audit_principals("user:alice,,owner@"));
  EXPECT_FALSE(parse_audit_principals("user:alice,user:nosuchuser"));
}

TEST(AuditPrincipals, MatchesKindAndIdNotTheNumberAlone) {
  using testsupport::acl_from_fields;
  constexpr uint32_t A = ACE4_ACCESS_ALLOWED_ACE_TYPE;
  // Entries 0 and 1 share the number 2000 and differ only in the group flag, so a match on the id
  // alone would show up.
  const AclPtr acl = acl_from_fields(1, {{A, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 2000},
                                         {A, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA, NFS4_WHO_NAMED, 2000},
                                         {A, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA, NFS4_WHO_GROUP, -1},
                                         {A, 0, ACE4_READ_DATA, NFS4_WHO_EVERYONE, -1},
                                         {A, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA, NFS4_WHO_NAMED, 2000}});
  // A principal kept as another system wrote it is no local id, whatever
  // its id field holds.
  nfs4_ace* kept = acl_nfs4_first_ace(acl.get());
  while (kept->next) kept = kept->next;
  // The last entry equals entry 1 in every field set above; who_name alone has to keep it from
  // matching.
  kept->who_name = "devs@other.example";
  const auto devs = parse_audit_principals("group:devs");
  const auto group_owner = parse_audit_principals("group@");
  ASSERT_TRUE(devs && group_owner);
  std::string matched_devs, matched_group_owner;
  for (const nfs4_ace& ace : aces(acl.get())) {
    matched_devs += names_any(ace, *devs) ? '1' : '0';
    matched_group_owner += names_any(ace, *group_owner) ? '1' : '0';
  }
  // One digit per entry in ACL order: group:devs is gid 2000 and matches entry 1, but neither user
  // 2000 at 0 nor the kept name at 4.
  EXPECT_EQ(matched_devs, "01000");
  // Entry 2 matches although it carries the identifier-group flag and the principal parsed from
  // "group@" has is_group false.
  EXPECT_EQ(matched_group_owner, "00100");
}

}  // namespace
