/*
 * Checks the access evaluation in three ways. Hand-written ACLs state the mask that should be
 * granted and which entry decides chosen bits. Seeded random ACLs are then compared, bit by bit
 * and for four users each, with a second evaluation from the test support code. The last test
 * builds no ACL: it asks ace_names_subject about single entries whose principal is a name instead
 * of an id.
 */
#include "acl/effective_access.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/access_rule.h"
#include "support/acl_builders.h"
#include "support/test_idmap_domain.h"

namespace {

using testsupport::AceFields;
using testsupport::RuleDecision;
using testsupport::RuleVerdict;

constexpr uint32_t A = ACE4_ACCESS_ALLOWED_ACE_TYPE, D = ACE4_ACCESS_DENIED_ACE_TYPE;
constexpr uint32_t kRead = ACE4_READ_DATA, kWrite = ACE4_WRITE_DATA, kExec = ACE4_EXECUTE;

const AccessSubject kAlice{1000, {1000, 50, 2000}};  // in staff (50) and devs (2000)
const ObjectOwner kOwnedByBob{1001, 50};         // group staff

// A bit missing from a case's list has no verdict checked, but granting it wrongly still fails the
// comparison of the whole allowed mask.
struct Expect {
  uint32_t bit;
  AccessVerdict verdict;
  int entry;
};

struct HandCase {
  const char* what;
  // Set to 1 only for the case whose entries carry inheritance flags.
  int is_directory;
  std::vector<AceFields> entries;
  AccessSubject user;
  // Two cases give the same entries to different owners. With 1001 and group 50, Alice passes over
  // the owner@ deny and gets both bits from group@. With 1000 and group 4242, the deny takes kRead
  // and group@ is not hers, so kExec stays undecided.
  ObjectOwner object;
  uint32_t allowed;
  std::vector<Expect> decisions;
};

TEST(EffectiveAccess, TheFirstEntryThatNamesTheUserAndHoldsThePermissionDecides) {
  // Skipped entries still count in the positions. In the first case entry 0 is for the owner,
  // 1001, and passes Alice by; entry 1 denies kWrite through her group 2000; entry 2 offers kRead
  // and kWrite, but only kRead is still undecided, so the mask is kRead and its position is 2.
  const HandCase cases[] = {
      {"a deny for a group of the user above her allow decides",
       0,
       {{A, 0, kRead, NFS4_WHO_OWNER},
        {D, ACE4_IDENTIFIER_GROUP, kWrite, NFS4_WHO_NAMED, 2000},
        {A, 0, kRead | kWrite, NFS4_WHO_NAMED, 1000}},
       kAlice,
       kOwnedByBob,
       kRead,
       {{kRead, AccessVerdict::allowed, 2}, {kWrite, AccessVerdict::denied, 1}, {kExec, AccessVerdict::not_granted, -1}}},
      {"owner@ only for the owner, group@ for the object's group",
       0,
       {{D, 0, kRead, NFS4_WHO_OWNER}, {A, 0, kRead | kExec, NFS4_WHO_GROUP}},
       kAlice,
       kOwnedByBob,
       kRead | kExec,
       {{kRead, AccessVerdict::allowed, 1}, {kExec, AccessVerdict::allowed, 1}}},
      {"owner@ for the owner",
       0,
       {{D, 0, kRead, NFS4_WHO_OWNER}, {A, 0, kRead | kExec, NFS4_WHO_GROUP}},
       kAlice,
       {1000, 4242},
       0,
       {{kRead, AccessVerdict::denied, 0}, {kExec, AccessVerdict::not_granted, -1}}},
      {"the identifier-group flag on a special principal changes nothing",
       0,
       {{A, ACE4_IDENTIFIER_GROUP, kRead, NFS4_WHO_OWNER}, {A, ACE4_IDENTIFIER_GROUP, kExec, NFS4_WHO_EVERYONE}},
       kAlice,
       {1000, 4242},
       kRead | kExec,
       {{kRead, AccessVerdict::allowed, 0}, {kExec, AccessVerdict::allowed, 1}}},
      {"a named group is not the user of the same id, nor the reverse",
       0,
       {{D, ACE4_IDENTIFIER_GROUP, kRead, NFS4_WHO_NAMED, 1001},
        {D, 0, kWrite, NFS4_WHO_NAMED, 50},
        {A, 0, kRead | kWrite, NFS4_WHO_EVERYONE}},
       {1001, {50}},
       kOwnedByBob,
       kRead | kWrite,
       {{kRead, AccessVerdict::allowed, 2}, {kWrite, AccessVerdict::allowed, 2}}},
      {"audit, alarm and inherit-only entries take no part",
       1,
       {{ACE4_SYSTEM_AUDIT_ACE_TYPE, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG, kRead, NFS4_WHO_EVERYONE},
        {ACE4_SYSTEM_ALARM_ACE_TYPE, ACE4_FAILED_ACCESS_ACE_FLAG, kRead, NFS4_WHO_EVERYONE},
        {D, ACE4_INHERIT_ONLY_ACE | ACE4_FILE_INHERIT_ACE, kRead, NFS4_WHO_EVERYONE},
        {A, ACE4_DIRECTORY_INHERIT_ACE, kRead, NFS4_WHO_EVERYONE}},
       kAlice,
       kOwnedByBob,
       kRead,
       {{kRead, AccessVerdict::allowed, 3}}},
      {"no entry, no access", 0, {}, kAlice, kOwnedByBob, 0, {{kRead, AccessVerdict::not_granted, -1}}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.what);
    const AclPtr acl = testsupport::acl_from_fields(c.is_directory, c.entries);
    const EffectiveAccess access = acl_nfs4_effective_access(acl.get(), c.user, c.object);
    EXPECT_EQ(access.allowed, c.allowed);
    for (const Expect& e : c.decisions) {
      SCOPED_TRACE("bit " + std::to_string(e.bit));
      EXPECT_EQ(access.decision(e.bit).verdict, e.verdict);
      EXPECT_EQ(access.decision(e.bit).entry, e.entry);
    }
  }
}

// Translates the rule's verdict so that the two enums can be compared. not_granted leaves the
// switch and shares the final return, which keeps a return value on every path.
AccessVerdict verdict_of(RuleVerdict verdict) {
  switch (verdict) {
    case RuleVerdict::allowed:
      return AccessVerdict::allowed;
    case RuleVerdict::denied:
      return AccessVerdict::denied;
    case RuleVerdict::not_granted:
      break;
  }
  return AccessVerdict::not_granted;
}

// Random ACLs and owners against the rule written out in the test, for a
// user with groups, a user without any, root and a set of groups chosen
// instead of a user's own.
TEST(EffectiveAccess, SeededRandomAclsAgreeWithTheRule) {
  // Holds each uid and gid of the users below, so random owners and principals drawn from it can
  // hit them as well as miss them.
  const std::vector<uint32_t> ids = {0, 50, 100, 1000, 1001, 2000, 4242};
  const std::vector<testsupport::RuleUser> users = {
      {1000, {1000, 50, 2000}}, {4242, {}}, {0, {0}}, {1001, {100, 2000}}};
  // The fixed seed starts the engine in the same state on each run, so a failure can be reproduced
  // from the object number in its trace.
  std::mt19937 random(19);
  for (int n = 0; n < 400; ++n) {
    const testsupport::RuleObject object = testsupport::random_rule_object(random, ids);
    std::vector<AceFields> fields;
    for (const testsupport::RuleEntry& e : object.entries) {
      // An id is carried over only for whotype 0; the others get -1, as ace_names_subject decides
      // the special principals from the subject and the object's owner alone.
      fields.push_back({e.type, e.flags, e.mask, e.whotype, e.whotype == 0 ? static_cast<int32_t>(e.who) : -1});
    }
    const AclPtr acl = testsupport::acl_from_fields(object.directory ? 1 : 0, fields);
    // The positions compared below only line up if building the ACL kept every entry, so a
    // different count ends the test here.
    ASSERT_EQ(acl->naces, object.entries.size());
    for (const testsupport::RuleUser& user : users) {
      SCOPED_TRACE("object " + std::to_string(n) + " uid " + std::to_string(user.uid) + "\n" +
                   testsupport::describe(acl.get()));
      const EffectiveAccess access =
          acl_nfs4_effective_access(acl.get(), {user.uid, user.gids}, {object.owner, object.group});
      // Rebuilt from the rule's single verdicts, so the final comparison also catches a mask that
      // disagrees with the per-bit decisions.
      uint32_t allowed = 0;
      for (uint32_t bit : testsupport::rule_permission_bits()) {
        const RuleDecision expected = testsupport::rule_decision(object, user, bit);
        if (expected.verdict == RuleVerdict::allowed) allowed |= bit;
        EXPECT_EQ(access.decision(bit).verdict, verdict_of(expected.verdict)) << "bit " << bit;
        EXPECT_EQ(access.decision(bit).entry, expected.entry) << "bit " << bit;
      }
      EXPECT_EQ(access.allowed, allowed);
    }
  }
}

}  // namespace

