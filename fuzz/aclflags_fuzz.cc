// The ACL-flag words over arbitrary text: accepted words format back to words
// that parse to the same flags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/aclflags_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  uint32_t flags = 0xdead;
  if (!aclflags_from_text(text.c_str(), &flags)) {
    if (flags != 0xdead) std::abort();  // a refused text leaves the flags alone
    return 0;
  }
  std::string words;
  if (!aclflags_to_text(flags, &words)) std::abort();
  if (flags == 0) return 0;
  // The formatter ends each word with ":"; the words without it read back.
  std::string plain;
  for (char c : words)
    if (c != ':') plain += c;
  uint32_t again = 0;
  if (!aclflags_from_text(plain.c_str(), &again) || again != flags) std::abort();
  return 0;
}
