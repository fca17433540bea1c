// Text made safe for one comment line: the backslash and every control
// character are written as escapes, so a file name that holds a newline
// cannot end the line and put text of its own after it.
#pragma once

#include <string>
#include <string_view>

// "\\" for a backslash; "\n", "\r", "\t"; "\ooo" (three octal digits) for any
// other control character and DEL. Every other byte stands as it is.
std::string escape_control_characters(std::string_view text);
