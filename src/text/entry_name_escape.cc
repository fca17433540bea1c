#include "text/entry_name_escape.h"

#include <cstdio>

namespace {

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The byte that an escape at text's start stands for, or -1 when text does
// not start with a backslash and three octal digits of a byte's value.
int escaped_byte(std::string_view text) {
  if (text.size() < 4 || text[0] != '\\') return -1;
  int value = 0;
  for (size_t i = 1; i < 4; ++i) {
    if (!is_octal_digit(text[i])) return -1;
    value = value * 8 + (text[i] - '0');
  }
  return value <= 0377 ? value : -1;
}

bool needs_escape(std::string_view rest) {
  const auto byte = static_cast<unsigned char>(rest[0]);
  switch (byte) {
    case ':':
    case ',':
    case '#':
      return true;
    case '\\':
      return escaped_byte(rest) >= 0;
    default:
      return byte <= 0x20 || byte == 0x7f;
  }
}

}  // namespace

std::string escape_entry_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (!needs_escape(name.substr(i))) {
      out += name[i];
      continue;
    }
    char octal[5];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(name[i]));
    out += octal;
  }
  return out;
}

std::string unescape_entry_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int byte = escaped_byte(text.substr(i));
    if (byte < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(byte);
    i += 3;
  }
  return out;
}
