// For the tests of principal lookups: while a ScratchExhausted lives, the
// 64 KiB scratch area of a database lookup cannot be had (the nothrow array
// new of that size fails) and every other allocation works as usual. Link
// scratch_exhaustion.cc, which replaces that operator, into the test binary.
#pragma once

namespace testsupport {

// Also forgets the remembered answers of earlier lookups, so that the next
// lookups really need their scratch area.
class ScratchExhausted {
 public:
  ScratchExhausted();
  ~ScratchExhausted();
  ScratchExhausted(const ScratchExhausted&) = delete;
  ScratchExhausted& operator=(const ScratchExhausted&) = delete;
};

}  // namespace testsupport
