#include "cli/settled_files.h"

#include <atomic>

#include "common/messages.h"

namespace {

std::atomic<uint64_t> settled_files{0};

}  // namespace

void reset_settled_files() { settled_files.store(0, std::memory_order_relaxed); }

void count_settled_file() { settled_files.fetch_add(1, std::memory_order_relaxed); }

uint64_t settled_file_count() { return settled_files.load(std::memory_order_relaxed); }

void report_settled_files() {
  const uint64_t count = settled_file_count();
  if (count == 0) return;
  print_error(
      "Note: inheritance flags act only on directories: on %llu file%s, inherit-only entries were left out "
      "and the others applied without f, d and n.\n",
      static_cast<unsigned long long>(count), count == 1 ? "" : "s");
}
