#include "dump/header_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/escape.h"

namespace {

TEST(HeaderText, EscapesComeBackAsTheirBytes) {
  const struct {
    const char* escaped;
    std::string bytes;
  } cases[] = {
      {"plain/name", "plain/name"},
      {"a\\\\b", "a\\b"},
      {"\\n\\r\\t", "\n\r\t"},
      {"\\001\\177\\377", "\x01\x7f\xff"},
      {"\\xfe\\xC2\\x9b", "\xfe\xc2\x9b"},
      // A backslash that starts no escape stands as it is.
      {"DOM\\alice", "DOM\\alice"},
      {"\\000\\x00\\8\\xg\\", "\\000\\x00\\8\\xg\\"},
      {"\\400", "\\400"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescaped_header_text(c.escaped), c.bytes) << c.escaped;
  // Whatever the header escapes write reads back, for every byte.
  for (int byte = 1; byte <= 255; ++byte) {
    const std::string name = "a" + std::string(1, static_cast<char>(byte)) + "\\z";
    EXPECT_EQ(unescaped_header_text(escape_control_characters(name)), name) << byte;
  }
}

}  // namespace
