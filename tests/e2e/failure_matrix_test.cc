// Every action against every failure that the attribute layer can inject:
// the data read, an attribute that grows after it (so that the length query
// and a second read follow), and the write. A failed load is reported and a failed store is silent;
// either way the stored bytes stay exactly as they were. Then the same
// failures in the middle of a path list and of a tree walk.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::replace_all;
using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::XattrOp;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}
using Entries = std::vector<Ace>;

struct Acl {
  uint32_t flags = 0;
  Entries entries;
};

constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr Ace kAliceR{0, 0, 0, 0x1, 1000};
constexpr Ace kEveryoneR{0, 0, 1, 0x1, 3};
constexpr Ace kBobR{0, 0, 0, 0x1, 1001};
const Acl kBefore = {0x1, {kOwnerRwx, kAliceR, kEveryoneR}};

constexpr char kLoadFailed[] = "ravlen: Failed to get NFSv4 ACL\nFailed to instantiate ACL.\n";
// An object without an ACL: no read failure, but nothing to act on.
constexpr char kNoAclStored[] = "no ACL is stored";
constexpr char kWalkFailed[] = "An error occurred during recursive file tree walk.\n";
constexpr char kAddBob[] = "user:bob:r::allow";
const std::string kAddBobLine = "ace_index: 0, mod_string: " + std::string(kAddBob) + "\n";

std::string hex_of(const Acl& acl) { return hex(encode_acl(acl.flags, acl.entries)); }

// The line that names the failing object and the reason.
std::string named(const std::string& path, int error) {
  return "ravlen: " + path + ": " + std::strerror(error) + "\n";
}

// A failed load's lines: the object named, then the loader's own.
std::string load_failed(const std::string& path, int error) { return named(path, error) + kLoadFailed; }

// One action on the file: how to run it, and what it stores and writes
// when nothing fails.
struct Action {
  const char* name;
  std::vector<std::string> args;  // {f} is the file's path
  std::string stdin_text;
  std::vector<std::string> env;
  bool reads_acl;
  std::string err;  // on success
  Acl result;
};

const std::vector<Action>& actions() {
  static const std::vector<Action> all = {
      {"set", {"-s", "owner@:rw::allow,user:bob:r::allow", "{f}"}, "", {}, false, "", {0, {{0, 0, 1, 0x3, 1}, kBobR}}},
      {"add", {"-a", kAddBob, "{f}"}, "", {}, true, kAddBobLine, {0x1, {kBobR, kOwnerRwx, kAliceR, kEveryoneR}}},
      {"remove_position", {"-x", "1", "{f}"}, "", {}, true, "", {0x1, {kOwnerRwx, kEveryoneR}}},
      {"remove_text", {"-x", "user:alice:r::allow", "{f}"}, "", {}, true, "", {0x1, {kOwnerRwx, kEveryoneR}}},
      {"remove_spec_stdin", {"-X", "-", "{f}"}, "user:alice:r::allow\n", {}, true, "", {0x1, {kOwnerRwx, kEveryoneR}}},
      {"modify",
       {"-m", "user:alice:r::allow", "user:alice:rw::allow", "{f}"},
       "",
       {},
       true,
       "",
       {0x1, {kOwnerRwx, {0, 0, 0, 0x3, 1000}, kEveryoneR}}},
      // Mode 0744 from owner@ rwx and everyone@ r.
      {"strip",
       {"-b", "{f}"},
       "",
       {},
       true,
       "",
       {0, {{0, 0, 1, 0x1e01ff, 1}, {0, 0x40, 1, 0x120089, 2}, {0, 0, 1, 0x120089, 3}}}},
      {"acl_flags", {"-p", "protected", "{f}"}, "", {}, true, "", {0x2, kBefore.entries}},
      {"json",
       {"-j",
        R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "owner@"}],)"
        R"( "nfs41_flags": {"DEFAULTED": true}})",
        "{f}"},
       "",
       {},
       true,
       "",
       {0x4, {{0, 0, 1, 0x1, 1}}}},
      // An editor that changes nothing: the same ACL is stored again.
      {"edit", {"-e", "{f}"}, "", {"EDITOR=/bin/true"}, true, "", kBefore},
  };
  return all;
}

enum class Outcome { Succeeds, LoadFails, StoreFails };

struct Failure {
  const char* name;
  std::optional<XattrOp> op;
  int error;
  Outcome outcome;
  const char* load_err;  // for Outcome::LoadFails
};

