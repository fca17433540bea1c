// The text of a listing's header line ("# file: TEXT") back as the bytes it
// names: the inverse of the escapes that headers write (common/escape.h).
#pragma once

#include <string>
#include <string_view>

// "\\" a backslash; "\n", "\r", "\t"; "\ooo" (three octal digits, not 000)
// and "\xHH" (two hexadecimal digits, not 00) the byte they give. A backslash
// that starts none of these stands as it is.
std::string unescaped_header_text(std::string_view text);
