// What a tree walk asks of the mount per object must not grow with the
// tree's depth: on a network mount each request is a round trip. Counted by
// the mount itself (its request counters), never by a clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;

constexpr size_t kDepth = 200;
constexpr double kMostGrowth = 1.2;

// The requests of one run that the walk waits for; a forget is the kernel's
// own housekeeping, sent when it pleases.
uint64_t waited_requests(const std::map<std::string, uint64_t>& counters) {
  uint64_t total = 0;
  for (const auto& [kind, count] : counters) {
    if (kind != "forget") total += count;
  }
  return total;
}

struct Walker {
  const char* name;
  bool ravlen_get;
  std::vector<std::string> args;  // before the top
};

class WalkCostTest : public testsupport::Nfs4MountTest {
 protected:
  // "deep": kDepth directories, one inside the other, and a file in the
  // last; "wide": the same number of objects two levels deep, a directory
  // holding kDepth - 1 directories and the file.
  size_t make_trees() {
    std::string rel = "deep";
    for (size_t level = 0; level < kDepth; ++level) {
      mount_->make_dir(rel);
      rel += "/l";
    }
    mount_->make_file(rel);
    mount_->make_dir("wide");
    for (size_t i = 1; i < kDepth; ++i) mount_->make_dir("wide/l" + std::to_string(i));
    mount_->make_file("wide/l");
    return kDepth + 1;
  }

  // The mount's requests per object of one walk of the tree.
  double requests_per_object(const Walker& walker, const std::string& tree, size_t objects) {
    std::vector<std::string> args = walker.args;
    args.push_back(mount_->path(tree));
    RunOptions patient;
    patient.timeout_seconds = 900;  // the walk before this test: every path resolved level by level
    mount_->reset_counters();
    const RunResult result = testsupport::run_binary(
        walker.ravlen_get ? testsupport::ravlen_get_binary() : testsupport::ravlen_binary(), args, patient);
    const uint64_t requests = waited_requests(mount_->counters());
    EXPECT_EQ(result.status, 0) << walker.name << " on " << tree << ":\n" << result.err;
    return static_cast<double>(requests) / static_cast<double>(objects);
  }
};

TEST_F(WalkCostTest, RequestsPerObjectDoNotGrowWithDepth) {
  const size_t objects = make_trees();
  const Walker walkers[] = {
      {"ravlen -R -s", false, {"-R", "-s", "owner@:rwx::allow"}},
      {"ravlen-get -R", true, {"-R"}},
  };
  for (const Walker& walker : walkers) {
    SCOPED_TRACE(walker.name);
    const double wide = requests_per_object(walker, "wide", objects);
    const double deep = requests_per_object(walker, "deep", objects);
    std::cout << walker.name << ": " << wide << " requests per object 2 levels deep, " << deep << " " << kDepth
              << " levels deep\n";
    EXPECT_LE(deep, kMostGrowth * wide) << "2 levels: " << wide << " per object; " << kDepth << " levels: " << deep;
  }
}

}  // namespace
