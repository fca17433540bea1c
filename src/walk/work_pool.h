// A pool of worker threads sharing one pile of jobs. The pile always hands
// out the job first in the serial walk (the smallest WalkSequence), so the
// workers move through a tree close to its serial order, the pile holds only
// what the listed directories have not yet handed out (bounded by the
// number of workers and the tree's width, not its size), and a stop leaves
// untouched exactly what comes later. Jobs add jobs while they run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "walk/walk_sequence.h"

class WorkPool {
 public:
  using Job = std::function<void()>;
  // Whether a job may start now; asked under the pool's lock with the
  // sequence of the job next in line, and again after every job ends. It
  // must not call back into the pool. When no job runs, the next one starts
  // whatever it says, so that the pool cannot stall.
  using Admission = std::function<bool(const WalkSequence&)>;

  // workers >= 1. Without an admission every job may start at once.
  explicit WorkPool(unsigned workers, Admission admission = {});
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Adds a job to the pile; safe from any thread, also from inside a job.
  void push(WalkSequence sequence, Job job);

  // Runs the jobs on the workers until the pile is empty and no job runs, or
  // until a stop and the end of the jobs already running. Jobs not started
  // by then are dropped (and destroyed) unstarted. Returns on the caller's
  // thread once every worker has ended.
  void run();

  // No job starts after this (jobs running finish); safe from any thread.
  // A SIGINT or SIGTERM caught by walk/interrupt.h stops the pool the same
  // way, since a signal handler cannot take the pool's lock.
  void stop();
  bool stopped() const;

  // The most jobs the pile has held at once (for tests and figures).
  size_t peak_pending() const;

 private:
  struct Pending {
    WalkSequence sequence;
    Job job;
  };
  // The pile is a heap whose front is the smallest sequence.
  struct LaterInWalk {
    bool operator()(const Pending& a, const Pending& b) const { return a.sequence > b.sequence; }
  };

  void work();
  // Under mutex_: whether a worker may take the top job now.
  bool can_start() const;
  bool finished() const;
  bool stopping() const;

  const unsigned workers_;
  const Admission admission_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Pending> pile_;
  unsigned running_ = 0;
  bool stopped_ = false;
  size_t peak_pending_ = 0;
};
