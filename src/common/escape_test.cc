/*
 * Holds the two directions against each other. A table of names fixes the exact escaped form and
 * is read both ways, a loop over the 256 byte values checks that nothing is lost, and a list of
 * malformed escapes checks what the reading direction refuses.
 */
#include "common/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Used in both directions: raw must give escaped, and escaped must give raw again.
struct EscapeCase {
  std::string raw;
  std::string escaped;
};

// Each row: the bytes of a name and the one line that shows them.
const EscapeCase kCases[] = {
    {"plain/dir", "plain/dir"},
    {"back\\slash", "back\\\\slash"},
    {"a\nb\rc\td", "a\\nb\\rc\\td"},
    {std::string("nul\0x", 5), "nul\\000x"},
    {"esc\x1b[2J", "esc\\033[2J"},
    {"del\x7f", "del\\177"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é € emoji
    {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                                                     // U+00A0 is no control
    {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},                                              // U+009B
    {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},                                         // C1's ends
    {"bad\xfe", "bad\\xfe"},
    {"lone\x80" "c", "lone\\x80c"},
    {"cut\xe2\x82", "cut\\xe2\\x82"},                                    // sequence ends early
    {"over\xc0\xaf", "over\\xc0\\xaf"},                                  // overlong "/"
    {"over\xe0\x80\xaf", "over\\xe0\\x80\\xaf"},                         // overlong, three bytes
    {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},                           // U+D800
    {"big\xf4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},                  // above U+10FFFF
    {"max\xf4\x8f\xbf\xbf", "max\xf4\x8f\xbf\xbf"},                      // U+10FFFF itself
    {"\xe2\x82\xac\xff\xe2\x82\xac", "\xe2\x82\xac\\xff\xe2\x82\xac"},  // bad byte between good ones
};

TEST(EscapeControlCharacters, WritesEachCaseAndReadsItBack) {
  for (const EscapeCase& c : kCases) {
    EXPECT_EQ(escape_control_characters(c.raw), c.escaped) << c.escaped;
    EXPECT_EQ(unescape_control_characters(c.escaped), c.raw) << c.escaped;
  }
}

TEST(EscapeControlCharacters, EveryByteValueReadsBack) {
  for (int b = 0; b < 256; ++b) {
    // The letters around the byte show that an escape takes no neighbour with it: 0xc3 followed by
    // y is no valid sequence, so it becomes "\xc3" and the y stands.
    const std::string raw = "x" + std::string(1, static_cast<char>(b)) + "y";
    const std::string escaped = escape_control_characters(raw);
    EXPECT_EQ(escaped.find_first_of("\n\r\t"), std::string::npos) << b;
    EXPECT_EQ(unescape_control_characters(escaped), raw) << b;
  }
}

TEST(EscapeControlCharacters, RefusesBackslashesThatStartNoEscape) {
  // In order: nothing after the backslash, an unknown letter, one hex digit, a non-hex digit, two
  // octal digits, 256 as a byte, and upper-case hex.
  for (const char* text : {"end\\", "\\q", "\\x4", "\\xg0", "\\12", "\\400", "\\xAB"})
    EXPECT_FALSE(unescape_control_characters(text).has_value()) << text;
}

}  // namespace