// A kept principal is the user only by the user's (or a group's) name in
// the id-mapping domain; a special name beyond the three is nobody here.
TEST(EffectiveAccess, KeptPrincipalsMeetTheMappedNames) {
  AccessSubject alice;
  alice.uid = 1000;
  alice.gids = {50};
  alice.name = "alice";
  alice.group_names = {"staff"};
  // Starts with the @, so it can be appended to a bare name.
  const std::string domain = "@" + testsupport::test_idmap_domain();
  const ObjectOwner object{0, 0};
  struct Case {
    std::string who;
    uint32_t flags;
    bool names_alice;
  };
  const Case cases[] = {
      {"alice" + domain, 0, true},
      {"alice@other.example" + domain, 0, false},
      {"alice@other.example", 0, false},
      {"staff" + domain, ACE4_IDENTIFIER_GROUP, true},
      {"staff" + domain, 0, false},
      {"alice" + domain, ACE4_IDENTIFIER_GROUP, false},
      {"INTERACTIVE@", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    // The type stays unset because ace_names_subject only tells whom an entry applies to; whether
    // its type takes part is decided in acl_nfs4_effective_access.
    nfs4_ace ace;
    ace.whotype = NFS4_WHO_NAMED;
    ace.flags = c.flags;
    ace.who_name = c.who;
    EXPECT_EQ(ace_names_subject(ace, alice, object), c.names_alice);
  }
}
