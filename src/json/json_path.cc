/*
 * Carries names that may not be UTF-8 through JSON, whose strings must be. A valid name is written
 * to path as it is; any other goes to path with U+FFFD for its bad bytes, and to path_hex as the
 * digits of its exact bytes. Reading prefers path_hex when it is there, since path has then lost
 * bytes.
 */
#include "json/json_path.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "json/json_owners.h"

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD
constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of text, or 0.
size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads the first byte unchecked, so text must not be empty; the callers loop only while it is
  // not.
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t value;
  uint32_t least;
  // The leads c0 and c1 could only start overlong forms, and those above f4 only values past
  // U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3f);
  }
  // Refuses overlong forms and surrogates: e0 80 80 decodes to 0, below the least value 0x800, and
  // ed a0 80 to 0xd800.
  if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  return length;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool add_string(json_t* document, const char* name, std::string_view text) {
  // json_stringn also gives null for text that is not UTF-8, so callers pass checked or lossy text
  // to keep ENOMEM true.
  if (json_object_set_new(document, name, json_stringn(text.data(), text.size())) == 0) return true;
  errno = ENOMEM;
  return false;
}

std::optional<std::string> string_member(const json_t* document, const char* name, std::string* problem) {
  const json_t* member = json_object_get(document, name);
  if (member == nullptr) {
    *problem = std::string("no \"") + name + "\" member";
    return std::nullopt;
  }
  if (!json_is_string(member)) {
    *problem = std::string("\"") + name + "\" is not a string";
    return std::nullopt;
  }
  return std::string(json_string_value(member), json_string_length(member));
}

}  // namespace

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string hex_of(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    hex += kHexDigits[static_cast<uint8_t>(c) >> 4];
    hex += kHexDigits[static_cast<uint8_t>(c) & 0xf];
  }
  return hex;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    // A 00 pair is refused because a path cannot hold a null byte: 6100 gives no result, 61ff
    // gives two bytes.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::string lossy_utf8(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const size_t length = utf8_sequence_length(text);
    if (length == 0) {
      result += kReplacement;
      // Skips one byte only, so a valid sequence right after a bad byte is kept.
      text.remove_prefix(1);
    } else {
      result += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return result;
}

bool add_path_members(json_t* document, std::string_view path) {
  if (is_utf8(path)) return add_string(document, "path", path);
  return add_string(document, "path", lossy_utf8(path)) && add_string(document, "path_hex", hex_of(path));
}

std::optional<std::string> path_from_document(const json_t* document, std::string* problem) {
  std::optional<std::string> path = string_member(document, "path", problem);
  if (!path || json_object_get(document, "path_hex") == nullptr) return path;
  const std::optional<std::string> hex = string_member(document, "path_hex", problem);
  // A path_hex that is there but broken fails the read instead of falling back to the lossy path.
  if (!hex) return std::nullopt;
  std::optional<std::string> bytes = bytes_of_hex(*hex);
  if (!bytes) *problem = "\"path_hex\" is not the hexadecimal digits of a name";
  return bytes;
}
