#include "cli/apply_action.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The JSON path of the library: the command line never takes it, so only
// these tests do.
TEST(ApplyJsonToPath, PathThatCannotBeStatedEndsTheProcessWith71) {
  EXPECT_EXIT(apply_json_to_path("/nonexistent/f", "{\"acl\": []}"), testing::ExitedWithCode(71),
              "/nonexistent/f: stat\\(\\) failed: No such file or directory");
}

TEST(ApplyJsonToPath, DocumentWithoutEntriesArrayGivesMinusOne) {
  char name[] = "/tmp/ravlen-apply-json-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(apply_json_to_path(name, "{\"entries\": []}"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("{\"acl\": \"ACES array not found\"}"), std::string::npos);
  std::remove(name);
}

}  // namespace
