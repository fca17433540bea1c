/*
 * Checks that an object's name survives the trip through a JSON document. Names go into an object
 * with add_path_members, are dumped to text, parsed again and taken back with path_from_document,
 * so the writer and the reader are tested against each other. Hand-written documents then cover
 * what the reader refuses and the exact reason it gives.
 */
#include "json/json_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_owners.h"

namespace {

// The document with the name's members, written and parsed again as a
// reader of the dump would.
JsonPtr written_and_read(const std::string& name) {
  JsonPtr document(json_object());
  EXPECT_TRUE(add_path_members(document.get(), name));
  const CStringPtr text(json_dumps(document.get(), 0));
  EXPECT_NE(text, nullptr);
  json_error_t error;
  // With flags 0 the parser refuses text that is not valid UTF-8, so a raw invalid byte left in
  // "path" would show up here as a null document.
  JsonPtr read(json_loads(text.get(), 0, &error));
  EXPECT_NE(read, nullptr) << error.text << ": " << text.get();
  return read;
}

TEST(JsonPath, NamesOfAnyBytesComeBackAndOnlyInvalidOnesGetHex) {
  const struct {
    const char* what;
    std::string name;
    std::string shown;  // "path" as written
  } cases[] = {
      {"ASCII with a quote and a newline", "d/a \"b\"\n", "d/a \"b\"\n"},
      {"UTF-8 of every length", "\x7f/\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", "\x7f/\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80"},
      {"a byte that is never UTF-8", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"a lone continuation byte", "\x80", "\xef\xbf\xbd"},
      {"an overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a sequence cut short", "x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonPtr document = written_and_read(c.name);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(json_string_value(json_object_get(document.get(), "path")), c.shown);
    // A shown form that differs from the name means bytes were replaced, so "path" alone could not
    // give the name back. The quote and newline of the first case need only JSON escaping, hence
    // no "path_hex".
    EXPECT_EQ(json_object_get(document.get(), "path_hex") != nullptr, c.name != c.shown);
    std::string problem;
    EXPECT_EQ(path_from_document(document.get(), &problem), c.name) << problem;
  }
  // Starts at 1 because a name with a NUL byte is refused. Bytes 1 to 127 are valid UTF-8 alone;
  // 128 to 255 are not, so 0x80 comes back from the digits "80".
  for (int byte = 1; byte <= 255; ++byte) {
    const std::string name(1, static_cast<char>(byte));
    const JsonPtr document = written_and_read(name);
    ASSERT_NE(document, nullptr) << byte;
    std::string problem;
    EXPECT_EQ(path_from_document(document.get(), &problem), name) << byte << ": " << problem;
  }
}

TEST(JsonPath, MembersThatNameNoObjectAreRefusedWithTheReason) {
  const struct {
    const char* document;
    const char* problem;
  } cases[] = {
      {R"({"acl": []})", "no \"path\" member"},
      {R"({"path": 1})", "\"path\" is not a string"},
      {R"({"path": "x", "path_hex": 78})", "\"path_hex\" is not a string"},
      {R"({"path": "x", "path_hex": "7"})", "\"path_hex\" is not the hexadecimal digits of a name"},
      {R"({"path": "x", "path_hex": "7g"})", "\"path_hex\" is not the hexadecimal digits of a name"},
      {R"({"path": "x", "path_hex": "7800"})", "\"path_hex\" is not the hexadecimal digits of a name"},
  };
  for (const auto& c : cases) {
    json_error_t error;
    const JsonPtr document(json_loads(c.document, 0, &error));
    ASSERT_NE(document, nullptr) << c.document;
    std::string problem;
    // A bad "path_hex" is refused even beside a usable "path": the reader does not fall back.
    // "7800" has an even number of digits but its second byte is NUL.
    EXPECT_EQ(path_from_document(document.get(), &problem), std::nullopt) << c.document;
    EXPECT_EQ(problem, c.problem) << c.document;
  }
  json_error_t error;
  // Upper-case digits are read too, and "path" is ignored beside them: FF, 2F and 41 are the byte
  // 0xff, a slash and "A".
  const JsonPtr upper(json_loads(R"({"path": "?", "path_hex": "FF2F41"})", 0, &error));
  std::string problem;
  EXPECT_EQ(path_from_document(upper.get(), &problem), "\xff/A");
}

}  // namespace
