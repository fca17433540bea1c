#include "dump/header_text.h"

#include <cstddef>
#include <optional>

namespace {

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The byte that count digits of base give at text's start, or none (not
// digits, a NUL, or more than a byte).
std::optional<char> number_at(std::string_view text, size_t count, int base) {
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
  }
  if (value == 0 || value > 0xff) return std::nullopt;
  return static_cast<char>(value);
}

// The byte an escape after a backslash gives and the length it takes, or a
// length of 0 when what follows is no escape.
std::pair<char, size_t> escape_at(std::string_view rest) {
  if (rest.empty()) return {0, 0};
  switch (rest[0]) {
    case '\\':
      return {'\\', 1};
    case 'n':
      return {'\n', 1};
    case 'r':
      return {'\r', 1};
    case 't':
      return {'\t', 1};
    case 'x':
      if (const std::optional<char> byte = number_at(rest.substr(1), 2, 16)) return {*byte, 3};
      return {0, 0};
    default:
      if (const std::optional<char> byte = number_at(rest, 3, 8)) return {*byte, 3};
      return {0, 0};
  }
}

}  // namespace

std::string unescaped_header_text(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      const auto [byte, length] = escape_at(text.substr(i + 1));
      if (length != 0) {
        bytes += byte;
        i += length;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}
