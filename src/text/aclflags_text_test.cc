/*
 * Checks the conversion between the flag bits and their comma-separated words in both directions.
 * The parser tests walk tables of texts and compare the return value, the flags and what reached
 * standard error; a refused text must also set errno and leave the output alone. The last test
 * feeds the formatter's text to the parser, so both must agree on the trailing ":" and on "none".
 */
#include "text/aclflags_text.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kPrefix = std::string(program_invocation_short_name) + ": ";

TEST(AclflagsFromText, AcceptedLists) {
  struct Case {
    const char* text;
    uint32_t flags;
  };
  const Case cases[] = {
      {"auto-inherit", 0x1},
      {"protected", 0x2},
      {"defaulted", 0x4},
      {"auto-inherit,protected", 0x3},
      {"protected,protected", 0x2},
      {"defaulted,auto-inherit,protected", 0x7},
      {nullptr, 0},
      // What the listing's "# flags:" line and the formatter write.
      {"none", 0},
      {"protected:", 0x2},
      {"auto-inherit:,protected:", 0x3},
      {"auto-inherit:,protected:,defaulted:", 0x7},
      {"auto-inherit,protected:", 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // No accepted list gives 0xdead, so a success that failed to write the result would show, even
    // where 0 is expected.
    uint32_t flags = 0xdead;
    CaptureStderr();
    EXPECT_TRUE(aclflags_from_text(c.text, &flags));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(flags, c.flags);
  }
}

TEST(AclflagsFromText, RefusedLists) {
  struct Case {
    const char* text;
    const char* bad_word;  // the word the message names
  };
  // A comma always ends a word: "auto-inherit," leaves an empty second word, so the message has
  // nothing between the prefix and ": invalid aclflag".
  const Case cases[] = {
      {"none,protected", "none"},
      {"none:", "none:"},
      {"protected::", "protected::"},
      {":", ":"},
      {"", ""},
      {",", ""},
      {"auto-inherit,", ""},
      {"auto-inherit,,protected", ""},
      {"auto-inherit, protected", " protected"},
      {"protected ", "protected "},
      {"Protected", "Protected"},
      {"auto", "auto"},
      {"protected,bogus,defaulted", "bogus"},  // stops at the first bad word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    const std::string before = c.text;
    uint32_t flags = 0xdead;
    errno = 0;
    CaptureStderr();
    EXPECT_FALSE(aclflags_from_text(c.text, &flags));
    // Saved at once, since fetching the captured output does file work that may change errno.
    const int saved_errno = errno;
    EXPECT_EQ(GetCapturedStderr(), kPrefix + c.bad_word + ": invalid aclflag\n");
    EXPECT_EQ(saved_errno, EINVAL);
    EXPECT_EQ(flags, 0xdeadu);  // not written on failure
    EXPECT_EQ(before, c.text);
  }
}

TEST(AclflagsToText, Words) {
  struct Case {
    uint32_t flags;
    const char* text;
  };
  // Bits without a row are dropped: 0xfffffff9 has 0x2 and 0x4 clear, so just 0x1 yields a word.
  const Case cases[] = {
      {0x0, "none"},
      {0x1, "auto-inherit:"},
      {0x2, "protected:"},
      {0x4, "defaulted:"},
      {0x3, "auto-inherit:,protected:"},
      {0x6, "protected:,defaulted:"},
      {0x7, "auto-inherit:,protected:,defaulted:"},
      {0x8, "none"},
      {0xfffffff9, "auto-inherit:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::string text = "stale";
    EXPECT_TRUE(aclflags_to_text(c.flags, &text));
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace

namespace {

// What the listing writes in "# flags:" is what -p takes back.
TEST(AclflagsText, FormattedWordsReadBack) {
  // Running to 0xf takes in the unnamed bit 0x8: 0x9 prints as "auto-inherit:" and reads back as
  // 0x1.
  for (uint32_t flags = 0; flags <= 0xf; ++flags) {
    SCOPED_TRACE(flags);
    std::string text;
    ASSERT_TRUE(aclflags_to_text(flags, &text));
    uint32_t back = 0xdead;
    EXPECT_TRUE(aclflags_from_text(text.c_str(), &back));
    EXPECT_EQ(back, flags & 0x7);
  }
}

}  // namespace
