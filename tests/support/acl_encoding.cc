// The test side's own encoder of the attribute bytes, written from the byte
// layout alone so that it cannot share a fault with the tool's codec.
#include <cstdio>

#include "nfs4_mount.h"

namespace testsupport {
namespace {
void append_word(std::vector<uint8_t>* out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(word >> shift));
}
}  // namespace

std::vector<uint8_t> encode_acl(uint32_t acl_flags, const std::vector<std::array<uint32_t, 5>>& entries) {
  std::vector<uint8_t> out;
  append_word(&out, acl_flags);
  append_word(&out, static_cast<uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    for (uint32_t word : entry) append_word(&out, word);
  }
  return out;
}

std::string hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xf];
  }
  return text;
}

}  // namespace testsupport
