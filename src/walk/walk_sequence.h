// The place an object has in the serial walk: the position of each entry on
// the way down from the top, in the order the directories list them (the top
// itself is the empty sequence). Sequences compare in the serial pre-order:
// a directory before everything inside it, then its entries in listing order.
#pragma once

#include <cstdint>
#include <vector>

using WalkSequence = std::vector<uint32_t>;

// The sequence of the index-th entry listed by the directory at parent.
inline WalkSequence child_sequence(const WalkSequence& parent, uint32_t index) {
  WalkSequence child;
  child.reserve(parent.size() + 1);
  child = parent;
  child.push_back(index);
  return child;
}
