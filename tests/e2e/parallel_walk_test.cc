// -J N on the emulated mount: the same stored bytes and messages as the
// serial walk for every action, directories stored before their contents,
// ravlen-get's output byte for byte the serial one, a failure in the middle
// ending as it does serially, and an interrupt that lets the objects in
// flight finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;

const std::array<uint32_t, 5> kOwnerRwx{0, 0, 1, 0x23, 1};
const std::array<uint32_t, 5> kAliceRx{0, 0, 0, 0x21, 1000};
const std::array<uint32_t, 5> kEveryoneR{0, 0, 1, 0x1, 3};
const std::vector<uint8_t> kStart = encode_acl(0, {kOwnerRwx, kAliceRx, kEveryoneR});
const std::string kWalkError = "An error occurred during recursive file tree walk.\n";

std::vector<std::string> sorted_lines(const std::string& text, const std::string& from = "",
                                      const std::string& to = "") {
  std::vector<std::string> lines = testsupport::lines_of(from.empty() ? text : testsupport::replace_all(text, from, to));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Two identical trees of 1 + 10 + 90 + 900 objects, one for each walk,
// built in the backing directory (the mount shows them at once).
class ParallelWalkTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (mount_ == nullptr) return;
    for (const char* top : {"one", "two"}) build_tree(top);
  }

  void build_tree(const std::string& top) {
    add(top, true);
    for (int a = 0; a < 10; ++a) {
      const std::string da = top + "/d" + std::to_string(a);
      add(da, true);
      for (int b = 0; b < 9; ++b) {
        const std::string db = da + "/e" + std::to_string(b);
        add(db, true);
        for (int c = 0; c < 10; ++c) add(db + "/f" + std::to_string(c), false);
      }
    }
  }

  void add(const std::string& rel, bool directory) {
    const std::string backing = mount_->backing_dir() + "/" + rel;
    if (directory) {
      std::filesystem::create_directory(backing);
    } else {
      std::ofstream(backing).put('x');
    }
    mount_->set_stored_acl(rel, kStart);
    if (rel.rfind("one", 0) == 0) objects_.push_back(rel.substr(3));
  }

  // Every object's stored bytes under top, by its path below top.
  std::map<std::string, std::string> stored_tree(const std::string& top) const {
    std::map<std::string, std::string> bytes;
    for (const std::string& below : objects_) bytes[below] = mount_->stored_hex(top + below);
    return bytes;
  }

  RunResult ravlen(std::vector<std::string> args, const std::string& top, unsigned jobs) const {
    args.insert(args.begin(), {"-R", "-J", std::to_string(jobs)});
    args.push_back(mount_->path(top));
    return testsupport::run_ravlen(args);
  }

  std::vector<std::string> objects_;  // "" for the top, "/d0", "/d0/e0", ...
};

TEST_F(ParallelWalkTest, EveryActionStoresWhatTheSerialWalkStoresAndSaysTheSame) {
  const std::string json = R"({"acl": [{"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {}, "tag": "owner@"}]})";
  const struct {
    std::vector<std::string> action;
    int status;
  } cases[] = {
      {{"-s", "owner@:rwx::allow,everyone@:r::allow"}, 0},
      {{"-a", "user:bob:rw::allow", "1"}, 0},
      {{"-x", "user:alice:rx::allow"}, 0},
      {{"-x", "1"}, 0},
      {{"-m", "everyone@:r::allow", "everyone@:rx::allow"}, 0},
      {{"-b"}, 0},
      {{"-p", "protected,defaulted"}, 0},
      {{"-j", json}, 0},
      {{"-t", "-a", "group@:r::allow"}, 0},
      // Failures at the first object: the same message, status and bytes.
      {{"-x", "7"}, 1},
      {{"-j", R"({"acl": [{"type": "ALLOW"}]})"}, 65},
      {{"-j", "{"}, 65},
  };
  for (const auto& [action, status] : cases) {
    SCOPED_TRACE(action[0] + " " + (action.size() > 1 ? action[1] : ""));
    for (const char* top : {"one", "two"}) {
      for (const std::string& below : objects_) mount_->set_stored_acl(top + below, kStart);
    }
    const RunResult serial = ravlen(action, "one", 1);
    const RunResult parallel = ravlen(action, "two", 8);
    EXPECT_EQ(parallel.status, serial.status);
    EXPECT_EQ(serial.status, status) << serial.err.substr(0, 400);
    EXPECT_EQ(stored_tree("two"), stored_tree("one"));
    // The same lines, in another order across objects.
    EXPECT_EQ(sorted_lines(parallel.err, mount_->path("two"), mount_->path("one")), sorted_lines(serial.err));
    EXPECT_EQ(sorted_lines(parallel.out), sorted_lines(serial.out));
  }
}

