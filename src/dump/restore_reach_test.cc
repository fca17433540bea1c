#include "dump/restore_reach.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch tree, the test process's working directory for the test:
//   d/  d/f  d/sub/  d/sub/g  d/to-sub -> sub  d/to-f -> f  d/gone -> nowhere
//   out/  out/secret  d/out -> ../out
class ObjectReacherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/restore-reach-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    for (const char* dir : {"d", "d/sub", "out"}) fs::create_directory(dir);
    for (const char* file : {"d/f", "d/sub/g", "out/secret"}) std::fclose(std::fopen(file, "w"));
    fs::create_symlink("sub", "d/to-sub");
    fs::create_symlink("f", "d/to-f");
    fs::create_symlink("nowhere", "d/gone");
    fs::create_symlink("../out", "d/out");
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  static ino_t inode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }

  fs::path root_, previous_;
};

TEST_F(ObjectReacherTest, ReachesWhatThePathNamesWithoutFollowingLinks) {
  const struct {
    std::string path;
    std::string object;  // what is reached, or "" for a failure
    int error;
    std::string link;
  } cases[] = {
      {"d/f", "d/f", 0, ""},
      {"d/sub/g", "d/sub/g", 0, ""},
      {"./d//sub/./g", "d/sub/g", 0, ""},
      {"d/sub/", "d/sub", 0, ""},
      {".", ".", 0, ""},
      {"d", "d", 0, ""},
      {"", "", ENOENT, ""},
      {"d/missing", "", ENOENT, ""},
      {"d/f/x", "", ENOTDIR, ""},
      {"d/to-f", "", ELOOP, "d/to-f"},
      {"d/gone", "", ELOOP, "d/gone"},
      {"d/to-sub/g", "", ELOOP, "d/to-sub"},
      {"./d/out/secret", "", ELOOP, "./d/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ObjectReacher reacher;
    const ReachedObject reached = reacher.reach(c.path);
    if (c.object.empty()) {
      EXPECT_FALSE(reached.fd);
      EXPECT_EQ(reached.error, c.error);
      EXPECT_EQ(reached.link, c.link);
      continue;
    }
    ASSERT_TRUE(reached.fd) << reached.error;
    EXPECT_EQ(reached.status.st_ino, inode_of(c.object));
    EXPECT_EQ(fcntl(reached.fd.get(), F_GETFL) & O_PATH, O_PATH);
  }
  // An absolute path starts at the root.
  ObjectReacher reacher;
  const ReachedObject absolute = reacher.reach((root_ / "d/sub/g").string());
  ASSERT_TRUE(absolute.fd);
  EXPECT_EQ(absolute.status.st_ino, inode_of("d/sub/g"));
}

TEST_F(ObjectReacherTest, HeldDirectoriesServeTheNextLinesUntilThePathLeavesThem) {
  ObjectReacher reacher;
  ASSERT_TRUE(reacher.reach("d/sub/g").fd);
  // d/sub swapped for a link to outside after the restore entered it.
  fs::rename("d/sub", "d/sub.aside");
  fs::create_symlink("../out", "d/sub");
  std::fclose(std::fopen("out/g", "w"));

  const ReachedObject inside = reacher.reach("d/sub/g");  // the held directory, now d/sub.aside
  ASSERT_TRUE(inside.fd);
  EXPECT_EQ(inside.status.st_ino, inode_of("d/sub.aside/g"));

  ASSERT_TRUE(reacher.reach("d/f").fd);  // leaves d/sub
  const ReachedObject again = reacher.reach("d/sub/g");
  EXPECT_FALSE(again.fd);
  EXPECT_EQ(again.error, ELOOP);
  EXPECT_EQ(again.link, "d/sub");

  // A relative path after an absolute one starts from the current directory again.
  ASSERT_TRUE(reacher.reach((root_ / "d").string()).fd);
  const ReachedObject relative = reacher.reach("d/f");
  ASSERT_TRUE(relative.fd);
  EXPECT_EQ(relative.status.st_ino, inode_of("d/f"));
}

}  // namespace
