// Output of a walk done by several workers, released in the serial order.
// Each object's output is handed in with its WalkSequence and, for a
// directory, the number of entries its listing gave; the output is written
// as soon as everything before it in the serial pre-order has been, so the
// whole reads exactly as one worker would have written it.
//
// Memory: at most `window` finished objects wait for the ones before them,
// plus one per worker that was already running when the window filled
// (admits() holds the others back), each the output of one object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "common/message_capture.h"
#include "walk/walk_sequence.h"

class OrderedOutput {
 public:
  // Writes one object's output; false stops all further writing (a failed
  // standard output).
  using Sink = std::function<bool(const CapturedOutput&)>;

  // window >= 1. The top of the walk has the empty sequence.
  OrderedOutput(size_t window, Sink sink);

  // The object at sequence is done: its output, and how many entries it
  // listed (0 for anything but a readable directory). Everything now next in
  // order is written, on the calling thread, under this object's lock.
  void complete(const WalkSequence& sequence, CapturedOutput output, uint32_t entries);

  // Whether an object may start now: while the window has room, or when it
  // is the very object the writing waits for (so the walk cannot stall).
  bool admits(const WalkSequence& sequence) const;

  // True once the whole tree has been written.
  bool finished() const;
  // False once the sink has refused to write.
  bool writing() const;
  // The most finished objects held back at once (for tests and figures).
  size_t peak_held() const;

 private:
  struct Done {
    CapturedOutput output;
    uint32_t entries;
  };
  // Under mutex_: writes out every held object that is next in order.
  void release();
  // Under mutex_: moves next_ past the object just written, which listed
  // entries entries.
  void advance(uint32_t entries);

  const size_t window_;
  const Sink sink_;
  mutable std::mutex mutex_;
  std::map<WalkSequence, Done> held_;
  // The object the writing waits for; the entry counts of the directories
  // on the way down to it, one per level below the top.
  WalkSequence next_;
  std::vector<uint32_t> level_entries_;
  bool finished_ = false;
  bool writing_ = true;
  size_t peak_held_ = 0;
};
