/*
 * Checks which texts parse_ace_index and parse_jobs accept as numbers: bare decimal digits, with
 * signs, blanks and hex prefixes refused. Each index text runs as its own named test, the worker
 * counts in one loop.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "cli/jobs_option.h"

namespace {

struct IndexCase {
  const char* text;
  int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in IndexCase's namespace; a null
// text must not be streamed.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << '"' << (c.text ? c.text : "(null)") << '"'; }

class ParseAceIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(ParseAceIndexTest, ReadsDecimalPositions) {
  EXPECT_EQ(parse_ace_index(GetParam().text, 10), GetParam().expected);
}

// 4294967294 wraps to -2, and 4294967295 wraps to the same -1 that marks a refusal. 4294967303
// would pass as 7 if it were cut to 32 bits before the range check.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseAceIndexTest,
    testing::Values(IndexCase{nullptr, -1}, IndexCase{"", -1}, IndexCase{"0", 0}, IndexCase{"3", 3},
                    IndexCase{"007", 7}, IndexCase{"-1", -1}, IndexCase{"+1", -1}, IndexCase{" 1", -1},
                    IndexCase{"1 ", -1}, IndexCase{"1a", -1}, IndexCase{"0x10", -1},
                    IndexCase{"2147483647", INT32_MAX}, IndexCase{"2147483648", INT32_MIN},
                    IndexCase{"4294967294", -2}, IndexCase{"4294967295", -1}, IndexCase{"4294967296", -1},
                    IndexCase{"4294967303", -1}, IndexCase{"18446744073709551615", -1},
                    IndexCase{"99999999999999999999999", -1}),
    [](const testing::TestParamInfo<IndexCase>& param_info) {
      // Texts such as " 1" and "1 " would clash once cleaned, so the index leads.
      std::string name = "case" + std::to_string(param_info.index) + "_";
      // Test names allow only letters, digits and underscores; a null text adds nothing, giving
      // "case0_".
      for (const char* c = param_info.param.text; c && *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

// Refusal is 0 here, not -1; "0016" read as octal would give 14.
TEST(ParseJobsTest, TakesOneToTheMostWorkersInDecimalOnly) {
  const struct {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"1", 1}, {"16", 16}, {"0016", 16}, {"256", MAX_JOBS}, {"257", 0}, {"0", 0}, {"", 0}, {nullptr, 0},
      {"-1", 0}, {"+4", 0}, {" 4", 0}, {"4 ", 0}, {"4x", 0}, {"0x10", 0}, {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_jobs(c.text), c.expected) << (c.text ? c.text : "(null)");
}

}  // namespace
