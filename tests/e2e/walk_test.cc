// Recursive runs of the ravlen binary over trees on the emulated NFSv4 mount:
// what the walk visits and in which order, how links are treated under the
// three walk types, and how a failure inside the tree ends the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;

const std::array<uint32_t, 5> kOwnerRwx{0, 0, 1, 0x23, 1};
const std::vector<uint8_t> kPlain = encode_acl(0, {kOwnerRwx});
const std::vector<uint8_t> kProtected = encode_acl(2, {kOwnerRwx});
const std::string kOwnerRwxLine = "            owner@:rwx-----------:-------:allow\n";
const std::string kHeaderStart = "## Test mode only - the resulting ACL for \"";
const std::string kWalkError = "An error occurred during recursive file tree walk.\n";

RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}) {
  return testsupport::run_ravlen(std::move(args), options);
}

using testsupport::lines_of;

// The paths of the test-mode headers, in the order written.
std::vector<std::string> shown_paths(const std::string& err) {
  std::vector<std::string> paths;
  for (const std::string& line : lines_of(err)) {
    if (line.rfind(kHeaderStart, 0) != 0) continue;
    const std::string rest = line.substr(kHeaderStart.size());
    paths.push_back(rest.substr(0, rest.find('"')));
  }
  return paths;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// d holds a file, a subdirectory with a file, a link to the file and a link
// to nothing; every object starts with the same one-entry ACL.
class WalkTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (mount_ == nullptr) return;
    mount_->make_walk_tree(kPlain);
  }
  std::string p(const std::string& rel) const { return mount_->path(rel); }
  std::vector<uint8_t> stored(const std::string& rel) const {
    return mount_->stored_acl(rel).value_or(std::vector<uint8_t>{});
  }
  void expect_before(const std::vector<std::string>& order, const std::string& first,
                     const std::string& second) const {
    auto at = [&](const std::string& rel) { return std::find(order.begin(), order.end(), p(rel)) - order.begin(); };
    EXPECT_LT(at(first), at(second)) << first << " must come before " << second;
  }
};

TEST_F(WalkTest, PhysicalWalkVisitsEachDirectoryBeforeItsContentsAndSkipsLinks) {
  const RunResult r = ravlen({"-R", "-t", "-a", "everyone@:r::allow", p("d")});

  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> order = shown_paths(r.err);
  EXPECT_EQ(sorted(order), sorted({p("d"), p("d/a"), p("d/sub"), p("d/sub/b")}));
  expect_before(order, "d", "d/a");
  expect_before(order, "d", "d/sub");
  expect_before(order, "d/sub", "d/sub/b");
  // Every object gets the add action's line before its own header.
  std::string expected_err;
  for (const std::string& path : order) {
    expected_err += "ace_index: 0, mod_string: everyone@:r::allow\n" + kHeaderStart + path + "\": \n";
  }
  EXPECT_EQ(r.err, expected_err);
  EXPECT_EQ(r.out, repeated("         everyone@:r-------------:-------:allow\n" + kOwnerRwxLine + "\n", 4));
}

