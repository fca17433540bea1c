// A run's count of entries changed and of the objects they were in, for
// the closing line of a tree edit ("ravlen: 3 entries substituted in 2
// objects"). Counting is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class EntryTally {
 public:
  // One object in which entries changed; nothing for none.
  void count(uint32_t entries);
  // The closing line, "PROGRAM: E WHAT in N objects", on standard error.
  void report(const char* what) const;

 private:
  std::atomic<uint64_t> entries_{0};
  std::atomic<uint64_t> objects_{0};
};
