/*
 * Checks the permission bits derived from an ACL, together with the exact text printed to standard
 * error for entries that neither allow nor deny. A table runs each list against a mode of zero,
 * and a second test starts from modes that already have bits, since the function only adds to what
 * it is given.
 */
#include "acl/mode_from_acl.h"

#include <gtest/gtest.h>

#include "support/acl_builders.h"

#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using Entry = testsupport::AceFields;

constexpr uint32_t kAllow = ACE4_ACCESS_ALLOWED_ACE_TYPE;
constexpr uint32_t kDeny = ACE4_ACCESS_DENIED_ACE_TYPE;
constexpr uint32_t kRead = ACE4_READ_DATA;
constexpr uint32_t kWrite = ACE4_WRITE_DATA;
constexpr uint32_t kExec = ACE4_EXECUTE;

using testsupport::acl_from_fields;

TEST(ModeFromAcl, GrantedBits) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    mode_t expected;
    // Empty by default, so a case without a message also asserts that nothing is printed.
    const char* message = "";
  };
  // Allows and denies are gathered separately and combined once at the end. For the everyone@ deny
  // of execute that gives 0700 & ~0111 = 0600, and for the group@ deny 0777 & ~0010 = 0767.
  const Case cases[] = {
      {"no entries", {}, 0},
      {"named users and groups only",
       {{kAllow, 0, kRead | kWrite | kExec, NFS4_WHO_NAMED, 1000},
        {kAllow, ACE4_IDENTIFIER_GROUP, kRead, NFS4_WHO_NAMED, 50}},
       0},
      {"one class each",
       {{kAllow, 0, kRead, NFS4_WHO_OWNER}, {kAllow, 0, kWrite, NFS4_WHO_GROUP}, {kAllow, 0, kExec, NFS4_WHO_EVERYONE}},
       0400 | 0020 | 0111},
      {"everyone@ rwx", {{kAllow, 0, kRead | kWrite | kExec, NFS4_WHO_EVERYONE}}, 0777},
      {"everyone@ deny of execute takes the owner's too",
       {{kAllow, 0, kRead | kWrite | kExec, NFS4_WHO_OWNER}, {kDeny, 0, kExec, NFS4_WHO_EVERYONE}},
       0600},
      {"deny before allow", {{kDeny, 0, kWrite, NFS4_WHO_OWNER}, {kAllow, 0, kRead | kWrite, NFS4_WHO_OWNER}}, 0400},
      {"deny after allow", {{kAllow, 0, kRead | kWrite, NFS4_WHO_OWNER}, {kDeny, 0, kWrite, NFS4_WHO_OWNER}}, 0400},
      {"group@ deny against everyone@ allow",
       {{kDeny, ACE4_IDENTIFIER_GROUP, kExec, NFS4_WHO_GROUP}, {kAllow, 0, kRead | kWrite | kExec, NFS4_WHO_EVERYONE}},
       0767},
      {"append alone is not write", {{kAllow, 0, ACE4_APPEND_DATA, NFS4_WHO_OWNER}}, 0},
      {"no other mask bit counts", {{kAllow, 0, ACE4_FULL_SET & ~(kRead | kWrite | kExec), NFS4_WHO_OWNER}}, 0},
      {"flags are not examined",
       {{kAllow, ACE4_INHERIT_ONLY_ACE | ACE4_FILE_INHERIT_ACE, kRead, NFS4_WHO_OWNER},
        {kAllow, ACE4_INHERITED_ACE, kWrite, NFS4_WHO_GROUP},
        {kAllow, ACE4_IDENTIFIER_GROUP, kExec, NFS4_WHO_OWNER}},
       0520},
      {"audit entry", {{ACE4_SYSTEM_AUDIT_ACE_TYPE, 0, kRead | kWrite | kExec, NFS4_WHO_EVERYONE}}, 0,
       "Invalid ACE type: 2\n"},
      {"alarm deny does not deny",
       {{ACE4_SYSTEM_ALARM_ACE_TYPE, 0, kRead, NFS4_WHO_OWNER}, {kAllow, 0, kRead, NFS4_WHO_OWNER}}, 0400,
       "Invalid ACE type: 3\n"},
      {"one message per entry",
       {{ACE4_SYSTEM_AUDIT_ACE_TYPE, 0, kRead, NFS4_WHO_OWNER}, {7, 0, kRead, NFS4_WHO_OWNER},
        {ACE4_SYSTEM_AUDIT_ACE_TYPE, 0, kRead, NFS4_WHO_NAMED, 1000}},
       0, "Invalid ACE type: 2\nInvalid ACE type: 7\nInvalid ACE type: 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marked as a directory's because one case carries inheritance flags, which nfs4_new_ace
    // refuses for a file.
    AclPtr acl = acl_from_fields(1, c.entries);
    mode_t mode = 0;
    CaptureStderr();
    acl_nfs4_mode_from_acl(&mode, acl.get());
    EXPECT_EQ(GetCapturedStderr(), c.message);
    EXPECT_EQ(mode, c.expected) << std::oct << mode;
  }
}

TEST(ModeFromAcl, AddsToTheGivenMode) {
  // The deny of 0040 is taken out of the newly granted bits, not out of mode: 04040 | (0400 &
  // ~0040) = 04440.
  AclPtr acl = acl_from_fields(1, {{kAllow, 0, kRead, NFS4_WHO_OWNER}, {kDeny, 0, kRead, NFS4_WHO_GROUP}});
  mode_t mode = 04040;  // bits already there stay, even one the ACL denies
  acl_nfs4_mode_from_acl(&mode, acl.get());
  EXPECT_EQ(mode, 04440u) << std::oct << mode;

  // A null ACL gives the loop no entries, so nothing is added.
  mode = 0750;
  acl_nfs4_mode_from_acl(&mode, nullptr);
  EXPECT_EQ(mode, 0750u);
}

}  // namespace
