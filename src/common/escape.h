// Text made safe for one line of output: the backslash, every control
// character (C0, DEL and the C1 range U+0080..U+009F) and every byte that is
// not part of valid UTF-8 are written as escapes, so that a file name can
// neither end the line and put text of its own after it nor send a terminal
// control sequence. Every message and header of ravlen and ravlen-get that
// shows a path or a spec file's name writes it through this routine, once;
// so must every message added later (walk failures, restore lines, access
// reports, progress lines). JSON output is the exception: Jansson's own
// escapes apply there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "\\" for a backslash; "\n", "\r", "\t"; "\ooo" (three octal digits) for any
// other C0 control character and DEL; "\xhh" (two lower-case hex digits) for
// each byte of a C1 control (U+009B is "\xc2\x9b") and for each byte that
// does not belong to a valid UTF-8 sequence (overlong forms, surrogates and
// code points above U+10FFFF are invalid). Every other byte stands as it is,
// so a name of printable UTF-8 prints byte for byte.
std::string escape_control_characters(std::string_view text);

// The bytes that escape_control_characters was given, from its output; none
// when the text holds a backslash that starts none of the escapes above.
std::optional<std::string> unescape_control_characters(std::string_view text);