TEST_F(ParallelWalkTest, TestModeWritesEachObjectsHeaderAndAclWhole) {
  // Both streams into one pipe: each header must be followed by its own ACL.
  const RunResult r = testsupport::run_program(
      {"/bin/sh", "-c", "\"$0\" -R -J 8 -t -b \"$1\" 2>&1", testsupport::ravlen_binary(), mount_->path("one")});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 400);
  const std::vector<std::string> lines = testsupport::lines_of(r.out);
  size_t headers = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("## Test mode only", 0) != 0) continue;
    ++headers;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].find("owner@:"), lines[i + 1].find_first_not_of(' ')) << "after " << lines[i];
  }
  EXPECT_EQ(headers, objects_.size());
}

TEST_F(ParallelWalkTest, EachDirectoryIsStoredBeforeAnythingInsideIt) {
  const RunResult r = ravlen({"-a", "user:bob:rw::allow"}, "one", 16);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
  // The backing object's change time is when its store arrived.
  auto changed_at = [&](const std::string& below) {
    struct stat st {};
    EXPECT_EQ(lstat((mount_->backing_dir() + "/one" + below).c_str(), &st), 0) << below;
    return std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
  };
  for (const std::string& below : objects_) {
    if (below.empty()) continue;
    const std::string parent = below.substr(0, below.rfind('/'));
    EXPECT_LE(changed_at(parent), changed_at(below)) << "one" << parent << " stored after one" << below;
  }
}

TEST_F(ParallelWalkTest, ACaughtStoreFailureEndsAsInTheSerialWalkAndStopsNewWork) {
  const std::string failing = "/d4/e3/f5";
  for (const char* top : {"one", "two"}) mount_->inject(std::string(top) + failing, testsupport::XattrOp::Write, EIO);
  const RunResult serial = ravlen({"-a", "user:bob:rw::allow"}, "one", 1);
  const RunResult parallel = ravlen({"-a", "user:bob:rw::allow"}, "two", 8);
  EXPECT_EQ(serial.status, 255);
  EXPECT_EQ(parallel.status, serial.status);
  ASSERT_GE(parallel.err.size(), kWalkError.size());
  EXPECT_EQ(parallel.err.substr(parallel.err.size() - kWalkError.size()), kWalkError);
  const std::map<std::string, std::string> after = stored_tree("two");
  const std::string untouched = testsupport::hex(kStart);
  EXPECT_EQ(after.at(failing), untouched);
  size_t changed = 0;
  for (const auto& [below, bytes] : after) {
    if (bytes == untouched) continue;
    ++changed;
    // Nothing is changed before its directory.
    if (!below.empty()) {
      EXPECT_NE(after.at(below.substr(0, below.rfind('/'))), untouched) << below;
    }
  }
  // The serial walk stops at the failure; the workers had started at most
  // a few objects beyond it, and nothing after the failure was seen.
  const std::map<std::string, std::string> serial_after = stored_tree("one");
  const size_t serial_changed = static_cast<size_t>(
      std::count_if(serial_after.begin(), serial_after.end(), [&](const auto& e) { return e.second != untouched; }));
  EXPECT_LT(changed, serial_changed + 8 * 4) << "objects far beyond the failure were started";
  EXPECT_LT(changed, objects_.size());
}

TEST_F(ParallelWalkTest, RavlenGetPrintsExactlyWhatTheSerialWalkPrints) {
  mount_->inject("one/d2/e1/f3", testsupport::XattrOp::Read, EIO);
  mount_->inject("one/d7", testsupport::XattrOp::Read, EACCES);
  const std::string top = mount_->path("one");
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j"}, {"-v", "-i"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-R", top});
    const RunResult serial = testsupport::run_binary(testsupport::ravlen_get_binary(), args);
    EXPECT_EQ(serial.status, 1) << "the injected failures";
    for (const char* jobs : {"2", "8", "64"}) {
      std::vector<std::string> with_jobs = args;
      with_jobs.insert(with_jobs.begin(), {"-J", jobs});
      const RunResult parallel = testsupport::run_binary(testsupport::ravlen_get_binary(), with_jobs);
      EXPECT_EQ(parallel.status, serial.status) << jobs;
      EXPECT_EQ(parallel.out, serial.out) << jobs;
      EXPECT_EQ(parallel.err, serial.err) << jobs;
    }
    // Both streams together: each report stands where the serial one does.
    const std::string joined = "\"$0\" -R \"$1\" 2>&1";
    const RunResult serial_joined =
        testsupport::run_program({"/bin/sh", "-c", joined, testsupport::ravlen_get_binary(), top});
    const RunResult parallel_joined = testsupport::run_program(
        {"/bin/sh", "-c", "\"$0\" -J 8 -R \"$1\" 2>&1", testsupport::ravlen_get_binary(), top});
    EXPECT_EQ(parallel_joined.out, serial_joined.out);
  }
}

