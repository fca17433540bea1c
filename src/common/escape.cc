/*
 * Turns bytes into one printable line and back. Escaping takes the text one UTF-8 sequence at a
 * time and either copies it whole or writes it as escapes; a byte that starts no valid sequence is
 * escaped alone. Unescaping chooses by the character after each backslash. Because a literal
 * backslash is always doubled on the way out, the second direction restores the exact bytes given
 * to the first.
 */
#include "common/escape.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence that starts text, or 0 when its
// first byte starts none (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF).
size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs a non-empty text; the callers' loop stops before it runs out.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Only the second byte's range depends on the lead: after 0xe0 or 0xf0 a lower one would be
  // overlong, after 0xed a higher one a surrogate, after 0xf4 a higher one above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;  // the range of the second byte
  // 0xc0 and 0xc1 are left out because they could only encode values below 0x80, which is
  // overlong.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // Must come before the checks below, which read up to byte length - 1.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

// U+0080..U+009F, written in UTF-8 as 0xc2 0x80..0x9f.
bool is_c1_control(std::string_view sequence) {
  // No lower bound is needed: in a validated sequence the second byte is at least 0x80.
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xc2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9f;
}

void append_c0_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", byte);
  out += octal;
}

void append_hex_escapes(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
    out += hex;
  }
}

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  // The base check also refuses 8 and 9 in octal. Upper-case hex digits stay at -1, as the escaper
  // never writes them.
  return value < base ? value : -1;
}

// The byte that the digits at text's start give, or -1 when there are not
// `count` digits of the base there.
int digits_value(std::string_view text, size_t count, int base) {
  if (text.size() < count) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) return -1;
    value = value * base + digit;
  }
  // Three octal digits can reach 511: "\400" would be 256, which is no byte.
  return value <= 0xff ? value : -1;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    const size_t length = utf8_sequence_length(text);
    if (length == 0) {
      // Just one byte is consumed, since the next may start a valid sequence: 0xff before a euro
      // sign leaves the sign intact.
      append_hex_escapes(out, text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, length);
    if (length == 1 && (byte < 0x20 || byte == 0x7f || byte == '\\'))
      append_c0_escape(out, byte);
    else if (is_c1_control(sequence))
      append_hex_escapes(out, sequence);
    else
      out += sequence;
    text.remove_prefix(length);
  }
  return out;
}

std::optional<std::string> unescape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text[0];
    text.remove_prefix(1);
    if (c != '\\') {
      out += c;
      continue;
    }
    if (text.empty()) return std::nullopt;
    const char kind = text[0];
    int value = -1;
    // Characters used after the backslash: one for a letter, three for x with two digits or for
    // three octal digits.
    size_t used = 1;
    switch (kind) {
      case '\\': value = '\\'; break;
      case 'n': value = '\n'; break;
      case 'r': value = '\r'; break;
      case 't': value = '\t'; break;
      case 'x':
        value = digits_value(text.substr(1), 2, 16);
        used = 3;
        break;
      default:
        // Octal escapes have no marker letter, so an unknown letter such as q also lands here and
        // fails as a digit.
        value = digits_value(text, 3, 8);
        used = 3;
        break;
    }
    if (value < 0) return std::nullopt;
    out += static_cast<char>(value);
    text.remove_prefix(used);
  }
  return out;
}
