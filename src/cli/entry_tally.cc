/*
 * Keeps two running totals that threads add to and one closing message reads.
 */
#include "cli/entry_tally.h"

#include "common/messages.h"

void EntryTally::count(uint32_t entries) {
  // An object without changes must not raise the object total.
  if (entries == 0) return;
  entries_.fetch_add(entries, std::memory_order_relaxed);
  objects_.fetch_add(1, std::memory_order_relaxed);
}

// The totals are loaded separately, so they belong together only once counting has ended.
void EntryTally::report(const char* what) const {
  warn_msg("%llu %s in %llu objects", static_cast<unsigned long long>(entries_.load(std::memory_order_relaxed)), what,
           static_cast<unsigned long long>(objects_.load(std::memory_order_relaxed)));
}
