/*
 * Compares whole reports, text and JSON, against literal expectations for one worked ACL, then
 * varies the user, the path and the format options. The users are built by hand, so resolving a
 * user is not involved, but the printed names of owners and entries still depend on the databases.
 * The failure cases check errno as well as the empty result.
 */
#include "cli/access_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/acl_builders.h"
#include "text/nfs4_ace_to_text_bsd.h"

// The users and groups come from tests/data through nss_wrapper.

namespace {

using testsupport::acl_from_fields;

constexpr uint32_t A = ACE4_ACCESS_ALLOWED_ACE_TYPE, D = ACE4_ACCESS_DENIED_ACE_TYPE;

// The manual page's example: bob's file in group staff, and alice, who is in
// devs, denied writing by the devs entry above her own allow.
AclPtr worked_example() {
  // Positions count from 0. For alice, entry 0 does not apply because bob owns the file. Entry 1
  // denies write through devs, so the write allowed by entry 2 comes too late, while its read and
  // execute still count. Entry 3 applies because she is in staff, the file's group, and adds only
  // read_acl.
  return acl_from_fields(0, {{A, 0, ACE4_READ_DATA | ACE4_WRITE_DATA, NFS4_WHO_OWNER},
                             {D, ACE4_IDENTIFIER_GROUP, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 2000},
                             {A, 0, ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE, NFS4_WHO_NAMED, 1000},
                             {A, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA | ACE4_READ_ACL, NFS4_WHO_GROUP}});
}
const ObjectOwner kBobsFile{1001, 50};

// The ids appear twice: the report prints the first two members, while the evaluation takes the
// last one. A changed id must be changed in both.
AccessUser alice() {
  AccessUser user{{1000, "alice"}, {{1000, "alice"}, {50, "staff"}, {2000, "devs"}}, {1000, {1000, 50, 2000}}};
  return user;
}

// The mask line sums up the rows below it: r, x and c are the three allowed permissions, and the
// denied w shows as a dash just like those not granted.
const char kAliceText[] =
    "# file: /m/f\n"
    "# owner: bob\n"
    "# group: staff\n"
    "# user: alice (1000); groups: alice (1000), staff (50), devs (2000)\n"
    "allowed: r-x-------c---\n"
    "read_data         allowed  entry 2: user:alice:rwx-----------:-------:allow\n"
    "write_data        denied   entry 1: group:devs:-w------------:-------:deny\n"
    "execute           allowed  entry 2: user:alice:rwx-----------:-------:allow\n"
    "append_data       not granted\n"
    "delete_child      not granted\n"
    "delete            not granted\n"
    "read_attributes   not granted\n"
    "write_attributes  not granted\n"
    "read_xattr        not granted\n"
    "write_xattr       not granted\n"
    "read_acl          allowed  entry 3: group@:r---------c---:-------:allow\n"
    "write_acl         not granted\n"
    "write_owner       not granted\n"
    "synchronize       not granted\n"
    "\n";

TEST(AccessReport, TextGivesEveryPermissionWithTheDecidingEntry) {
  const AclPtr acl = worked_example();
  const std::optional<std::string> text = access_text_report("/m/f", acl.get(), kBobsFile, alice(), 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kAliceText);
}

TEST(AccessReport, TextHonoursTheFormatOptionsAndNamelessPrincipals) {
  const AclPtr acl = worked_example();
  // Group 2000 brings in the devs denial, and 4243 matches the group of the object passed below,
  // so the group@ entry grants read and read_acl.
  AccessUser nameless{{4242, std::nullopt}, {{2000, "devs"}, {4243, std::nullopt}}, {4242, {2000, 4243}}};
  const std::optional<std::string> text =
      access_text_report("/m/new\nline", acl.get(), {1001, 4243}, nameless, FORMAT_NUMERIC_IDS);
  ASSERT_TRUE(text);
  // Only the header is compared here, up to the first permission row. The newline in the path must
  // come out escaped, or it would break the header into two lines.
  EXPECT_EQ(text->substr(0, text->find("read_data")),
            "# file: /m/new\\nline\n"
            "# owner: 1001\n"
            "# group: 4243\n"
            "# user: 4242; groups: devs (2000), 4243\n"
            "allowed: r---------c---\n");
  // Numeric ids change the entry to group:2000, while the user line above keeps the name devs.
  EXPECT_NE(text->find("write_data        denied   entry 1: group:2000:-w------------:-------:deny\n"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("read_data         allowed  entry 3: group@:r---------c---:-------:allow\n"),
            std::string::npos)
      << *text;

  // Neither the uid nor any group matches an entry, so nothing is granted and the mask is all
  // dashes.
  AccessUser no_groups{{4242, std::nullopt}, {}, {4242, {}}};
  const std::optional<std::string> verbose =
      access_text_report("/m/f", acl.get(), kBobsFile, no_groups, FORMAT_VERBOSE);
  ASSERT_TRUE(verbose);
  EXPECT_NE(verbose->find("# user: 4242; groups: none\n"), std::string::npos) << *verbose;
  EXPECT_NE(verbose->find("allowed: --------------\n"), std::string::npos) << *verbose;
}

TEST(AccessReport, JsonOnOneLine) {
  const AclPtr acl = worked_example();
  const std::optional<std::string> json = access_json_report("/m/f", acl.get(), kBobsFile, alice());
  ASSERT_TRUE(json);
  // A denied permission and one not granted both have allowed false; the entry tells them apart,
  // as 1 for write_data and null for append_data.
  EXPECT_EQ(*json,
            R"({"path": "/m/f", "user": {"name": "alice", "uid": 1000}, "groups": [{"name": "alice", "gid": 1000}, )"
            R"({"name": "staff", "gid": 50}, {"name": "devs", "gid": 2000}], "allowed": "r-x-------c---", "bits": [)"
            R"({"name": "read_data", "allowed": true, "entry": 2}, {"name": "write_data", "allowed": false, "entry": 1}, )"
            R"({"name": "execute", "allowed": true, "entry": 2}, {"name": "append_data", "allowed": false, "entry": null}, )"
            R"({"name": "delete_child", "allowed": false, "entry": null}, )"
            R"({"name": "delete", "allowed": false, "entry": null}, )"
            R"({"name": "read_attributes", "allowed": false, "entry": null}, )"
            R"({"name": "write_attributes", "allowed": false, "entry": null}, )"
            R"({"name": "read_xattr", "allowed": false, "entry": null}, )"
            R"({"name": "write_xattr", "allowed": false, "entry": null}, )"
            R"({"name": "read_acl", "allowed": true, "entry": 3}, )"
            R"({"name": "write_acl", "allowed": false, "entry": null}, )"
            R"({"name": "write_owner", "allowed": false, "entry": null}, )"
            R"({"name": "synchronize", "allowed": false, "entry": null}]})"
            "\n");

  AccessUser nameless{{4242, std::nullopt}, {{4243, std::nullopt}}, {4242, {4243}}};
  const std::optional<std::string> nulls = access_json_report("/m/f", acl.get(), kBobsFile, nameless);
  ASSERT_TRUE(nulls);
  // The first match is the document's own "allowed" member, which comes before the bits, so the
  // comparison covers just the path, user and groups.
  EXPECT_EQ(nulls->substr(0, nulls->find(", \"allowed\"")),
            R"({"path": "/m/f", "user": {"name": null, "uid": 4242}, "groups": [{"name": null, "gid": 4243}])");
}

TEST(AccessReport, JsonRefusesTextThatIsNotUtf8) {
  const AclPtr acl = worked_example();
  // Cleared first, so that an EILSEQ left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_FALSE(access_json_report("/m/\xff", acl.get(), kBobsFile, alice()));
  EXPECT_EQ(errno, EILSEQ);
  AccessUser latin1 = alice();
  // The literal is split because a hex escape takes every hex digit after it, and would swallow
  // both letters f. The byte e4 opens a three-byte UTF-8 sequence that f cannot continue. The path
  // is valid this time, so the refusal comes from the group name.
  latin1.groups[1].name = "st\xe4" "ff";
  errno = 0;
  EXPECT_FALSE(access_json_report("/m/f", acl.get(), kBobsFile, latin1));
  EXPECT_EQ(errno, EILSEQ);
}

}  // namespace
