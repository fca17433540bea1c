/*
 * Writes the bits that a field's letters cannot show as a hex suffix, and splits a field read from
 * text back into its named part and those bits.
 */
#include "text/unnamed_bits.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kPrefix = "+0x";

}  // namespace

std::string unnamed_bits_suffix(uint32_t bits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", bits);
  return std::string(kPrefix) + hex;
}

bool split_unnamed_bits(std::string_view field, uint32_t allowed, SplitField* out) {
  const size_t plus = field.find('+');
  out->named = field.substr(0, plus);
  out->unnamed.reset();
  if (plus == std::string_view::npos) return true;
  const std::string_view suffix = field.substr(plus);
  if (!suffix.starts_with(kPrefix)) return false;
  const std::string_view digits = suffix.substr(kPrefix.size());
  // Eight hex digits fill 32 bits, so +0x123456789 is refused by its length.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t bits = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
  // from_chars stops at the first character that is no hex digit, so the end is checked too: 1z
  // would otherwise pass as 1.
  if (error != std::errc() || end != digits.data() + digits.size() || (bits & ~allowed) != 0) return false;
  out->unnamed = bits;
  return true;
}