const std::vector<Failure>& failures() {
  static const std::vector<Failure> all = {
      {"none", std::nullopt, 0, Outcome::Succeeds, ""},
      // The value is read in one call: the length query is asked only for a
      // value larger than any ACL, so every read failure is one of the read.
      {"read_EACCES", XattrOp::Read, EACCES, Outcome::LoadFails, kLoadFailed},
      {"read_ESTALE", XattrOp::Read, ESTALE, Outcome::LoadFails, kLoadFailed},
      {"read_ETIMEDOUT", XattrOp::Read, ETIMEDOUT, Outcome::LoadFails, kLoadFailed},
      // No attribute at all is not the read's failure; the object is named.
      {"read_ENODATA", XattrOp::Read, ENODATA, Outcome::LoadFails, kNoAclStored},
      {"read_EIO", XattrOp::Read, EIO, Outcome::LoadFails, kLoadFailed},
      {"read_EPERM", XattrOp::Read, EPERM, Outcome::LoadFails, kLoadFailed},
      {"read_ENOTSUP", XattrOp::Read, ENOTSUP, Outcome::LoadFails, kLoadFailed},
      {"grown", XattrOp::Grow, 0, Outcome::LoadFails, kLoadFailed},
      {"write_EIO", XattrOp::Write, EIO, Outcome::StoreFails, ""},
      {"write_EPERM", XattrOp::Write, EPERM, Outcome::StoreFails, ""},
      {"write_ENOSPC", XattrOp::Write, ENOSPC, Outcome::StoreFails, ""},
      {"write_ENOTSUP", XattrOp::Write, ENOTSUP, Outcome::StoreFails, ""},
  };
  return all;
}

class FailureFixture : public testsupport::Nfs4MountTest {
 protected:
  RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}) {
    return testsupport::run_ravlen(std::move(args), options);
  }

  void file_with(const std::string& rel, const Acl& acl) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, encode_acl(acl.flags, acl.entries));
  }

  void dir_with(const std::string& rel, const Acl& acl) {
    mount_->make_dir(rel);
    mount_->set_stored_acl(rel, encode_acl(acl.flags, acl.entries));
  }

  std::string stored(const std::string& rel) const { return mount_->stored_hex(rel); }
};

class FailureMatrixTest : public FailureFixture, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(FailureMatrixTest, FailureIsReportedAndTheStoredBytesStay) {
  const Action& action = actions()[std::get<0>(GetParam())];
  const Failure& failure = failures()[std::get<1>(GetParam())];
  file_with("f", kBefore);
  if (failure.op) mount_->inject("f", *failure.op, failure.error);
  std::vector<std::string> args = action.args;
  for (std::string& arg : args) arg = replace_all(arg, "{f}", mount_->path("f"));
  RunOptions options;
  options.stdin_text = action.stdin_text;
  options.env = action.env;

  const RunResult result = ravlen(args, options);

  // The set action builds its ACL without reading the stored one.
  Outcome outcome = failure.outcome;
  if (outcome == Outcome::LoadFails && !action.reads_acl) outcome = Outcome::Succeeds;
  // An action that reads the stored ACL and gives back the same bytes
  // writes nothing, so no write can fail.
  if (outcome == Outcome::StoreFails && action.reads_acl && hex_of(action.result) == hex_of(kBefore)) {
    outcome = Outcome::Succeeds;
  }
  EXPECT_EQ(result.out, "");
  switch (outcome) {
    case Outcome::Succeeds:
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, action.err);
      EXPECT_EQ(stored("f"), hex_of(action.result));
      break;
    case Outcome::LoadFails:
      EXPECT_EQ(result.status, 1);
      // An attribute that keeps growing ends with the read's ERANGE.
      if (failure.load_err == kLoadFailed) {
        EXPECT_EQ(result.err, load_failed(mount_->path("f"), failure.error != 0 ? failure.error : ERANGE));
      } else {
        EXPECT_EQ(result.err, "ravlen: " + mount_->path("f") + ": " + kNoAclStored + "\nFailed to instantiate ACL.\n");
      }
      EXPECT_EQ(stored("f"), hex_of(kBefore));
      break;
    case Outcome::StoreFails:
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.err, action.err + named(mount_->path("f"), failure.error));
      EXPECT_EQ(stored("f"), hex_of(kBefore));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryActionAndFailure, FailureMatrixTest,
                         ::testing::Combine(::testing::Range<size_t>(0, actions().size()),
                                            ::testing::Range<size_t>(0, failures().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& param) {
                           return std::string(actions()[std::get<0>(param.param)].name) + "__" +
                                  failures()[std::get<1>(param.param)].name;
                         });

