#include "support/scratch_exhaustion.h"

#include <cstddef>
#include <new>

#include "acl/principal_cache.h"

namespace {

bool scratch_exhausted = false;

}  // namespace

// Fails only the scratch allocation, so that the rest of the test runs as usual.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (scratch_exhausted && size == WHO_BUFFER_SIZE) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace testsupport {

ScratchExhausted::ScratchExhausted() {
  principal_cache_clear();
  scratch_exhausted = true;
}

ScratchExhausted::~ScratchExhausted() { scratch_exhausted = false; }

}  // namespace testsupport
