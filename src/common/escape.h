// Text made safe for one line of output: the backslash and every control
// character are written as escapes, so that a file name can neither end the
// line and put text of its own after it nor send a terminal control
// sequence. Every message and header of ravlen and ravlen-get that shows a
// path or a spec file's name writes it through this routine, once; so must
// every message added later (walk failures, restore lines, access reports,
// progress lines). JSON output is the exception: Jansson's own escapes
// apply there.
#pragma once

#include <string>
#include <string_view>

// "\\" for a backslash; "\n", "\r", "\t"; "\ooo" (three octal digits) for any
// other control character and DEL. Every other byte stands as it is, so a
// name without these (UTF-8 included) prints byte for byte.
std::string escape_control_characters(std::string_view text);
