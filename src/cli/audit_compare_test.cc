#include "cli/audit_compare.h"

#include <gtest/gtest.h>

namespace {

TEST(ComparePaths, DumpPathsFromTheCurrentDirectory) {
  const struct {
    const char* directory;
    const char* path;
    const char* absolute;
  } cases[] = {
      {"/srv", "proj/a", "/srv/proj/a"},
      {"/srv", "./proj//a/.", "/srv/proj/a"},
      {"/srv", "/other/b", "/other/b"},
      {"/", "proj", "/proj"},
      {"/srv", ".", "/srv"},
      {"/", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_path_from(c.directory, c.path), c.absolute) << c.path;
}

TEST(ComparePaths, UnderTheTreeByWholeComponents) {
  EXPECT_TRUE(path_is_under("/srv/proj", "/srv/proj"));
  EXPECT_TRUE(path_is_under("/srv/proj/a", "/srv/proj"));
  EXPECT_FALSE(path_is_under("/srv/projx", "/srv/proj"));
  EXPECT_FALSE(path_is_under("/srv", "/srv/proj"));
  EXPECT_TRUE(path_is_under("/anything", "/"));
}

}  // namespace
