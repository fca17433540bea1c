/*
 * Runs ActionCore::act_on against an in-memory AclStore and checks the bytes left behind, the
 * number of writes, the result and the captured output. A test builds a RunPlan; the fixture
 * parses it, gives it to a fresh core and runs it on one of two descriptor numbers, each seeded
 * with a two-entry ACL. The store and the RunState belong to the fixture, so several runs within
 * one test see the bytes and counts that earlier runs left.
 */
#include "cli/action_core.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "cli/plan_entries.h"
#include "support/acl_builders.h"
#include "text/nfs4_ace_to_text_bsd.h"
#include "xattr/acl_nfs4_xattr_pack.h"

// The action core on a store that keeps bytes per descriptor number: every
// action, test mode, and what a failed read or write leaves.

namespace {

using testsupport::acl_from_texts;

// Keys into the fake's map, not open descriptors. The fixture's act also derives the object type
// from them: kDirectory gives S_IFDIR, any other number S_IFREG.
constexpr int kFile = 3;
constexpr int kDirectory = 4;

// Keeps one byte vector per descriptor number. An injected errno stays in force until the test
// sets it back to 0, and calls that fail are counted in reads and writes as well.
class FakeStore final : public AclStore {
 public:
  bool read(AclObject object, std::vector<uint8_t>* bytes) override {
    ++reads;
    if (read_error != 0) {
      errno = read_error;
      return false;
    }
    const auto found = stored.find(object.fd);
    // An object without bytes answers ENODATA, the errno by which load_for_action tells an object
    // that holds no ACL from a failed read.
    if (found == stored.end()) {
      errno = ENODATA;
      return false;
    }
    *bytes = found->second;
    return true;
  }
  int write(AclObject object, std::span<const uint8_t> bytes) override {
    ++writes;
    // Fails before the map is touched, so a test can check that the old bytes survive a failed
    // write.
    if (write_error != 0) {
      errno = write_error;
      return -1;
    }
    stored[object.fd].assign(bytes.begin(), bytes.end());
    return 0;
  }

  std::map<int, std::vector<uint8_t>> stored;
  int read_error = 0;
  int write_error = 0;
  int reads = 0;
  int writes = 0;
};

// The bytes the store should hold for these entries. The vector is cut to the length the packer
// returns, so that comparing whole vectors compares the encoding and nothing behind it.
std::vector<uint8_t> encoded(std::initializer_list<const char*> texts, int is_directory = 0) {
  const AclPtr acl = acl_from_texts(texts, is_directory);
  std::vector<uint8_t> bytes;
  const ssize_t length = acl_nfs4_xattr_pack(acl.get(), &bytes);
  EXPECT_GT(length, 0);
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

constexpr const char* kOwner = "owner@:rw::allow";
constexpr const char* kEveryone = "everyone@:r::allow";
constexpr const char* kAlice = "user:alice:rx::allow";

struct Outcome {
  int result;
  std::string err;
  std::string out;
};

class ActionCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    store_.stored[kFile] = encoded({kOwner, kEveryone});
    store_.stored[kDirectory] = encoded({kOwner, kEveryone}, 1);
  }

  // Takes the plan by value because parsing fills in its entries, which leaves the caller's table
  // of cases as it was. Parsing comes before the capture starts, so err and out hold just what
  // act_on printed.
  Outcome act(RunPlan plan, int fd = kFile) {
    EXPECT_FALSE(parse_plan_entries(plan).has_value());
    const ActionCore core(plan, store_, state_);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int result = core.act_on("obj", {fd, false}, fd == kDirectory ? S_IFDIR : S_IFREG);
    const std::string out = testing::internal::GetCapturedStdout();
    return {result, testing::internal::GetCapturedStderr(), out};
  }

  // The text becomes mod_string. Modify needs from_text and to_text instead, and work at a
  // position needs ace_index; the tests set those themselves.
  static RunPlan plan_of(int action, std::string text = "") {
    RunPlan plan;
    plan.action = action;
    plan.mod_string = std::move(text);
    return plan;
  }

  FakeStore store_;
  RunState state_;
};

