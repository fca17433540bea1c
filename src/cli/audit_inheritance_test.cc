/*
 * Checks inheritance_drift on small ACLs built in memory from lists of entry fields. Each case
 * gives a current and an expected ACL, and the loop runs the comparison and checks the two
 * resulting lists by the positions they carry. No tree is walked and no propagation is run, so the
 * expected side is written out by hand.
 */
#include "cli/audit_inheritance.h"

#include <gtest/gtest.h>

#include <string>

#include "support/acl_builders.h"

namespace {

using testsupport::acl_from_fields;
constexpr uint32_t A = ACE4_ACCESS_ALLOWED_ACE_TYPE;
constexpr uint32_t I = ACE4_INHERITED_ACE;

// The positions run together without a separator, which stays unambiguous only while each is a
// single digit; an empty list gives an empty string.
std::string positions(const std::vector<PositionedEntry>& entries) {
  std::string text;
  for (const PositionedEntry& entry : entries) text += std::to_string(entry.position);
  return text;
}

TEST(InheritanceDrift, ComparesOnlyInheritedEntriesEachOnce) {
  const struct {
    const char* name;
    std::vector<testsupport::AceFields> current;
    std::vector<testsupport::AceFields> expected;
    const char* lacks;
    // Positions here count in current, those of lacks in expected. For "held twice, due once"
    // stale starts as 0 and 1, the one due entry strikes out 0, the first match, and "1" is left.
    const char* stale;
  } cases[] = {
      {"same, own entries apart",
       {{A, 0, ACE4_READ_DATA, NFS4_WHO_OWNER}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}},
       {{A, 0, ACE4_WRITE_DATA, NFS4_WHO_OWNER}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}, "", ""},
      {"order does not count",
       {{A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1001}},
       {{A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1001}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}, "", ""},
      {"moved: one lacking, one stale",
       {{A, 0, ACE4_READ_DATA, NFS4_WHO_OWNER}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}},
       {{A, 0, ACE4_READ_DATA, NFS4_WHO_OWNER}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1001}}, "1", "1"},
      {"held twice, due once",
       {{A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}},
       {{A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}, "", "1"},
      {"an own entry does not stand in for an inherited one",
       {{A, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}},
       {{A, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}, {A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}, "1", ""},
      {"mask differs",
       {{A, I, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}},
       {{A, I, ACE4_READ_DATA | ACE4_EXECUTE, NFS4_WHO_NAMED, 1000}}, "0", "0"},
  };
  for (const auto& c : cases) {
    const AclPtr current = acl_from_fields(0, c.current);
    const AclPtr expected = acl_from_fields(0, c.expected);
    const InheritanceDrift drift = inheritance_drift(current.get(), expected.get());
    EXPECT_EQ(positions(drift.lacks), c.lacks) << c.name;
    EXPECT_EQ(positions(drift.stale), c.stale) << c.name;
  }
}

}  // namespace
