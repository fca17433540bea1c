#include "walk/work_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "walk/interrupt.h"

namespace {

// A synthetic tree: every directory above `depth` lists `fanout` entries.
struct Tree {
  unsigned depth;
  uint32_t fanout;
  size_t size() const {
    size_t total = 0, level = 1;
    for (unsigned d = 0; d <= depth; ++d, level *= fanout) total += level;
    return total;
  }
  uint32_t entries(const WalkSequence& s) const { return s.size() < depth ? fanout : 0; }
};

// Every sequence of the tree in serial pre-order.
void serial_order(const Tree& tree, const WalkSequence& at, std::vector<WalkSequence>* out) {
  out->push_back(at);
  for (uint32_t i = 0; i < tree.entries(at); ++i) serial_order(tree, child_sequence(at, i), out);
}

// Walks the tree on the pool: each job records its object, may pause, and
// hands its entries back to the pile. Returns the objects in starting order.
struct Walk {
  Walk(WorkPool& p, const Tree& t) : pool(p), tree(t) {}
  WorkPool& pool;
  const Tree& tree;
  std::mutex mutex;
  std::vector<WalkSequence> started;
  std::function<void(const WalkSequence&)> during = [](const WalkSequence&) {};

  void visit(const WalkSequence& at) {
    {
      const std::lock_guard lock(mutex);
      started.push_back(at);
    }
    during(at);
    for (uint32_t i = 0; i < tree.entries(at); ++i) {
      WalkSequence child = child_sequence(at, i);
      pool.push(child, [this, child] { visit(child); });
    }
  }
  void run() {
    pool.push({}, [this] { visit({}); });
    pool.run();
  }
};

TEST(WorkPoolTest, OneWorkerRunsTheJobsInSerialOrder) {
  const Tree tree{4, 5};
  WorkPool pool(1);
  Walk walk(pool, tree);
  walk.run();
  std::vector<WalkSequence> expected;
  serial_order(tree, {}, &expected);
  EXPECT_EQ(walk.started, expected);
}

TEST(WorkPoolTest, ManyWorkersRunEveryJobOnceEachAfterTheJobThatAddedIt) {
  for (unsigned workers : {2u, 8u, 32u}) {
    const Tree tree{4, 6};
    WorkPool pool(workers);
    Walk walk(pool, tree);
    walk.during = [](const WalkSequence& at) {
      if (at.size() % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    walk.run();
    std::vector<WalkSequence> expected;
    serial_order(tree, {}, &expected);
    std::vector<WalkSequence> started = walk.started;
    // Each object starts after its directory (jobs are added by it)...
    std::vector<WalkSequence> seen;
    for (const WalkSequence& at : walk.started) {
      if (!at.empty()) {
        const WalkSequence parent(at.begin(), at.end() - 1);
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), parent) != seen.end()) << workers;
      }
      seen.push_back(at);
    }
    // ...and all of them exactly once.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, expected) << workers << " workers";
  }
}

TEST(WorkPoolTest, ThePileStaysBoundedByWorkersAndWidthNotTheTreeSize) {
  const Tree tree{5, 8};  // 37449 objects
  for (unsigned workers : {1u, 4u, 16u}) {
    WorkPool pool(workers);
    Walk walk(pool, tree);
    walk.run();
    ASSERT_EQ(walk.started.size(), tree.size());
    // Smallest-first keeps the walk near one path per worker: at most the
    // unstarted entries of the directories on those paths.
    EXPECT_LE(pool.peak_pending(), size_t{workers} * tree.depth * tree.fanout) << workers << " workers";
  }
}

TEST(WorkPoolTest, AStopStartsNothingMoreLetsRunningJobsFinishAndDropsTheRest) {
  for (unsigned workers : {1u, 8u}) {
    const Tree tree{3, 10};
    WorkPool pool(workers);
    Walk walk(pool, tree);
    std::atomic<bool> stop_requested{false};
    std::atomic<int> started_after_stop{0};
    std::atomic<int> finished{0};
    const WalkSequence failing{3, 4};
    walk.during = [&](const WalkSequence& at) {
      if (stop_requested.load()) ++started_after_stop;
      if (at == failing) {
        stop_requested = true;
        pool.stop();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++finished;
    };
    // A job's captures go with it, also when it never starts.
    auto token = std::make_shared<int>(0);
    pool.push({9, 9, 9, 9}, [token] {});
    walk.run();
    EXPECT_TRUE(pool.stopped());
    // Jobs that had been taken when the stop came may still be starting;
    // none is taken afterwards, so they are at most the other workers' one each.
    EXPECT_LE(started_after_stop.load(), static_cast<int>(workers) - 1) << workers;
    EXPECT_EQ(finished.load(), static_cast<int>(walk.started.size())) << "every started job finished";
    EXPECT_LT(walk.started.size(), tree.size());
    if (workers == 1) {
      EXPECT_EQ(walk.started.back(), failing) << "the serial walk stops right after the failing object";
    }
    EXPECT_EQ(token.use_count(), 1) << "the unstarted job was dropped with its captures";
  }
}

TEST(WorkPoolTest, ACaughtInterruptStopsThePoolLikeAStop) {
  const InterruptCatcher catcher;
  forget_interrupt();
  const Tree tree{3, 10};
  WorkPool pool(4);
  Walk walk(pool, tree);
  walk.during = [](const WalkSequence& at) {
    if (at == WalkSequence{2}) raise(SIGINT);
  };
  walk.run();
  EXPECT_EQ(caught_interrupt(), SIGINT);
  EXPECT_TRUE(pool.stopped());
  EXPECT_LT(walk.started.size(), tree.size());
  forget_interrupt();
}

TEST(WorkPoolTest, TheAdmissionHoldsJobsBackButNeverStallsThePool) {
  // An admission that refuses everything: jobs still run, one at a time.
  const Tree tree{2, 4};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  WorkPool pool(8, [](const WalkSequence&) { return false; });
  Walk walk(pool, tree);
  walk.during = [&](const WalkSequence&) {
    const int now = ++running;
    int seen = most_running.load();
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    --running;
  };
  walk.run();
  EXPECT_EQ(walk.started.size(), tree.size());
  EXPECT_EQ(most_running.load(), 1);
}

}  // namespace
