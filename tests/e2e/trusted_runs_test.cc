// Runs over trees that an administrator can trust: each failure names its
// object and reason, -k goes on past it and counts, -J stops close to it,
// lost standard output is a failure, an interrupt says how far the run got
// and a rerun finishes the tree without doubling anything, and -q silences
// only the per-object line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::has_line_naming;
using testsupport::hex;
using testsupport::replace_all;
using testsupport::RunResult;
using testsupport::XattrOp;
using Ace = std::array<uint32_t, 5>;

constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr Ace kEveryoneR{0, 0, 1, 0x1, 3};
constexpr Ace kCarolRx{0, 0, 0, 0x21, 1002};
const std::vector<Ace> kEntries = {kOwnerRwx, kEveryoneR};

class TrustedRunTest : public testsupport::Nfs4MountTest {
 protected:
  RunResult ravlen(std::vector<std::string> args) { return testsupport::run_ravlen(std::move(args)); }

  // ravlen started by a shell line: "$@" is ravlen and args, so that the
  // line can redirect or signal it.
  RunResult shell(const std::string& line, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", "-c", line, testsupport::ravlen_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv);
  }

  void object(const std::string& rel, bool directory) {
    if (directory) {
      mount_->make_dir(rel);
    } else {
      mount_->make_file(rel);
    }
    mount_->set_stored_acl(rel, encode_acl(0, kEntries));
  }

  // top, top/a, top/b, top/b/c, top/b/d, top/e.
  std::vector<std::string> small_tree(const std::string& top) {
    const std::vector<std::pair<std::string, bool>> objects = {
        {top, true}, {top + "/a", false}, {top + "/b", true}, {top + "/b/c", false}, {top + "/b/d", false},
        {top + "/e", false}};
    std::vector<std::string> names;
    for (const auto& [rel, directory] : objects) {
      object(rel, directory);
      names.push_back(rel);
    }
    return names;
  }

  // top and n files in it.
  std::vector<std::string> flat_tree(const std::string& top, int n) {
    object(top, true);
    std::vector<std::string> names = {top};
    for (int i = 0; i < n; ++i) {
      names.push_back(top + "/f" + std::to_string(i));
      object(names.back(), false);
    }
    return names;
  }

  // The objects below top in the order the serial walk takes them, as a
  // test run's headers show it.
  std::vector<std::string> walk_order(const std::string& top) {
    const RunResult run = ravlen({"-R", "-t", "-q", "-p", "protected", mount_->path(top)});
    const std::regex header(R"re(## Test mode only - the resulting ACL for "([^"]*)": )re");
    std::vector<std::string> order;
    for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), header); it != std::sregex_iterator(); ++it) {
      order.push_back((*it)[1].str().substr(mount_->mount_dir().size() + 1));
    }
    return order;
  }

  bool is_protected(const std::string& rel) const { return mount_->stored_hex(rel) == hex(encode_acl(2, kEntries)); }
};

