// The object's name in a JSON document, whatever bytes it holds (a
// principal kept as written is written the same way: "who" and "who_hex"). A name that
// is valid UTF-8 is the string member "path"; any other gets "path" in a
// readable form (every byte that is not part of a valid UTF-8 sequence as
// U+FFFD) and beside it "path_hex", the name's bytes as lower-case
// hexadecimal digits, two a byte, which is what a reader takes back.
#pragma once

#include <jansson.h>

#include <optional>
#include <string>
#include <string_view>

// Adds "path" (and "path_hex" when needed) to document; false with ENOMEM.
bool add_path_members(json_t* document, std::string_view path);

// The name that "path_hex", or without it the string "path", gives, or none
// with *problem saying why (a member missing or not a string; "path_hex"
// not an even number of hexadecimal digits, or naming a NUL byte).
std::optional<std::string> path_from_document(const json_t* document, std::string* problem);

// text with every byte that is not part of a valid UTF-8 sequence (an
// overlong form, a surrogate or a value above U+10FFFF included) replaced by
// U+FFFD; the same text when it is valid UTF-8.
std::string lossy_utf8(std::string_view text);

// Whether text is valid UTF-8 as lossy_utf8 judges it.
bool is_utf8(std::string_view text);

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hex_of(std::string_view bytes);

// The bytes that hex gives (digits of either case, two a byte), or none when
// it is not an even number of hexadecimal digits or names a NUL byte.
std::optional<std::string> bytes_of_hex(std::string_view hex);
