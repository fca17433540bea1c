#include "walk/parallel_walker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "walk/interrupt.h"
#include "walk/walk_fs.h"
#include "walk/walk_type.h"

namespace {

class CountingVisitor final : public WalkVisitor {
 public:
  int visit(const WalkObject&) override {
    ++visited;
    return 0;
  }
  int fail(const WalkFailure&) override { return 0; }
  std::atomic<int> visited{0};
};

// An interrupt caught before the walk begins (while the run was still
// resolving its path, or between two operands) is not forgotten by the
// walk: nothing is visited, and the process ends by the signal.
TEST(ParallelWalkDeathTest, AnInterruptCaughtBeforeTheWalkEndsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char top[] = "/tmp/ravlen-parallel-walk.XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  for (int signal : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          const InterruptCatcher run_wide;
          raise(signal);
          CountingVisitor visitor;
          walk_tree_parallel(system_walk_fs(), WalkStart{top, top, WALK_PHYSICAL}, visitor, ParallelWalkOptions{4, false},
                             nullptr);
          std::fprintf(stderr, "walked %d objects\n", visitor.visited.load());
          _exit(0);
        },
        testing::KilledBySignal(signal), "");
  }
  rmdir(top);
}

}  // namespace