// One fault on one object of a tree, with and without -k, serial, with
// workers and as a restore of a dump that makes every object protected.
// The restore reaches each object by its path, never lists a directory, and
// goes on past a failure with or without -k.
TEST_F(TrustedRunTest, FailureIsNamedAndKeepGoingFinishesTheRestWithCounts) {
  struct Fault {
    const char* name;
    const char* object;  // below the top
    XattrOp op;
    int error;
    bool listing;  // a listing that fails after one name
    int status;    // without -k
  };
  const std::vector<Fault> faults = {
      {"store_ENOSPC", "b/c", XattrOp::Write, ENOSPC, false, 255},
      {"store_EIO", "a", XattrOp::Write, EIO, false, 255},
      {"store_EACCES", "e", XattrOp::Write, EACCES, false, 255},
      {"read_EIO", "b/d", XattrOp::Read, EIO, false, 1},
      {"listing_EIO", "b", XattrOp::Read, EIO, true, 1},
  };
  const std::vector<std::vector<std::string>> walks = {{"-R"}, {"-R", "-J", "8"}, {"--restore=-"}};
  int run_number = 0;
  for (const Fault& fault : faults) {
    for (const auto& walk : walks) {
      const bool restore = walk[0] == "--restore=-";
      for (const bool keep_going : {false, true}) {
        const std::string top = "t" + std::to_string(run_number++);
        SCOPED_TRACE(std::string(fault.name) + " " + walk.back() + (keep_going ? " -k" : ""));
        const std::vector<std::string> objects = small_tree(top);
        testsupport::RunOptions options;
        if (restore) {
          // The dump of the tree made protected, then the tree put back.
          ASSERT_EQ(ravlen({"-R", "-p", "protected", mount_->path(top)}).status, 0);
          const RunResult dump =
              testsupport::run_binary(testsupport::ravlen_get_binary(), {"-R", "-j", mount_->path(top)});
          ASSERT_EQ(dump.status, 0) << dump.err;
          options.stdin_text = dump.out;
          for (const std::string& rel : objects) mount_->set_stored_acl(rel, encode_acl(0, kEntries));
        }
        const std::string failing = top + "/" + fault.object;
        if (fault.listing) {
          mount_->fail_listing(failing, fault.error, 1);
        } else {
          mount_->inject(failing, fault.op, fault.error);
        }
        std::vector<std::string> args = walk;
        if (keep_going) args.push_back("-k");
        if (!restore) args.insert(args.end(), {"-p", "protected", mount_->path(top)});

        const RunResult r = testsupport::run_ravlen(args, options);

        if (restore && fault.listing) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.err, "");
          for (const std::string& rel : objects) EXPECT_TRUE(is_protected(rel)) << rel;
          continue;
        }
        EXPECT_TRUE(has_line_naming(r.err, mount_->path(failing), std::strerror(fault.error))) << r.err;
        if (restore) {
          EXPECT_EQ(r.status, 1) << r.err;
          EXPECT_TRUE(r.err.ends_with("ravlen: restored 5 of 6 objects, 1 failed\n")) << r.err;
          for (const std::string& rel : objects) EXPECT_EQ(is_protected(rel), rel != failing) << rel;
          continue;
        }
        if (!keep_going) {
          EXPECT_EQ(r.status, fault.status) << r.err;
          EXPECT_TRUE(r.err.ends_with("An error occurred during recursive file tree walk.\n")) << r.err;
          EXPECT_EQ(r.err.find("objects changed"), std::string::npos);
          continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        if (fault.listing) {
          // The directory is changed, one of its two entries listed, the
          // other skipped.
          EXPECT_TRUE(has_line_naming(r.err, mount_->path(failing), "skipped")) << r.err;
          EXPECT_TRUE(r.err.ends_with("ravlen: 5 objects changed, 0 unchanged, 1 failed\n")) << r.err;
          EXPECT_NE(is_protected(top + "/b/c"), is_protected(top + "/b/d"));
          for (const char* rel : {"", "/a", "/b", "/e"}) EXPECT_TRUE(is_protected(top + rel)) << rel;
          continue;
        }
        EXPECT_TRUE(r.err.ends_with("ravlen: 5 objects changed, 0 unchanged, 1 failed\n")) << r.err;
        for (const std::string& rel : objects) EXPECT_EQ(is_protected(rel), rel != failing) << rel;
      }
    }
  }
}

