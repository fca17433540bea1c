/*
 * Checks that --can and --cannot split objects into two complementary sets, and that the parser
 * takes the full letter set but refuses unknown or empty input. Access is built by hand, with no
 * ACL evaluated.
 */
#include "cli/access_filter.h"

#include <gtest/gtest.h>

#include "acl/nfs4_acl.h"

namespace {

EffectiveAccess allowing(uint32_t mask) {
  EffectiveAccess access;
  access.allowed = mask;
  return access;
}

TEST(AccessFilter, CanNeedsEveryPermissionCannotAnyMissing) {
  const auto can = parse_access_filter("--can", "rw", true);
  const auto cannot = parse_access_filter("--cannot", "rw", false);
  ASSERT_TRUE(can && cannot);
  EXPECT_EQ(can->permissions, ACE4_READ_DATA | ACE4_WRITE_DATA);
  const struct {
    uint32_t allowed;
    bool listed_by_can;
  } cases[] = {
      {ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE, true},
      {ACE4_READ_DATA | ACE4_WRITE_DATA, true},
      {ACE4_READ_DATA, false},
      {0, false},
  };
  // Each mask goes through both filters; read alone fails --can but passes --cannot, as does no
  // access at all.
  for (const auto& c : cases) {
    EXPECT_EQ(access_passes(*can, allowing(c.allowed)), c.listed_by_can) << c.allowed;
    EXPECT_EQ(access_passes(*cannot, allowing(c.allowed)), !c.listed_by_can) << c.allowed;
  }
}

TEST(AccessFilter, TakesEveryLetterAndRefusesOthers) {
  const auto all = parse_access_filter("--can", "rwxpDdaARWcCos", true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->permissions, ACE4_FULL_SET);
  // The valid r before q does not save the filter: one bad letter refuses the whole option.
  EXPECT_FALSE(parse_access_filter("--can", "rq", true));
  EXPECT_FALSE(parse_access_filter("--can", "", true));
  EXPECT_FALSE(parse_access_filter("--cannot", "full_set", false));  // letters, not names
}

}  // namespace
