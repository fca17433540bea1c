/*
 * Feeds spec texts through a temporary stream to the reader and checks the text kept and the exact
 * message on standard error. Successful readings form a table, run as one named test per row;
 * refusals for a NUL byte, for too many bytes read and for too many characters kept have tests of
 * their own. Many inputs sit right at a boundary of the reader: 410 bytes a piece, 65536
 * characters kept, 16777216 bytes read.
 */
#include "cli/spec_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

// ok tells a refused input (null result) from an accepted empty one; both leave text empty.
struct SpecResult {
  bool ok;
  std::string text;
  std::string err;
};

SpecResult read_spec(const std::string& input, const char* name = nullptr) {
  // fmemopen cannot open an empty buffer on every libc; tmpfile can.
  FILE* stream = std::tmpfile();
  // Written by length, so that NUL bytes inside the input reach the reader.
  std::fwrite(input.data(), 1, input.size(), stream);
  std::rewind(stream);
  // The capture covers the call alone, so err holds what the reader printed and nothing else.
  testing::internal::CaptureStderr();
  std::unique_ptr<char[]> text = spec_from_file(stream, name);
  std::string err = testing::internal::GetCapturedStderr();
  std::fclose(stream);
  return {text != nullptr, text ? std::string(text.get()) : std::string(), err};
}

// name becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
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
  // An accepted text must come without any message.
  EXPECT_EQ(r.err, "");
}

// The rows with 409 and 410 characters turn on the piece length. 410 x's fill a piece, so the
// newline or '#' after them opens the next one; 409 x's and a '#' fill it too, and the comment's
// newline then comes alone and must still be dropped. The last two rows reach 65536 kept
// characters exactly, the second with 2001 comment bytes on top that must not count.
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
        SpecCase{"limit_itself_is_accepted", repeat('a', 65536), repeat('a', 65536)},
        SpecCase{"comments_do_not_count", repeat('a', 65536) + "#" + repeat('c', 2000),
                 repeat('a', 65536)}),
    [](const testing::TestParamInfo<SpecCase>& param_info) { return std::string(param_info.param.name); });

// A NUL byte would cut its line and silently drop the entries after it: the
// whole file is refused, naming the file and the line, wherever the byte is.
TEST(SpecFromFileNul, IsRefusedWithTheFileAndTheLine) {
  // The messages start with the running program's name, which here is the test binary's, so it is
  // taken at run time.
  const std::string prefix = std::string(program_invocation_short_name) + ": spec file";
  const std::string reason = ": NUL byte, a spec file holds text only\n";
  // Inputs with a NUL inside are built with an explicit length, since a string made from a plain
  // literal would end at that NUL. The line expected is one more than the newlines read before the
  // byte, those of comment lines included.
  const struct {
    const char* what;
    std::string input;
    const char* name;
    std::string err;
  } cases[] = {
      {"inside an entry", std::string("owner@:rwx::allow,\0user:alice:rwx::allow\n", 41), "spec",
       prefix + " spec: line 1" + reason},
      {"opening the stream", std::string(1, '\0'), "spec", prefix + " spec: line 1" + reason},
      {"after comment lines", std::string("a\n#c\n\0\n", 8), "spec", prefix + " spec: line 3" + reason},
      {"inside a comment", std::string("a\nb #x\0y\n", 10), "spec", prefix + " spec: line 2" + reason},
      {"past a line's first piece", repeat('x', 500) + std::string(1, '\0'), "spec", prefix + " spec: line 1" + reason},
      {"behind the last newline", std::string("a\n\0", 3), "spec", prefix + " spec: line 2" + reason},
      {"name escaped", std::string(1, '\0'), "sp\nec", prefix + " sp\\nec: line 1" + reason},
      {"a stream without a name", std::string(1, '\0'), nullptr, prefix + ": line 1" + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SpecResult r = read_spec(c.input, c.name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, c.err);
  }
}

// Comments keep nothing, so only a cap on the bytes read ends a source of
// endless comments.
TEST(SpecFromFileLimit, ReadingMoreThanSixteenMebibytesIsRefused) {
  std::string comments;
  while (comments.size() < SPEC_MAX_BYTES) comments += "# c\n";
  comments.resize(SPEC_MAX_BYTES - 3);  // ends in a "#": the newline below ends it
  // The a, 16777213 comment bytes, the newline and the b make 16777216 bytes, exactly the cap. The
  // comment's newline is dropped with it, which joins the two letters.
  const SpecResult at_the_cap = read_spec("a" + comments + "\nb");
  ASSERT_TRUE(at_the_cap.ok) << at_the_cap.err;
  EXPECT_EQ(at_the_cap.text, "ab");

  // One byte more crosses the cap, although only three characters would have been kept.
  const SpecResult over = read_spec("a" + comments + "\nbc");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.err, "ERROR: maximum ACL buffer size exceeded (16777217 > 16777216).\n");
}

TEST(SpecFromFileLimit, OneCharacterTooManyIsRefusedWithTheTotal) {
  // 159 full pieces give 65190 characters and the last one brings 347, so the total reported is
  // just one over the limit.
  const SpecResult r = read_spec(repeat('a', 65537));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n");
}

TEST(SpecFromFileLimit, TotalIsReportedForThePieceThatCrossesTheLimit) {
  // 160 lines of 409 characters and a newline: the last piece lifts the
  // total from 65190 to 65600.
  std::string input;
  for (int i = 0; i < 160; ++i) input += repeat('a', 409) + "\n";
  // A piece is added whole before the check, so the message shows 65600 and not the first excess
  // count, 65537.
  const SpecResult r = read_spec(input);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "ERROR: maximum ACL buffer size exceeded (65600 > 65536).\n");
}

TEST(SpecFromFileStream, NoStreamGivesNothingAndNoMessage) {
  testing::internal::CaptureStderr();
  // A missing stream is answered before anything is read or allocated.
  EXPECT_EQ(spec_from_file(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SpecFromFileStream, LeavesTheStreamOpenAtItsEnd) {
  FILE* stream = std::tmpfile();
  std::fputs("a\n", stream);
  std::rewind(stream);
  ASSERT_NE(spec_from_file(stream), nullptr);
  // Reading on is valid only because the reader left the stream open; the end-of-file result shows
  // that it had consumed everything.
  EXPECT_EQ(std::fgetc(stream), EOF);
  EXPECT_TRUE(std::feof(stream));
  std::fclose(stream);
}

}  // namespace