// --propagate on a tree whose top passes 100 entries on, with one fault:
// a store that fails (also one that inheritance makes longer than 128
// entries) leaves the directory as it was, but its contents still get what
// they inherit from what it should hold; a directory whose ACL cannot be read
// has nothing to pass on, so its contents are passed over in one line rather
// than each failing. Serial and with workers, the same objects are changed
// and the same lines said.
TEST_F(TrustedRunTest, PropagateFailureOnADirectoryPassesOverOnlyWhatItMust) {
  std::vector<Ace> top_entries = {kOwnerRwx};
  std::vector<Ace> file_inherits = kEntries;
  std::vector<Ace> dir_inherits = kEntries;
  for (uint32_t k = 0; k < 100; ++k) {
    top_entries.push_back({0, 0x3, 0, 0x1, 3000 + k});
    file_inherits.push_back({0, 0x80, 0, 0x1, 3000 + k});
    dir_inherits.push_back({0, 0x83, 0, 0x1, 3000 + k});
  }
  // 30 entries of its own and 100 inherited: more than an ACL holds.
  std::vector<Ace> bloated = kEntries;
  for (uint32_t k = 0; k < 28; ++k) bloated.push_back({0, 0, 0, 0x1, 2000 + k});
  const std::vector<uint8_t> file_after = encode_acl(1, file_inherits);
  const std::vector<uint8_t> dir_after = encode_acl(1, dir_inherits);

  struct Fault {
    const char* name;
    const char* object;  // below the top; empty for the top itself
    std::optional<XattrOp> op;
    int error;
    const char* reason;
    int status;  // without -k
    const char* counts;
    bool contents_skipped;
  };
  const std::vector<Fault> faults = {
      {"store_ENOSPC", "b", XattrOp::Write, ENOSPC, "No space left on device", 255,
       "4 objects changed, 1 unchanged, 1 failed", false},
      {"over_128_entries", "b", std::nullopt, 0, "an ACL holds at most 128 entries", 255,
       "4 objects changed, 1 unchanged, 1 failed", false},
      {"read_EIO", "b", XattrOp::Read, EIO, "Input/output error", 1, "2 objects changed, 1 unchanged, 1 failed",
       true},
      {"read_EIO_top", "", XattrOp::Read, EIO, "Input/output error", 1, "0 objects changed, 0 unchanged, 1 failed",
       true},
  };
  int run_number = 0;
  for (const Fault& fault : faults) {
    for (const bool keep_going : {false, true}) {
      std::vector<std::string> lines_seen;  // under -k: the serial run's, for the parallel one
      for (const bool workers : {false, true}) {
        const std::string top = "p" + std::to_string(run_number++);
        SCOPED_TRACE(std::string(fault.name) + (workers ? " -J 8" : "") + (keep_going ? " -k" : ""));
        const std::vector<std::string> objects = small_tree(top);
        mount_->set_stored_acl(top, encode_acl(0, top_entries));
        const std::string failing = *fault.object ? top + "/" + fault.object : top;
        if (fault.op) {
          mount_->inject(failing, *fault.op, fault.error);
        } else {
          mount_->set_stored_acl(failing, encode_acl(0, bloated));
        }
        std::map<std::string, std::string> before;
        for (const std::string& rel : objects) before[rel] = mount_->stored_hex(rel);
        std::vector<std::string> args = {"-R", "--propagate", mount_->path(top)};
        if (workers) args.insert(args.begin(), {"-J", "8"});
        if (keep_going) args.insert(args.begin(), "-k");

        const RunResult r = ravlen(args);

        EXPECT_TRUE(has_line_naming(r.err, mount_->path(failing), fault.reason)) << r.err;
        if (!keep_going) {
          EXPECT_EQ(r.status, fault.status) << r.err;
          EXPECT_TRUE(r.err.ends_with("An error occurred during recursive file tree walk.\n")) << r.err;
          continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.err.ends_with("ravlen: " + std::string(fault.counts) + "\n")) << r.err;
        EXPECT_EQ(has_line_naming(r.err, mount_->path(failing), "no ACL to pass on, its contents are skipped"),
                  fault.contents_skipped)
            << r.err;
        for (const std::string& rel : objects) {
          const bool below_failing = rel.starts_with(failing + "/");
          if (rel == top || rel == failing || (below_failing && fault.contents_skipped)) {
            EXPECT_EQ(mount_->stored_hex(rel), before.at(rel)) << rel;
            // Nothing is said about what is passed over.
            if (below_failing) {
              EXPECT_EQ(r.err.find(mount_->path(rel)), std::string::npos) << rel << "\n" << r.err;
            }
            continue;
          }
          EXPECT_EQ(mount_->stored_hex(rel), hex(rel == top + "/b" ? dir_after : file_after)) << rel;
        }
        std::vector<std::string> lines = testsupport::lines_of(replace_all(r.err, mount_->path(top), "TOP"));
        std::sort(lines.begin(), lines.end());
        if (!workers) {
          lines_seen = lines;
        } else {
          EXPECT_EQ(lines, lines_seen) << r.err;
        }
      }
    }
  }

  // Test mode counts what a real run would refuse as the failure it would
  // be, and stores nothing.
  const std::vector<std::string> objects = small_tree("shown");
  mount_->set_stored_acl("shown", encode_acl(0, top_entries));
  mount_->set_stored_acl("shown/b", encode_acl(0, bloated));
  std::map<std::string, std::string> before;
  for (const std::string& rel : objects) before[rel] = mount_->stored_hex(rel);
  const RunResult shown = ravlen({"-k", "-t", "-R", "--propagate", mount_->path("shown")});
  EXPECT_EQ(shown.status, 1) << shown.err;
  EXPECT_TRUE(
      has_line_naming(shown.err, mount_->path("shown/b"), "would not be stored: an ACL holds at most 128 entries"))
      << shown.err;
  EXPECT_TRUE(shown.err.ends_with("ravlen: 4 objects changed, 1 unchanged, 1 failed\n")) << shown.err;
  for (const std::string& rel : objects) EXPECT_EQ(mount_->stored_hex(rel), before.at(rel)) << rel;
}

