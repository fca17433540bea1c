/*
 * Passes outputs to the sink in sequence order, whatever order they complete in. complete holds
 * each one, release writes those whose turn has come, and advance works out the next sequence from
 * the entry counts. The sink runs under the mutex, so it must not call back into this object.
 */
#include "walk/ordered_output.h"

#include <algorithm>
#include <utility>

OrderedOutput::OrderedOutput(size_t window, Sink sink) : window_(window < 1 ? 1 : window), sink_(std::move(sink)) {}

void OrderedOutput::complete(const WalkSequence& sequence, CapturedOutput output, uint32_t entries) {
  const std::lock_guard lock(mutex_);
  if (finished_) return;
  held_.insert_or_assign(sequence, Done{std::move(output), entries});
  release();
  peak_held_ = std::max(peak_held_, held_.size());
}

bool OrderedOutput::admits(const WalkSequence& sequence) const {
  const std::lock_guard lock(mutex_);
  // The next sequence gets in even when the window is full, as only its completion frees the held
  // ones.
  return held_.size() < window_ || sequence == next_;
}

bool OrderedOutput::finished() const {
  const std::lock_guard lock(mutex_);
  return finished_;
}

bool OrderedOutput::writing() const {
  const std::lock_guard lock(mutex_);
  return writing_;
}

size_t OrderedOutput::peak_held() const {
  const std::lock_guard lock(mutex_);
  return peak_held_;
}

void OrderedOutput::release() {
  for (auto at = held_.find(next_); !finished_ && at != held_.end(); at = held_.find(next_)) {
    // After the sink refuses once, outputs are dropped but the sequence still advances to its end.
    if (writing_ && !sink_(at->second.output)) writing_ = false;
    const uint32_t entries = at->second.entries;
    held_.erase(at);
    advance(entries);
  }
}

void OrderedOutput::advance(uint32_t entries) {
  // Into the directory just written, if it listed anything...
  if (entries > 0) {
    level_entries_.push_back(entries);
    next_.push_back(0);
    return;
  }
  // ...else on to the next entry of the nearest directory that has one left.
  while (!next_.empty()) {
    // With two entries at the top, {0} without entries leads to {1}, and {1} then empties next_
    // and finishes.
    if (++next_.back() < level_entries_.back()) return;
    next_.pop_back();
    level_entries_.pop_back();
  }
  finished_ = true;
}
