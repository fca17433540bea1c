// Principal names in entry text. A name may hold what the text uses to
// separate entries and fields (blanks, tabs, newlines, ",", ":") or what ends
// a spec file's line ("#"); such bytes, the other control characters and DEL
// are written as a backslash and three octal digits ("domain\040users"). A
// backslash is written as "\134" only where the bytes after it would read as
// such an escape, so "DOM\alice" stands as it is.
#pragma once

#include <string>
#include <string_view>

// The name as entry text writes it.
std::string escape_entry_name(std::string_view name);

// The name that the text stands for: each backslash followed by three octal
// digits (at most "\377") is that byte; any other backslash is itself.
std::string unescape_entry_name(std::string_view text);