// -k on several paths: the failing one is counted, the others done; a run
// of -k that changes nothing counts everything unchanged and ends 0.
TEST_F(TrustedRunTest, KeepGoingOverPathsCountsChangedUnchangedAndFailed) {
  for (const char* rel : {"p1", "p2", "p3"}) object(rel, false);
  mount_->set_stored_acl("p3", encode_acl(2, kEntries));
  mount_->inject("p2", XattrOp::Read, EIO);

  const RunResult r = ravlen({"-k", "-p", "protected", mount_->path("p1"), mount_->path("p2"), mount_->path("p3")});

  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line_naming(r.err, mount_->path("p2"), std::strerror(EIO))) << r.err;
  EXPECT_TRUE(r.err.ends_with("ravlen: 1 objects changed, 1 unchanged, 1 failed\n")) << r.err;
  EXPECT_TRUE(is_protected("p1"));

  mount_->clear_injections("p2");
  const RunResult again = ravlen({"-k", "-t", "-p", "protected", mount_->path("p1"), mount_->path("p3")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.err.ends_with("ravlen: 0 objects changed, 2 unchanged, 0 failed\n")) << again.err;
}

// Under -J, no object starts once a store has failed: of the stores the
// mount serves after it answered the failure, only those of the objects
// then in flight (at most N-1) may come, counted on a mount slow enough that
// the workers overlap.
TEST_F(TrustedRunTest, WorkersStartNothingAfterTheFailureIsSeen) {
  flat_tree("flat", 60);
  const std::vector<std::string> order = walk_order("flat");
  ASSERT_EQ(order.size(), 61u);
  for (const unsigned jobs : {4u, 16u}) {
    SCOPED_TRACE(jobs);
    for (const std::string& rel : order) mount_->set_stored_acl(rel, encode_acl(0, kEntries));
    const size_t failing = 10;
    mount_->inject(order[failing], XattrOp::Write, ENOSPC);
    mount_->set_latency_us(2000);
    mount_->reset_counters();

    const RunResult r = ravlen({"-R", "-J", std::to_string(jobs), "-p", "protected", mount_->path("flat")});

    // Counted by the mount: the stores it served after it answered the
    // failure.
    const uint64_t served_after = mount_->counters()["stored_after_failure"];
    mount_->set_latency_us(0);
    mount_->clear_injections(order[failing]);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_LE(served_after, jobs - 1);
    size_t stored = 0;
    for (const std::string& rel : order) stored += is_protected(rel) ? 1 : 0;
    EXPECT_LT(stored, order.size() - 1) << "the walk went on past the failure";
  }
}

