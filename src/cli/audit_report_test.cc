/*
 * Checks the exact text form, chosen parts of the JSON form and the numbering of all_entries on
 * one three-entry ACL. report_of points into the ACL it is given, so each test holds that ACL in a
 * local while it uses the report.
 */
#include "cli/audit_report.h"

#include <gtest/gtest.h>

#include "support/acl_builders.h"
#include "text/nfs4_ace_to_text_bsd.h"

// The users and groups come from tests/data through nss_wrapper.

namespace {

using testsupport::acl_from_fields;
constexpr uint32_t A = ACE4_ACCESS_ALLOWED_ACE_TYPE, D = ACE4_ACCESS_DENIED_ACE_TYPE;

AclPtr sample() {
  return acl_from_fields(1, {{A, 0, ACE4_READ_DATA, NFS4_WHO_OWNER},
                             {D, ACE4_IDENTIFIER_GROUP, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 50},
                             {A, ACE4_FILE_INHERIT_ACE, ACE4_EXECUTE, NFS4_WHO_NAMED, 4242}});
}

// The path ends in a newline to exercise escaping, and the sections cover an empty and a filled
// label. Each section holds one entry at index 0, so positions 1 and 2 cannot be mistaken for
// indexes.
AuditReport report_of(const nfs4_acl* acl) {
  return {"/m/d\n", {{"differs", "difference", "ACL"}},
          {{"", "entries", {{1, acl_nfs4_get_ace(acl, 1)}}}, {"stale", "stale", {{2, acl_nfs4_get_ace(acl, 2)}}}}};
}

TEST(AuditReport, TextCarriesLabelsAndPositions) {
  const AclPtr acl = sample();
  const auto text = audit_report_text(report_of(acl.get()), false, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "# file: /m/d\\n\n"
            "differs\n"
            "entry 1: group:staff:-w------------:-------:deny\n"
            "stale entry 2: user:4242:--x-----------:f------:allow\n"
            "\n");
  const auto numeric = audit_report_text(report_of(acl.get()), false, FORMAT_NUMERIC_IDS);
  ASSERT_TRUE(numeric);
  EXPECT_NE(numeric->find("entry 1: group:50:"), std::string::npos);
}

TEST(AuditReport, JsonCarriesEntriesUnderTheirMembersWithPositions) {
  const AclPtr acl = sample();
  const auto json = audit_report_text(report_of(acl.get()), true, 0);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->find("\"acl\""), std::string::npos);
  // The 40 characters reach through the separator after the note, which pins path before notes
  // before sections. The newline in the path counts as two characters, a backslash and an n.
  EXPECT_EQ(json->substr(0, 40), "{\"path\": \"/m/d\\n\", \"difference\": \"ACL\", ");
  EXPECT_NE(json->find("\"who\": \"staff\""), std::string::npos);
  // The closing brace and bracket show that position is the object's last member and that the
  // array ends there.
  EXPECT_NE(json->find("\"position\": 1}]"), std::string::npos);
  EXPECT_NE(json->find("\"stale\": [{"), std::string::npos);
  EXPECT_NE(json->find("\"position\": 2}]"), std::string::npos);
  EXPECT_EQ(json->back(), '\n');
}

TEST(AuditReport, AllEntriesInOrder) {
  const AclPtr acl = sample();
  const std::vector<PositionedEntry> all = all_entries(acl.get());
  ASSERT_EQ(all.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].position, i);
    // Compares addresses, since all_entries must point at the ACL's own entries and not at copies.
    EXPECT_EQ(all[i].ace, acl_nfs4_get_ace(acl.get(), i));
  }
}

}  // namespace
