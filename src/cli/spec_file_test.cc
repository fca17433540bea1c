#include "cli/spec_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct SpecResult {
  bool ok;
  std::string text;
  std::string err;
};

SpecResult read_spec(const std::string& input) {
  // fmemopen cannot open an empty buffer on every libc; tmpfile can.
  FILE* stream = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), stream);
  std::rewind(stream);
  testing::internal::CaptureStderr();
  std::unique_ptr<char[]> text = spec_from_file(stream);
  std::string err = testing::internal::GetCapturedStderr();
  std::fclose(stream);
  return {text != nullptr, text ? std::string(text.get()) : std::string(), err};
}

struct SpecCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Names the case, not its bytes, in test output.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(char c, size_t n) { return std::string(n, c); }

class SpecFromFileTest : public testing::TestWithParam<SpecCase> {};

TEST_P(SpecFromFileTest, ReadsTheTextThatTheParserGets) {
  const SpecResult r = read_spec(GetParam().input);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, GetParam().expected);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SpecFromFileTest,
    testing::Values(
        SpecCase{"empty_stream", "", ""},
        SpecCase{"lines_keep_their_newlines", "A::rx::allow\nB::r::deny\n", "A::rx::allow\nB::r::deny\n"},
        SpecCase{"comment_after_blank_keeps_the_blank", "a #note\nb\n", "a b\n"},
        SpecCase{"comment_takes_the_newline_and_joins_words", "a#note\nb\n", "ab\n"},
        SpecCase{"comment_line_contributes_nothing", "#header\nx\n", "x\n"},
        SpecCase{"line_of_410_arrives_as_two_pieces", repeat('x', 410) + "\ny", repeat('x', 410) + "\ny"},
        SpecCase{"hash_opening_the_second_piece", repeat('x', 410) + "#c\ny", repeat('x', 410) + "y"},
        SpecCase{"comment_whose_newline_is_a_piece_of_its_own", repeat('x', 409) + "#\ny",
                 repeat('x', 409) + "y"},
        SpecCase{"long_comment_runs_to_its_line_end", std::string("#") + repeat('c', 1000) + "\nz\n", "z\n"},
        SpecCase{"long_comment_after_an_entry", std::string("a #") + repeat('c', 900) + "#" + repeat('d', 300) + "\nb\n",
                 "a b\n"},
        SpecCase{"long_comment_at_end_of_stream", std::string("a #") + repeat('c', 500), "a "},
        SpecCase{"nul_ends_its_piece", std::string("ab\0cd\nef\n", 9), "abef\n"},
        SpecCase{"nul_hides_a_later_hash_and_the_newline", std::string("ab\0#cd\nef\n", 10), "abef\n"},
        SpecCase{"limit_itself_is_accepted", repeat('a', 65536), repeat('a', 65536)},
        SpecCase{"comments_do_not_count", repeat('a', 65536) + "#" + repeat('c', 2000),
                 repeat('a', 65536)}),
    [](const testing::TestParamInfo<SpecCase>& param_info) { return std::string(param_info.param.name); });

TEST(SpecFromFileLimit, OneCharacterTooManyIsRefusedWithTheTotal) {
  const SpecResult r = read_spec(repeat('a', 65537));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n");
}

TEST(SpecFromFileLimit, TotalIsReportedForThePieceThatCrossesTheLimit) {
  // 160 lines of 409 characters and a newline: the last piece lifts the
  // total from 65190 to 65600.
  std::string input;
  for (int i = 0; i < 160; ++i) input += repeat('a', 409) + "\n";
  const SpecResult r = read_spec(input);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "ERROR: maximum ACL buffer size exceeded (65600 > 65536).\n");
}

TEST(SpecFromFileStream, NoStreamGivesNothingAndNoMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(spec_from_file(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SpecFromFileStream, LeavesTheStreamOpenAtItsEnd) {
  FILE* stream = std::tmpfile();
  std::fputs("a\n", stream);
  std::rewind(stream);
  ASSERT_NE(spec_from_file(stream), nullptr);
  EXPECT_EQ(std::fgetc(stream), EOF);
  EXPECT_TRUE(std::feof(stream));
  std::fclose(stream);
}

}  // namespace