// A run whose result every object holds already writes nothing, counted by
// the mount; the set actions, which never read what is held, store all the
// same.
TEST_F(TrustedRunTest, NothingHeldAlreadyIsWrittenAgain) {
  const std::string json = R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "owner@"}]})";
  // What the strip gives for the modes of the tree (0755 and 0644).
  const std::vector<uint8_t> trivial_dir =
      encode_acl(0, {{0, 0, 1, 0x1e01ff, 1}, {0, 0x40, 1, 0x1200a9, 2}, {0, 0, 1, 0x1200a9, 3}});
  const std::vector<uint8_t> trivial_file =
      encode_acl(0, {{0, 0, 1, 0x1e01df, 1}, {0, 0x40, 1, 0x120089, 2}, {0, 0, 1, 0x120089, 3}});
  mount_->make_file("spec", 0644, "owner@:rwx::allow\neveryone@:r::allow\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the top
    // What the objects hold first, by a run (the same again when empty) or by bytes.
    std::vector<std::string> first_run;
    bool trivial = false;
    std::vector<uint8_t> held = {};
    bool restore = false;
    uint64_t stores = 0;
  };
  const std::vector<Case> cases = {
      {"strip_of_trivial_acls", {"-R", "-b"}, {}, true},
      {"json_of_the_acl_held", {"-R", "-j", json}, {}, false, encode_acl(0, {{0, 0, 1, 0x1, 1}})},
      {"flags_held", {"-R", "-p", "protected"}, {}, false, encode_acl(2, kEntries)},
      {"restore_of_an_unchanged_tree", {}, {}, false, {}, true},
      {"second_add", {"-R", "-a", "user:carol:rx::allow"}, {"-R", "-a", "user:carol:rx::allow"}},
      {"second_propagate", {"-R", "--propagate"}, {"-R", "--propagate"}},
      {"set_stores", {"-R", "-s", "owner@:rwx::allow,everyone@:r::allow"}, {}, false, {}, false, 6},
      {"set_from_spec_stores", {"-R", "-S", mount_->path("spec")}, {}, false, {}, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = c.name;
    const std::vector<std::string> objects = small_tree(top);
    // Something for the propagation to pass on.
    mount_->set_stored_acl(top, encode_acl(0, {kOwnerRwx, {0, 0x3, 0, 0x21, 1002}}));
    for (const std::string& rel : objects) {
      if (c.trivial) {
        mount_->set_stored_acl(rel, rel == top || rel == top + "/b" ? trivial_dir : trivial_file);
      } else if (!c.held.empty()) {
        mount_->set_stored_acl(rel, c.held);
      }
    }
    std::vector<std::string> args = c.args;
    testsupport::RunOptions options;
    if (c.restore) {
      const RunResult dump =
          testsupport::run_binary(testsupport::ravlen_get_binary(), {"-R", "-j", mount_->path(top)});
      ASSERT_EQ(dump.status, 0) << dump.err;
      options.stdin_text = dump.out;
      args = {"--restore=-"};
    } else {
      args.push_back(mount_->path(top));
    }
    if (!c.first_run.empty()) {
      std::vector<std::string> first = c.first_run;
      first.push_back(mount_->path(top));
      ASSERT_EQ(ravlen(first).status, 0);
    }
    std::map<std::string, std::string> before;
    for (const std::string& rel : objects) before[rel] = mount_->stored_hex(rel);
    mount_->reset_counters();

    const RunResult r = testsupport::run_ravlen(args, options);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mount_->counters()["setxattr"], c.stores);
    if (c.stores == 0) {
      for (const std::string& rel : objects) EXPECT_EQ(mount_->stored_hex(rel), before.at(rel)) << rel;
    }
  }
}

// Output that is lost is a failure, as in ravlen-get.
TEST_F(TrustedRunTest, LostStandardOutputEndsWithStatus1) {
  small_tree("t");
  const std::string f = mount_->path("t/a");
  const std::string t = mount_->path("t");
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> args;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"full", R"("$0" "$@" > /dev/full)", {"-t", "-b", f}, "No space left on device"},
      {"closed", R"("$0" "$@" >&-)", {"-t", "-b", f}, "Bad file descriptor"},
      {"full_walk", R"("$0" "$@" > /dev/full)", {"-t", "-R", "-b", t}, "No space left on device"},
      {"full_workers", R"("$0" "$@" > /dev/full)", {"-t", "-J", "4", "-R", "-b", t}, "No space left on device"},
      {"full_keep_going", R"("$0" "$@" > /dev/full)", {"-k", "-t", "-R", "-b", t}, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = shell(c.line, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("ravlen: standard output: ") + c.reason + "\n"), std::string::npos) << r.err;
  }
  EXPECT_EQ(mount_->stored_hex("t/a"), hex(encode_acl(0, kEntries)));
}