// The paths are done in order: those before a failure keep their change,
// those after it are not touched.
TEST_F(FailureFixture, PathListStopsAtTheFailingPath) {
  struct PathCase {
    const char* name;
    XattrOp op;
    int error;
    int status;
    std::string err;
  };
  const std::vector<PathCase> cases = {
      {"store", XattrOp::Write, EIO, 255, "ravlen: {f}: Input/output error\n"},
      {"load", XattrOp::Read, EPERM, 1, "ravlen: {f}: Operation not permitted\n" + std::string(kLoadFailed)},
  };
  const Acl changed = {0x2, kBefore.entries};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::string(c.name) + "_";
    for (const char* rel : {"1", "2", "3"}) file_with(prefix + rel, kBefore);
    mount_->inject(prefix + "2", c.op, c.error);

    const RunResult result =
        ravlen({"-p", "protected", mount_->path(prefix + "1"), mount_->path(prefix + "2"), mount_->path(prefix + "3")});

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, replace_all(c.err, "{f}", mount_->path(prefix + "2")));
    EXPECT_EQ(stored(prefix + "1"), hex_of(changed));
    EXPECT_EQ(stored(prefix + "2"), hex_of(kBefore));
    EXPECT_EQ(stored(prefix + "3"), hex_of(kBefore));
  }
}

// A failure on one object in the middle of a walk: the objects visited
// before it keep their new ACLs, the rest are untouched, and the walk's own
// message follows the object's.
struct WalkCase {
  const char* name;
  std::vector<std::string> action;
  XattrOp op;
  int error;
  int status;
  std::string object_err;   // what each object visited writes
  std::string failure_err;  // then what the failing object adds ({f}: its path)
  Acl result;               // of each object changed
  bool reads_acl;
};

TEST_F(FailureFixture, TreeWalkStopsAtTheFailingObject) {
  const std::vector<WalkCase> cases = {
      {"store",
       {"-p", "protected"},
       XattrOp::Write,
       EIO,
       255,
       "",
       "ravlen: {f}: Input/output error\n",
       {0x2, kBefore.entries},
       true},
      {"store_after_add",
       {"-a", kAddBob},
       XattrOp::Write,
       ENOSPC,
       255,
       kAddBobLine,
       "ravlen: {f}: No space left on device\n",
       {0x1, {kBobR, kOwnerRwx, kAliceR, kEveryoneR}},
       true},
      {"load",
       {"-p", "protected"},
       XattrOp::Read,
       EIO,
       1,
       "",
       "ravlen: {f}: Input/output error\n" + std::string(kLoadFailed),
       {0x2, kBefore.entries},
       true},
      {"load_grown",
       {"-b"},
       XattrOp::Grow,
       0,
       1,
       "",
       "ravlen: {f}: Numerical result out of range\n" + std::string(kLoadFailed),
       {0, {{0, 0, 1, 0x1e01ff, 1}, {0, 0x40, 1, 0x120089, 2}, {0, 0, 1, 0x120089, 3}}},
       true},
      // The set action reads nothing, so a failing read stops nothing.
      {"load_under_set",
       {"-s", "owner@:rw::allow"},
       XattrOp::Read,
       EIO,
       0,
       "",
       "",
       {0, {{0, 0, 1, 0x3, 1}}},
       false},
  };
  const std::regex header(R"re(## Test mode only - the resulting ACL for "([^"]*)": )re");
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = c.name;
    dir_with(top, kBefore);
    file_with(top + "/a", kBefore);
    dir_with(top + "/b", kBefore);
    file_with(top + "/b/c", kBefore);
    file_with(top + "/b/d", kBefore);
    file_with(top + "/e", kBefore);

    // The walk order is the directory order of the backing store; a test
    // run shows it.
    const RunResult order_run = ravlen({"-R", "--test", "-p", "protected", mount_->path(top)});
    ASSERT_EQ(order_run.status, 0) << order_run.err;
    std::vector<std::string> order;
    for (auto it = std::sregex_iterator(order_run.err.begin(), order_run.err.end(), header);
         it != std::sregex_iterator(); ++it)
      order.push_back((*it)[1].str().substr(mount_->mount_dir().size() + 1));
    ASSERT_EQ(order.size(), 6u) << order_run.err;
    ASSERT_EQ(order[0], top);
    const size_t failing = 3;
    mount_->inject(order[failing], c.op, c.error);

    std::vector<std::string> args = c.action;
    args.insert(args.begin(), "-R");
    args.push_back(mount_->path(top));
    const RunResult result = ravlen(args);

    std::string err;
    const size_t visited = c.reads_acl ? failing + 1 : order.size();
    for (size_t i = 0; i < visited; ++i) err += c.object_err;
    if (c.reads_acl) err += replace_all(c.failure_err, "{f}", mount_->path(order[failing])) + kWalkFailed;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out, "");
    for (size_t i = 0; i < order.size(); ++i) {
      const bool changed = !c.reads_acl || i < failing;
      EXPECT_EQ(stored(order[i]), hex_of(changed ? c.result : kBefore)) << order[i] << " at " << i;
    }
  }
}

}  // namespace
