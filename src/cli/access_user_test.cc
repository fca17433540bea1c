#include "cli/access_user.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The users and groups come from tests/data through nss_wrapper: alice (1000)
// is in staff (50) and devs (2000), bob (1001) in staff, carol (1002) has the
// primary group users (100) only, uid 1060 is named "2000".

namespace {

struct Who {
  uint32_t id;
  const char* name;  // null: no name
};

std::string text_of(const std::vector<NamedId>& ids) {
  std::string text;
  for (const NamedId& id : ids) text += std::to_string(id.id) + "=" + id.name.value_or("(none)") + " ";
  return text;
}

struct UserCase {
  const char* user;
  const char* groups;  // --groups, or null
  Who expected_user;
  std::string expected_groups;  // as text_of writes them
};

TEST(AccessUser, NamesAndUidsWithTheirGroupsOrTheGroupsGiven) {
  const UserCase cases[] = {
      {"alice", nullptr, {1000, "alice"}, "1000=alice 50=staff 2000=devs "},
      {"1000", nullptr, {1000, "alice"}, "1000=alice 50=staff 2000=devs "},  // a uid with a name is that user
      {"bob", nullptr, {1001, "bob"}, "1001=bob 50=staff "},
      {"carol", nullptr, {1002, "carol"}, "100=users "},
      {"root", nullptr, {0, "root"}, "0=root "},
      {"0", nullptr, {0, "root"}, "0=root "},
      {"4242", nullptr, {4242, nullptr}, ""},  // no name, so no groups
      {"2000", nullptr, {2000, nullptr}, ""},  // digits are a uid, though user 1060 bears that name
      {"1060", nullptr, {1060, "2000"}, "100=users "},
      {"4294967294", nullptr, {4294967294u, nullptr}, ""},
      {"alice", "devs", {1000, "alice"}, "2000=devs "},
      {"alice", "", {1000, "alice"}, ""},  // no group at all
      {"4242", "staff,100,4243,staff,50", {4242, nullptr}, "50=staff 100=users 4243=(none) "},
      {"bob", "shared", {1001, "bob"}, "1030=shared "},  // the group of that name, not the user
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " --groups " + (c.groups ? c.groups : "(not given)"));
    testing::internal::CaptureStderr();
    const std::optional<AccessUser> user = resolve_access_user(c.user, c.groups);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->user.id, c.expected_user.id);
    EXPECT_EQ(user->user.name.value_or("(none)"), c.expected_user.name ? c.expected_user.name : "(none)");
    EXPECT_EQ(text_of(user->groups), c.expected_groups);
    EXPECT_EQ(user->subject.uid, user->user.id);
    std::vector<uint32_t> gids;
    for (const NamedId& group : user->groups) gids.push_back(group.id);
    EXPECT_EQ(user->subject.gids, gids);
  }
}

TEST(AccessUser, BadUsersAndGroupsAreRefusedWithAMessage) {
  const struct {
    const char* user;
    const char* groups;
    std::string message;
  } cases[] = {
      {nullptr, "devs", "--groups needs --access"},
      {"", nullptr, "--access needs a user name or uid"},
      {"nosuchuser", nullptr, "--access: no such user: nosuchuser"},
      {"devs", nullptr, "--access: no such user: devs"},  // a group, not a user
      {"-1", nullptr, "--access: -1 is not a uid (0 to 4294967294)"},
      {"-2", nullptr, "--access: -2 is not a uid (0 to 4294967294)"},
      {"4294967295", nullptr, "--access: 4294967295 is not a uid (0 to 4294967294)"},
      {"99999999999999999999", nullptr, "--access: 99999999999999999999 is not a uid (0 to 4294967294)"},
      {"bad\nname", nullptr, "--access: no such user: bad\\nname"},
      {"alice", "staff,,devs", "--groups: empty group name in staff,,devs"},
      {"alice", "staff,", "--groups: empty group name in staff,"},
      {"alice", ",", "--groups: empty group name in ,"},
      {"alice", "staff,nosuchgroup", "--groups: no such group: nosuchgroup"},
      {"alice", "carol", "--groups: no such group: carol"},  // a user, not a group
      {"alice", "-5", "--groups: -5 is not a gid (0 to 4294967294)"},
      {"alice", "4294967295", "--groups: 4294967295 is not a gid (0 to 4294967294)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user ? c.user : "(no user)") + " --groups " + (c.groups ? c.groups : "(not given)"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(resolve_access_user(c.user, c.groups));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": " + c.message + "\n");
  }
}

}  // namespace