TEST_F(WalkTest, RealRunChangesEveryObjectOfTheTree) {
  const RunResult r = ravlen({"--recursive", "-p", "protected", p("d")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* rel : {"d", "d/a", "d/sub", "d/sub/b"}) EXPECT_EQ(stored(rel), kProtected) << rel;
}

TEST_F(WalkTest, LogicalWalkFollowsLinksToTheirTargets) {
  const RunResult r = ravlen({"-R", "-L", "-t", "-p", "protected", p("d")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("dangling"), std::string::npos);
  // The link reaches its target under the target's own path.
  EXPECT_EQ(sorted(shown_paths(r.err)), sorted({p("d"), p("d/a"), p("d/a"), p("d/sub"), p("d/sub/b")}));
  EXPECT_EQ(r.out, repeated(kOwnerRwxLine + "\n", 5));
}

TEST_F(WalkTest, LinkedTopIsResolvedUnlessTheWalkIsPhysical) {
  mount_->make_symlink("d", "top");

  const RunResult resolved = ravlen({"-R", "-t", "-p", "protected", p("top")});
  EXPECT_EQ(resolved.status, 0);
  EXPECT_EQ(sorted(shown_paths(resolved.err)), sorted({p("d"), p("d/a"), p("d/sub"), p("d/sub/b")}));

  const RunResult physical = ravlen({"-R", "-P", "-p", "protected", p("top")});
  EXPECT_EQ(physical.status, 0);
  EXPECT_EQ(physical.out, "");
  EXPECT_EQ(physical.err, "");
  for (const char* rel : {"d", "d/a", "d/sub", "d/sub/b"}) EXPECT_EQ(stored(rel), kPlain) << rel;
}

TEST_F(WalkTest, LinkedFileTopIsActedOnUnderItsTarget) {
  mount_->make_symlink("d/sub/b", "top");
  const RunResult r = ravlen({"-R", "-L", "-t", "-p", "protected", p("top")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kHeaderStart + p("d/sub/b") + "\": \n");
}

TEST_F(WalkTest, FailingObjectStopsTheWalkAndTheRun) {
  mount_->remove_stored_acl("d/sub/b");

  const RunResult r = ravlen({"-R", "-p", "protected", p("d/sub"), p("d/a")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlen: " + p("d/sub/b") + ": no ACL is stored\nFailed to instantiate ACL.\n" + kWalkError);
  EXPECT_EQ(stored("d/sub"), kProtected);  // visited before its contents
  EXPECT_EQ(stored("d/a"), kPlain);        // the next path is never begun
}

TEST_F(WalkTest, FailedStoreInsideTheTreeEndsWithStatus255) {
  mount_->inject("d/sub/b", testsupport::XattrOp::Write, EIO);

  const RunResult r = ravlen({"-R", "-p", "protected", p("d/sub")});

  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ravlen: " + p("d/sub/b") + ": Input/output error\n" + kWalkError);
  EXPECT_EQ(stored("d/sub"), kProtected);
  EXPECT_EQ(stored("d/sub/b"), kPlain);
}

TEST_F(WalkTest, UnreadableDirectoryIsActedOnAndThenStopsTheWalk) {
  mount_->make_dir("open", 0755);
  mount_->make_dir("open/locked", 0000);
  mount_->set_stored_acl("open", kPlain);
  mount_->set_stored_acl("open/locked", kPlain);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen({"-R", "-t", "-p", "protected", p("open")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kHeaderStart + p("open") + "\": \n" + kHeaderStart + p("open/locked") + "\": \n" + "ravlen: " +
                       p("open/locked") + ": directory cannot be listed, its contents are skipped: Permission denied\n" +
                       kWalkError);
  EXPECT_EQ(r.out, repeated(kOwnerRwxLine + "\n", 2));

  // Under -k the walk goes on; a directory whose own ACL cannot be read
  // either is still one failure, named twice.
  mount_->make_file("open/after");
  mount_->set_stored_acl("open/after", kPlain);
  mount_->inject("open/locked", testsupport::XattrOp::Read, EIO);
  const RunResult kept_going = ravlen({"-R", "-k", "-t", "-p", "protected", p("open")}, as_nobody);
  EXPECT_EQ(kept_going.status, 1);
  EXPECT_TRUE(testsupport::has_line_naming(kept_going.err, p("open/locked"), std::strerror(EIO))) << kept_going.err;
  EXPECT_TRUE(testsupport::has_line_naming(kept_going.err, p("open/locked"), "directory cannot be listed"))
      << kept_going.err;
  EXPECT_TRUE(kept_going.err.ends_with("ravlen: 2 objects changed, 0 unchanged, 1 failed\n")) << kept_going.err;
}

TEST_F(WalkTest, ListingThatFailsPartWayIsNamedAndStopsTheWalk) {
  mount_->fail_listing("d", EIO, 1);
  mount_->make_file("later");
  mount_->set_stored_acl("later", kPlain);

  const RunResult r = ravlen({"-R", "-p", "protected", p("d"), p("later")});

  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(testsupport::has_line_naming(r.err, p("d"), std::strerror(EIO))) << r.err;
  EXPECT_TRUE(r.err.ends_with(kWalkError)) << r.err;
  EXPECT_EQ(stored("d"), kProtected) << "acted on before it is listed";
  EXPECT_EQ(stored("later"), kPlain) << "the next path is never begun";
}

// Objects other than directories are held by O_PATH descriptors, whose
// attribute calls need /proc/self/fd. Without it (here hidden under an empty
// file system in a mount namespace of the run's own, so that the sanitizer
// runtime keeps the rest of /proc) they fail with a message that says so,
// and no path is tried in their place.
TEST_F(WalkTest, WithoutProcHeldObjectsFailSayingSoAndNoPathIsTried) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc/self/fd in a mount namespace of its own needs root";
  const std::vector<std::string> without_proc = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                                 "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\""};
  auto run = [&](const std::string& binary, std::vector<std::string> args) {
    std::vector<std::string> argv = without_proc;
    argv.push_back(binary);
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv);
  };

  const RunResult r = run(testsupport::ravlen_binary(), {"-R", "-p", "protected", p("d")});
  EXPECT_EQ(r.status, 1);
  // The held object named first, then the loader's own line.
  EXPECT_TRUE(r.err.starts_with("ravlen: " + p("d/"))) << r.err;
  EXPECT_TRUE(r.err.ends_with(": /proc/self/fd is not available\nravlen: Failed to get NFSv4 ACL: /proc/self/fd is "
                              "not available\nFailed to instantiate ACL.\n" + kWalkError))
      << r.err;
  EXPECT_EQ(stored("d"), kProtected) << "a directory is reached by its own descriptor";
  EXPECT_EQ(stored("d/a"), kPlain);
  EXPECT_EQ(stored("d/sub/b"), kPlain);

  // The set action reads nothing: its store is what fails.
  const RunResult set = run(testsupport::ravlen_binary(), {"-R", "-s", "owner@:rwx::allow", p("d")});
  EXPECT_EQ(set.status, 255);
  EXPECT_TRUE(set.err.ends_with(": not stored: /proc/self/fd is not available\n" + kWalkError)) << set.err;

  const RunResult get = run(testsupport::ravlen_get_binary(), {"-R", p("d")});
  EXPECT_EQ(get.status, 1);
  for (const char* rel : {"d/a", "d/sub/b"}) {
    EXPECT_TRUE(get.err.find("ravlen-get: " + p(rel) + ": cannot be reached: /proc/self/fd is not available\n") !=
                std::string::npos)
        << get.err;
  }
}

TEST_F(WalkTest, EntryThatCannotBeStatedStopsTheWalk) {
  // Listable but not searchable: the walk reads the name but cannot stat it.
  mount_->make_dir("listed", 0755);
  mount_->make_file("listed/x");
  mount_->set_stored_acl("listed", kPlain);
  mount_->set_stored_acl("listed/x", kPlain);
  ASSERT_EQ(testsupport::run_program({"/bin/chmod", "0644", p("listed")}).status, 0);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen({"-R", "-t", "-p", "protected", p("listed")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kHeaderStart + p("listed") + "\": \n" + "ravlen: " + p("listed/x") + ": Permission denied\n" +
                       "An error occurred with stat(2) on " + p("listed/x") + ".\n" + kWalkError);
  EXPECT_EQ(r.out, kOwnerRwxLine + "\n");
}

}  // namespace