// SIGINT or SIGTERM part-way through a slow walk: the count line, objects
// either done or untouched, the process ended by the signal; a rerun
// finishes the tree, each object holding the entry once. With SIGINT
// ignored by whoever started it, the run ends normally.
TEST_F(TrustedRunTest, InterruptSaysHowFarItGotAndARerunFinishes) {
  // The shell becomes ravlen, so that the run's end is ravlen's own.
  const std::string kSignalLater = R"((sleep 0.4; kill -$SIGNAL $$) > /dev/null 2>&1 & exec "$0" "$@")";
  // Sooner, so that even the workers are still at it.
  const std::string kIgnored = R"(trap '' INT; (sleep 0.2; kill -INT $$) > /dev/null 2>&1 & exec "$0" "$@")";
  const std::vector<uint8_t> added = encode_acl(0, {kCarolRx, kOwnerRwx, kEveryoneR});
  const std::vector<uint8_t> before = encode_acl(0, kEntries);
  for (const bool workers : {false, true}) {
    const std::string top = workers ? "jobs" : "serial";
    std::vector<std::string> objects = flat_tree(top, 120);
    // Names as other users make them: a blank, control bytes, bytes outside UTF-8.
    for (const std::string name : {"/a b\tc", "/x\x1b[2Jy", "/\xff\xfe\x01"}) {
      object(top + name, false);
      objects.push_back(top + name);
    }
    std::vector<std::string> args = {"-R", "-q", "-a", "user:carol:rx::allow", mount_->path(top)};
    if (workers) args.insert(args.begin(), {"-J", "4"});
    for (const auto& [name, signal] : {std::pair{"INT", SIGINT}, std::pair{"TERM", SIGTERM}}) {
      SCOPED_TRACE(std::string(workers ? "-J 4 " : "serial ") + name);
      for (const std::string& rel : objects) mount_->set_stored_acl(rel, before);
      mount_->set_latency_us(3000);

      const RunResult interrupted = shell("SIGNAL=" + std::string(name) + "; " + kSignalLater, args);

      mount_->set_latency_us(0);
      EXPECT_EQ(interrupted.signal, signal) << "status " << interrupted.status << "\n" << interrupted.err;
      const std::regex count_line(R"(ravlen: interrupted: (\d+) objects changed, the rest not\n)");
      std::smatch match;
      ASSERT_TRUE(std::regex_search(interrupted.err, match, count_line)) << interrupted.err;
      size_t done = 0;
      for (const std::string& rel : objects) {
        const std::vector<uint8_t> now = mount_->stored_acl(rel).value_or(std::vector<uint8_t>{});
        EXPECT_TRUE(now == added || now == before) << rel;
        done += now == added ? 1 : 0;
      }
      EXPECT_EQ(std::to_string(done), match[1].str());
      EXPECT_GT(done, 0u);
      EXPECT_LT(done, objects.size());

      const RunResult rerun = ravlen(args);
      EXPECT_EQ(rerun.status, 0) << rerun.err;
      for (const std::string& rel : objects) EXPECT_EQ(mount_->stored_acl(rel), added) << rel;
    }

    SCOPED_TRACE(workers ? "-J 4, SIGINT ignored" : "serial, SIGINT ignored");
    for (const std::string& rel : objects) mount_->set_stored_acl(rel, before);
    mount_->set_latency_us(3000);
    const RunResult ignored = shell(kIgnored, args);
    mount_->set_latency_us(0);
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.signal, 0);
    for (const std::string& rel : objects) EXPECT_EQ(mount_->stored_acl(rel), added) << rel;
  }
}

// -q drops only the add's per-object line; failures are still told.
TEST_F(TrustedRunTest, QuietDropsOnlyThePerObjectLine) {
  object("q1", false);
  object("q2", false);
  mount_->inject("q2", XattrOp::Write, ENOSPC);

  const RunResult r = ravlen({"-q", "-k", "-a", "user:carol:rx::allow", mount_->path("q1"), mount_->path("q2")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ravlen: " + mount_->path("q2") + ": No space left on device\n" +
                       "ravlen: 1 objects changed, 0 unchanged, 1 failed\n");
  EXPECT_EQ(mount_->stored_acl("q1"), encode_acl(0, {kCarolRx, kOwnerRwx, kEveryoneR}));
}

// -j replaces a stored value the decoder refuses, as -s does; the other
// actions still refuse it, naming the object.
TEST_F(TrustedRunTest, JsonReplacesAStoredValueThatCannotBeDecoded) {
  const std::string json = R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "owner@"}]})";
  const std::vector<uint8_t> replaced = encode_acl(0, {{0, 0, 1, 0x1, 1}});
  std::vector<Ace> too_many(129, kEveryoneR);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> stored = {
      {"empty", encode_acl(0, {})}, {"over_128", encode_acl(0, too_many)}};
  for (const auto& [name, bytes] : stored) {
    SCOPED_TRACE(name);
    mount_->make_file(name);
    mount_->set_stored_acl(name, bytes);

    const RunResult refused = ravlen({"-p", "protected", mount_->path(name)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has_line_naming(refused.err, mount_->path(name), "stored ACL cannot be read")) << refused.err;

    const RunResult r = ravlen({"-j", json, mount_->path(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mount_->stored_acl(name), replaced);
  }
}

}  // namespace