TEST_F(ActionCoreTest, EveryActionStoresItsResult) {
  RunPlan modify = plan_of(ACTION_MODIFY);
  modify.from_text = kEveryone;
  modify.to_text = kAlice;
  RunPlan at_position = plan_of(ACTION_ADD, kAlice);
  // Index 1 puts the new entry between the two seeded ones: owner, alice, everyone. Index 0 for
  // the removal below takes out owner and leaves everyone.
  at_position.ace_index = 1;
  RunPlan remove_at = plan_of(ACTION_REMOVE);
  remove_at.ace_index = 0;
  const struct {
    const char* what;
    RunPlan plan;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"add", plan_of(ACTION_ADD, kAlice), encoded({kAlice, kOwner, kEveryone})},
      {"add at a position", at_position, encoded({kOwner, kAlice, kEveryone})},
      {"set", plan_of(ACTION_SET, std::string(kAlice) + "," + kOwner), encoded({kAlice, kOwner})},
      {"remove by text", plan_of(ACTION_REMOVE, kEveryone), encoded({kOwner})},
      {"remove at a position", remove_at, encoded({kEveryone})},
      {"modify", modify, encoded({kOwner, kAlice})},
      {"strip", plan_of(ACTION_STRIP), {}},
      {"flags", plan_of(ACTION_ACLFLAGS, "protected"), {}},
      {"json", plan_of(ACTION_JSON, R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {},
                                              "tag": "everyone@"}]})"),
       encoded({"everyone@:r::allow"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeds the bytes again, so that each case starts from owner and everyone and not from the
    // result of the case before. The counts in state_ are not reset.
    SetUp();
    store_.writes = 0;
    const Outcome outcome = act(c.plan);
    EXPECT_EQ(outcome.result, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(store_.writes, 1);
    // An empty expected vector, as for strip and flags, means that the bytes are not compared;
    // such a case still has to succeed with exactly one write.
    if (!c.expected.empty()) {
      EXPECT_EQ(store_.stored[kFile], c.expected);
    }
  }
}

TEST_F(ActionCoreTest, TestModeShowsTheResultAndStoresNothing) {
  RunPlan plan = plan_of(ACTION_ADD, kAlice);
  plan.test_mode = true;
  const std::vector<uint8_t> before = store_.stored[kFile];
  const Outcome outcome = act(plan);
  EXPECT_EQ(outcome.result, 0);
  // The add line and the header go to standard error while the ACL itself goes to standard output,
  // so the two are checked apart. The line shows index 0 because no position was given.
  EXPECT_EQ(outcome.err, "ace_index: 0, mod_string: user:alice:rx::allow\n"
                         "## Test mode only - the resulting ACL for \"obj\": \n");
  EXPECT_NE(outcome.out.find("user:alice:r-x"), std::string::npos) << outcome.out;
  EXPECT_EQ(store_.writes, 0);
  EXPECT_EQ(store_.stored[kFile], before);
}

TEST_F(ActionCoreTest, FailedReadAndFailedWriteKeepTheStoredBytes) {
  const std::vector<uint8_t> before = store_.stored[kFile];
  // The add has to load the ACL first, so the read error ends act_on with 1 before anything is
  // changed or stored.
  store_.read_error = EIO;
  Outcome outcome = act(plan_of(ACTION_ADD, kAlice));
  EXPECT_EQ(outcome.result, 1);
  EXPECT_NE(outcome.err.find("Failed to instantiate ACL.\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(store_.writes, 0);

  // The set action does not read: it stores whatever the read would say.
  store_.read_error = 0;
  // A failure of the store gives -1, unlike the 1 above for an ACL that could not be loaded, and
  // the write's errno is still set when act_on returns.
  store_.write_error = ENOSPC;
  outcome = act(plan_of(ACTION_SET, kAlice));
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(store_.stored[kFile], before);
}

TEST_F(ActionCoreTest, WhatIsAlreadyStoredIsNotWrittenAgain) {
  RunPlan flags = plan_of(ACTION_ACLFLAGS, "protected");
  const struct {
    const char* what;
    RunPlan plan;
  } cases[] = {
      {"second add of the same entries", plan_of(ACTION_ADD, kOwner)},
      {"remove of what is not there", plan_of(ACTION_REMOVE, kAlice)},
      {"json of the ACL held", plan_of(ACTION_JSON, R"({"acl": [
           {"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true}, "flags": {}, "tag": "owner@"},
           {"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "everyone@"}]})")},
  };
  // No reseeding here: every case must leave the seeded bytes alone. The add finds owner already
  // at position 0, the removal matches nothing, and the JSON result encodes to the bytes that were
  // read for comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store_.writes = 0;
    const Outcome outcome = act(c.plan);
    EXPECT_EQ(outcome.result, 0) << outcome.err;
    EXPECT_EQ(store_.writes, 0);
  }
  // The set action never reads, so it always writes.
  store_.writes = 0;
  // The same two entries as are stored, yet written: without held bytes there is nothing to
  // compare the encoding with.
  EXPECT_EQ(act(plan_of(ACTION_SET, std::string(kOwner) + " " + kEveryone)).result, 0);
  EXPECT_EQ(store_.writes, 1);
}

// On a file, entries given with inheritance flags act as they do there; a
// removal with the same text takes back what the add gave.
TEST_F(ActionCoreTest, InheritableEntriesOnAFileUndoCleanly) {
  const std::vector<uint8_t> before = store_.stored[kFile];
  ASSERT_EQ(act(plan_of(ACTION_ADD, "group:staff:rx:fd:allow")).result, 0);
  EXPECT_EQ(store_.stored[kFile], encoded({"group:staff:rx::allow", kOwner, kEveryone}));
  ASSERT_EQ(act(plan_of(ACTION_REMOVE, "group:staff:rx:fd:allow")).result, 0);
  EXPECT_EQ(store_.stored[kFile], before);
  // One for the add and one for the removal, as both runs share state_. It is checked before the
  // directory runs, whose entries keep their flags.
  EXPECT_EQ(state_.settled.total(), 2u);

  // The directory keeps the flags, and gets them taken back too.
  const std::vector<uint8_t> directory_before = store_.stored[kDirectory];
  ASSERT_EQ(act(plan_of(ACTION_ADD, "group:staff:rx:fd:allow"), kDirectory).result, 0);
  EXPECT_EQ(store_.stored[kDirectory], encoded({"group:staff:rx:fd:allow", kOwner, kEveryone}, 1));
  ASSERT_EQ(act(plan_of(ACTION_REMOVE, "group:staff:rx:fd:allow"), kDirectory).result, 0);
  EXPECT_EQ(store_.stored[kDirectory], directory_before);
}

}  // namespace