// Links, the three walk types and a listing that fails part-way: ravlen-get
// prints what the serial walk prints, and ravlen ends as it does.
TEST_F(ParallelWalkTest, WalkTypesLinksAndAFailedListingEndAsInTheSerialWalk) {
  mount_->make_walk_tree(kStart);  // d: a file, a subdirectory, a link to the file, a dangling link
  mount_->make_symlink("../one/d3", "d/to_d3");
  mount_->fail_listing("one/d5/e2", EIO, 4);
  const struct {
    std::vector<std::string> options;
    const char* top;
  } cases[] = {
      {{}, "d"}, {{"-L"}, "d"}, {{"-P"}, "d"}, {{}, "one"}, {{"-L"}, "one"},
  };
  for (const auto& c : cases) {
    const std::string what = (c.options.empty() ? "default" : c.options[0]) + " " + c.top;
    std::vector<std::string> get_args = c.options;
    get_args.insert(get_args.end(), {"-R", mount_->path(c.top)});
    const RunResult serial = testsupport::run_binary(testsupport::ravlen_get_binary(), get_args);
    get_args.insert(get_args.begin(), {"-J", "4"});
    const RunResult parallel = testsupport::run_binary(testsupport::ravlen_get_binary(), get_args);
    EXPECT_EQ(parallel.status, serial.status) << what;
    EXPECT_EQ(parallel.out, serial.out) << what;
    EXPECT_EQ(parallel.err, serial.err) << what;

    // ravlen stops at the failed listing; objects in flight then may differ
    // from the serial walk's, the failure and the end may not.
    std::vector<std::string> test_mode = c.options;
    test_mode.insert(test_mode.end(), {"-t", "-b"});
    const RunResult serial_test = ravlen(test_mode, c.top, 1);
    const RunResult parallel_test = ravlen(test_mode, c.top, 4);
    EXPECT_EQ(parallel_test.status, serial_test.status) << what;
    const std::vector<std::string> serial_lines = testsupport::lines_of(serial_test.err);
    const std::vector<std::string> parallel_lines = testsupport::lines_of(parallel_test.err);
    ASSERT_FALSE(serial_lines.empty()) << what;
    ASSERT_FALSE(parallel_lines.empty()) << what;
    if (serial_test.status != 0) {
      EXPECT_EQ(parallel_lines.back(), serial_lines.back()) << what;
      const std::string& failure = serial_lines[serial_lines.size() - 2];
      EXPECT_NE(std::find(parallel_lines.begin(), parallel_lines.end(), failure), parallel_lines.end())
          << what << ": " << failure;
    } else {
      EXPECT_EQ(sorted_lines(parallel_test.err), sorted_lines(serial_test.err)) << what;
      EXPECT_EQ(sorted_lines(parallel_test.out), sorted_lines(serial_test.out)) << what;
    }
  }
}

// An interrupt during a slow walk (every request of the mount waits 1 ms):
// the objects in flight finish, nothing is left half-done, and the run ends
// as the signal ends it.
TEST_F(ParallelWalkTest, AnInterruptLetsTheObjectsInFlightFinishAndEndsWith130) {
  // What -a makes of the starting ACL, from one run on the other tree's top.
  ASSERT_EQ(testsupport::run_ravlen({"-a", "user:bob:rw::allow", mount_->path("two")}).status, 0);
  const std::string added = mount_->stored_hex("two");
  const std::string untouched = testsupport::hex(kStart);
  ASSERT_NE(added, untouched);
  mount_->set_latency_us(1000);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    for (const std::string& below : objects_) mount_->set_stored_acl("one" + below, kStart);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!freopen("/dev/null", "w", stderr)) _exit(126);
      const std::string binary = testsupport::ravlen_binary();
      const std::string top = mount_->path("one");
      execl(binary.c_str(), binary.c_str(), "-R", "-J", "4", "-a", "user:bob:rw::allow", top.c_str(), nullptr);
      _exit(127);
    }
    // Once the top is stored the workers are at it.
    for (int waited = 0; waited < 40000 && mount_->stored_hex("one") == untouched; ++waited) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, signal);
    int status = 0;
    // Generous: a loaded CI machine may be slow to finish the objects in flight.
    for (int waited = 0; waited < 600 && waitpid(child, &status, WNOHANG) == 0; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run did not end by the signal within 60 s; status " << status;
    EXPECT_EQ(WTERMSIG(status), signal) << "a shell reports 128 + the signal";
    const std::map<std::string, std::string> after = stored_tree("one");
    size_t unchanged = 0;
    for (const auto& [below, bytes] : after) {
      if (bytes == untouched) {
        ++unchanged;
        continue;
      }
      EXPECT_EQ(bytes, added) << below << " is neither as it was nor as -a makes it";
      if (!below.empty()) {
        EXPECT_NE(after.at(below.substr(0, below.rfind('/'))), untouched) << below << " changed before its directory";
      }
    }
    EXPECT_GT(unchanged, 0u) << "the walk finished before the signal: nothing was stopped";
  }
}

}  // namespace
