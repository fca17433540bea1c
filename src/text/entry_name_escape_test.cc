/*
 * Checks that escaping a name gives the expected text and that unescaping restores the name, first
 * on a table of chosen names and then on one pattern for byte values 1 to 255.
 */
#include "text/entry_name_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EntryNameEscape, WritesWhatTheTextCannotHoldAndReadsItBack) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"alice", "alice"},
      {"domain users", "domain\\040users"},
      {"tab\there", "tab\\011here"},
      {"new\nline\rcr", "new\\012line\\015cr"},
      {"a:b,c#d", "a\\072b\\054c\\043d"},
      {"DOM\\alice", "DOM\\alice"},          // a backslash that starts no escape
      {"lit\\040eral", "lit\\134040eral"},  // one that would
      {"end\\", "end\\"},
      {"\\12", "\\12"},
      {"big\\400", "big\\400"},  // beyond a byte: no escape
      {"esc\x1b" "del\x7f", "esc\\033del\\177"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape_entry_name(c.name), c.text);
    EXPECT_EQ(unescape_entry_name(c.text), c.name);
    EXPECT_EQ(c.text.find_first_of(" ,:#\t\n\r"), std::string::npos);
  }
}

// The digits after the byte make the backslash matter: for '1' the name is x\177, which must be
// written x\134177, while for '4' the value 0477 exceeds a byte and the backslash stays.
TEST(EntryNameEscape, EveryByteValueComesBack) {
  for (int b = 1; b < 256; ++b) {
    const std::string name = std::string("x\\") + static_cast<char>(b) + "77";
    EXPECT_EQ(unescape_entry_name(escape_entry_name(name)), name) << b;
  }
}

}  // namespace
