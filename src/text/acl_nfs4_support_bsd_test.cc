#include "text/acl_nfs4_support_bsd.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"

namespace {

constexpr uint32_t kAllFlags = 0xbf;  // every ACE flag but ACE4_IDENTIFIER_GROUP

const char* const kAllMaskNames =
    "read_data/write_data/execute/append_data/delete_child/delete/read_attributes/"
    "write_attributes/read_xattr/write_xattr/read_acl/write_acl/write_owner/synchronize";
const char* const kAllFlagNames =
    "file_inherit/dir_inherit/inherit_only/no_propagate/successfull_access/failed_access/inherited";

std::string warning(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

std::string mask_text(uint32_t mask, int verbose) {
  char buffer[513];
  EXPECT_EQ(access_mask_to_text(buffer, sizeof buffer, mask, verbose), 0);
  return buffer;
}

std::string flags_text(uint32_t flags, int verbose) {
  char buffer[513];
  EXPECT_EQ(ace_flags_to_text(buffer, sizeof buffer, flags, verbose), 0);
  return buffer;
}

struct FormatCase {
  const char* what;
  bool is_mask;
  uint32_t bits;
  const char* compact;
  const char* verbose;
};

// Positions and names follow the row order, not the bit order (execute is
// third, inherit_only comes before no_propagate); the named sets never print,
// and bits without a row vanish.
const FormatCase kFormatCases[] = {
    {"all fourteen permissions", true, ACE4_FULL_SET, "rwxpDdaARWcCos", kAllMaskNames},
    {"every bit of the word", true, 0xffffffff, "rwxpDdaARWcCos", kAllMaskNames},
    {"empty mask", true, 0, "--------------", ""},
    {"read and execute", true, ACE4_READ_DATA | ACE4_EXECUTE, "r-x-----------", "read_data/execute"},
    {"execute before append", true, ACE4_APPEND_DATA | ACE4_EXECUTE, "--xp----------", "execute/append_data"},
    {"delete_child before delete", true, ACE4_DELETE | ACE4_DELETE_CHILD, "----Dd--------", "delete_child/delete"},
    {"read_set spelled out", true, 0x20089, "r-----a-R-c---", "read_data/read_attributes/read_xattr/read_acl"},
    {"bits without a row", true, 0x200 | 0x8000 | ACE4_SYNCHRONIZE, "-------------s", "synchronize"},
    {"only bits without a row", true, 0xffe00000, "--------------", ""},
    {"no flags", false, 0, "-------", ""},
    {"every flag", false, kAllFlags, "fdinSFI", kAllFlagNames},
    {"inherit_only before no_propagate", false, ACE4_NO_PROPAGATE_INHERIT_ACE | ACE4_INHERIT_ONLY_ACE, "--in---",
     "inherit_only/no_propagate"},
    {"no_propagate alone", false, ACE4_NO_PROPAGATE_INHERIT_ACE, "---n---", "no_propagate"},
    {"identifier group has no row", false, ACE4_IDENTIFIER_GROUP, "-------", ""},
    {"identifier group among others", false, ACE4_IDENTIFIER_GROUP | ACE4_FILE_INHERIT_ACE | ACE4_INHERITED_ACE,
     "f-----I", "file_inherit/inherited"},
};

TEST(VocabularyFormat, CompactAndVerboseForms) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.what);
    if (c.is_mask) {
      EXPECT_EQ(mask_text(c.bits, 0), c.compact);
      EXPECT_EQ(mask_text(c.bits, 1), c.verbose);
    } else {
      EXPECT_EQ(flags_text(c.bits, 0), c.compact);
      EXPECT_EQ(flags_text(c.bits, 1), c.verbose);
    }
  }
}

// The smallest buffers that hold each form: the compact form needs its
// positions and the terminator; the verbose form also needs room for the
// separator written after the last name, which is then replaced.
TEST(VocabularyFormat, SmallestBuffersSuffice) {
  char compact[15];
  EXPECT_EQ(access_mask_to_text(compact, sizeof compact, ACE4_FULL_SET, 0), 0);
  EXPECT_STREQ(compact, "rwxpDdaARWcCos");
  char flags[8];
  EXPECT_EQ(ace_flags_to_text(flags, sizeof flags, kAllFlags, 0), 0);
  EXPECT_STREQ(flags, "fdinSFI");

  char verbose[11];  // "read_data/" and its terminator
  EXPECT_EQ(access_mask_to_text(verbose, sizeof verbose, ACE4_READ_DATA, 1), 0);
  EXPECT_STREQ(verbose, "read_data");
  char empty[1];
  EXPECT_EQ(format_flags_verbose(empty, sizeof empty, 0, mask_vocabulary), 0);
  EXPECT_STREQ(empty, "");
}

// Undersized buffers are callers' sizing errors and stop the program in
// every build, before anything is written past the buffer.
TEST(VocabularyFormatDeathTest, UndersizedBufferStopsTheProgram) {
  char buffer[16];
  EXPECT_DEATH(access_mask_to_text(buffer, 14, ACE4_READ_DATA, 0), "i < size");
  EXPECT_DEATH(ace_flags_to_text(buffer, 7, 0, 0), "i < size");
  EXPECT_DEATH(access_mask_to_text(buffer, 10, ACE4_READ_DATA, 1), "off < size");
  EXPECT_DEATH(access_mask_to_text(buffer, sizeof buffer, ACE4_READ_DATA | ACE4_WRITE_DATA, 1), "off < size");
}

