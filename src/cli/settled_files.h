// A run's count of objects that are not directories on which entries given
// with inheritance flags were left out or lost those flags, and the one note
// that reports it when the run ends. Counting is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class SettledFiles {
 public:
  // One more object whose given entries were left out or changed.
  void count() { count_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t total() const { return count_.load(std::memory_order_relaxed); }
  // Writes one line on standard error naming the count, or nothing when it is 0.
  void report() const;

 private:
  std::atomic<uint64_t> count_{0};
};
