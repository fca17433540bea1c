// The spec file reader over arbitrary bytes: the text it returns never holds
// a comment character and never exceeds the limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/spec_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FILE* stream = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
  if (!stream) return 0;
  auto text = spec_from_file(stream);
  std::fclose(stream);
  if (!text) return 0;
  const size_t length = std::strlen(text.get());
  if (length > static_cast<size_t>(SPEC_MAX_SIZE) || std::memchr(text.get(), '#', length)) std::abort();
  return 0;
}