struct ParseCase {
  const char* text;
  bool is_mask;
  int result;
  uint32_t bits;      // checked on success only
  const char* flag;   // the name or letter a failure reports; NULL: no message
};

const ParseCase kParseCases[] = {
    // Letters, with "-" skipped and repeats added again.
    {"rwx", true, 0, 0x23, nullptr},
    {"r-w-x", true, 0, 0x23, nullptr},
    {"rwxrwx", true, 0, 0x23, nullptr},
    {"rwxpDdaARWcCos", true, 0, ACE4_FULL_SET, nullptr},
    {"--------------", true, 0, 0, nullptr},
    {"", true, 0, 0, nullptr},
    {"", false, 0, 0, nullptr},
    {"fdS", false, 0, 0x13, nullptr},
    {"fdinSFI", false, 0, kAllFlags, nullptr},
    {"d", true, 0, ACE4_DELETE, nullptr},
    {"d", false, 0, ACE4_DIRECTORY_INHERIT_ACE, nullptr},
    // Names, the named sets included, split at "/" and ":".
    {"read_set/write_set", true, 0, 0x2019f, nullptr},
    {"read_data:write_data", true, 0, 0x3, nullptr},
    {"full_set", true, 0, 0x1f01ff, nullptr},
    {"modify_set", true, 0, 0x1301ff, nullptr},
    {"write_acl/full_set", true, 0, 0x1f01ff, nullptr},
    {"read_data/read_data", true, 0, ACE4_READ_DATA, nullptr},
    {"file_inherit/inherited", false, 0, 0x81, nullptr},
    {"file_inherit:dir_inherit", false, 0, 0x3, nullptr},
    {"successfull_access/failed_access", false, 0, 0x30, nullptr},
    // A known first name makes it a names field; a later unknown name fails.
    {"read_data/x", true, -1, 0, "x"},
    {"read_data/", true, -1, 0, ""},
    {"read_data//write_data", true, -1, 0, ""},
    {"read_data:full", true, -1, 0, "full"},
    {"file_inherit/read_data", false, -1, 0, "read_data"},
    // An unknown first name sends the whole field to the letters.
    {"x/read_data", true, -1, 0, "/"},
    {"READ_DATA", true, -1, 0, "E"},
    {"Read_data", true, -1, 0, "e"},
    {"successful_access", false, -1, 0, "s"},
    {"inherit", false, -1, 0, "h"},  // "i" and "n" are letters too
    {"g", false, -1, 0, "g"},
    {"D", false, -1, 0, "D"},
    {"/", true, -1, 0, "/"},
    {":", false, -1, 0, ":"},
};

TEST(VocabularyParse, FieldsAsNamesOrLetters) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(std::string(c.is_mask ? "access \"" : "flags \"") + c.text + "\"");
    uint32_t bits = 0xdeadbeef;
    testing::internal::CaptureStderr();
    const int result = c.is_mask ? access_mask_from_text(c.text, &bits) : ace_flags_from_text(c.text, &bits);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(bits, c.bits);
      EXPECT_EQ(err, "");
    } else {
      const std::string label = c.is_mask ? "access permissions" : "flags";
      EXPECT_EQ(err, warning("malformed ACL: \"" + label + "\" field contains invalid flag \"" + c.flag + "\""));
    }
  }
}

// The names reader fails silently only on an unknown first name, which is
// what lets the caller retry the field as letters.
TEST(VocabularyParse, NamesReaderReportsUnknownFirstNameOnlyThroughFlag) {
  struct Case {
    const char* text;
    int result;
    int no_name;
    bool message;
  };
  const Case cases[] = {
      {"read_data/execute", 0, 0, false},
      {"rwx", -1, 1, false},
      {"", -1, 1, false},
      {"/read_data", -1, 1, false},
      {"read_data/rwx", -1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t bits = 0;
    int no_name = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_flags_names(c.text, &bits, mask_vocabulary, "access permissions", &no_name), c.result);
    EXPECT_EQ(!testing::internal::GetCapturedStderr().empty(), c.message);
    EXPECT_EQ(no_name, c.no_name);
  }
}

// Every set of known bits reads back from both of its printed forms.
TEST(VocabularyParse, PrintedFormsReadBack) {
  for (uint32_t flags = 0; flags <= 0xff; ++flags) {
    if ((flags & ACE4_IDENTIFIER_GROUP) != 0) continue;
    for (int verbose = 0; verbose <= 1; ++verbose) {
      uint32_t read = 0;
      ASSERT_EQ(ace_flags_from_text(flags_text(flags, verbose).c_str(), &read), 0) << flags;
      EXPECT_EQ(read, flags);
    }
  }
  std::vector<uint32_t> single_bits;
  for (const vocab_row* row = mask_vocabulary; row->letter != '\0'; ++row) single_bits.push_back(row->value);
  ASSERT_EQ(single_bits.size(), 14u);
  for (uint32_t combination = 0; combination < (1u << 14); ++combination) {
    uint32_t mask = 0;
    for (size_t i = 0; i < single_bits.size(); ++i) {
      if ((combination & (1u << i)) != 0) mask |= single_bits[i];
    }
    for (int verbose = 0; verbose <= 1; ++verbose) {
      uint32_t read = 0;
      ASSERT_EQ(access_mask_from_text(mask_text(mask, verbose).c_str(), &read), 0) << mask;
      ASSERT_EQ(read, mask);
    }
  }
}

}  // namespace
