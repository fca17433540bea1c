#include "walk/work_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "walk/interrupt.h"

WorkPool::WorkPool(unsigned workers, Admission admission)
    : workers_(workers < 1 ? 1 : workers), admission_(std::move(admission)) {}

void WorkPool::push(WalkSequence sequence, Job job) {
  {
    const std::lock_guard lock(mutex_);
    pile_.push_back(Pending{std::move(sequence), std::move(job)});
    std::push_heap(pile_.begin(), pile_.end(), LaterInWalk{});
    peak_pending_ = std::max(peak_pending_, pile_.size());
  }
  changed_.notify_one();
}

void WorkPool::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool WorkPool::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopping();
}

size_t WorkPool::peak_pending() const {
  const std::lock_guard lock(mutex_);
  return peak_pending_;
}

bool WorkPool::stopping() const { return stopped_ || caught_interrupt() != 0; }

// With no job running nothing else could ever admit the next one, so it
// starts whatever the admission says: the pool never stalls.
bool WorkPool::can_start() const {
  return !pile_.empty() && (running_ == 0 || !admission_ || admission_(pile_.front().sequence));
}

bool WorkPool::finished() const { return pile_.empty() && running_ == 0; }

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping() || can_start() || finished(); });
    if (stopping() || !can_start()) break;
    std::pop_heap(pile_.begin(), pile_.end(), LaterInWalk{});
    Job job = std::move(pile_.back().job);
    pile_.pop_back();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the lock is taken again
    lock.lock();
    --running_;
    // The end of a job may end the run, or, through the admission, let
    // others start; otherwise the workers waiting have nothing new to see
    // (push wakes them for new jobs), so they are left asleep.
    if (finished() || (admission_ && can_start())) changed_.notify_all();
  }
  // Whoever leaves wakes the others so that they see the end too.
  changed_.notify_all();
}

void WorkPool::run() {
  std::vector<std::thread> threads;
  threads.reserve(workers_ - 1);
  for (unsigned i = 1; i < workers_; ++i) threads.emplace_back([this] { work(); });
  work();
  for (std::thread& thread : threads) thread.join();
  const std::lock_guard lock(mutex_);
  pile_.clear();
}
