// Every stored entry comes back from its text: the printer's line, read by
// the entry parser, gives the very same fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "text/ace_from_text.h"
#include "text/nfs4_ace_to_text_bsd.h"

// Named principals resolve through tests/data (nss_wrapper).

namespace {

// The fields handed to nfs4_new_ace, with raw numbers for flags and mask so that bits without a
// letter can be given too.
struct Entry {
  const char* name;
  uint32_t whotype;
  int32_t who_id;
  uint32_t flags;
  uint32_t mask;
};

// The first six entries set the group flag against what each tag implies, then come mask and flag
// bits that need a suffix. The last six are group names with characters the text must escape,
// since a blank, comma or hash would otherwise be taken as part of the syntax.
const Entry kEntries[] = {
    {"owner@ with the group flag", NFS4_WHO_OWNER, -1, 0x40, 0x23},
    {"owner@ without", NFS4_WHO_OWNER, -1, 0, 0x23},
    {"group@ with the group flag", NFS4_WHO_GROUP, -1, 0x40, 0x1},
    {"group@ without", NFS4_WHO_GROUP, -1, 0x3, 0x1},
    {"everyone@ with the group flag", NFS4_WHO_EVERYONE, -1, 0xc0, 0x1},
    {"everyone@ without", NFS4_WHO_EVERYONE, -1, 0x80, 0x1},
    {"mask bit 0x200", NFS4_WHO_OWNER, -1, 0, 0x200 | 0x1},
    {"mask bit 0x80000000", NFS4_WHO_GROUP, -1, 0x40, 0x80000000},
    {"every mask bit", NFS4_WHO_EVERYONE, -1, 0, 0xffffffff},
    {"flag bits without letters", NFS4_WHO_OWNER, -1, 0x100 | 0x10, 0x1},
    {"user with a high flag", NFS4_WHO_NAMED, 1000, 0x80000000, 0x1},
    {"group with a high flag", NFS4_WHO_NAMED, 50, 0x40 | 0x200, 0x400},
    {"group with a blank", NFS4_WHO_NAMED, 3000, 0x40, 0x1},
    {"group with a comma", NFS4_WHO_NAMED, 3001, 0x40, 0x1},
    {"group with a hash", NFS4_WHO_NAMED, 3002, 0x40, 0x1},
    {"group with a backslash", NFS4_WHO_NAMED, 3003, 0x40, 0x1},
    {"group with a tab", NFS4_WHO_NAMED, 3004, 0x40, 0x1},
    {"group with a backslash before digits", NFS4_WHO_NAMED, 3005, 0x40, 0x1},
};

TEST(EntryTextRoundTrip, PrintedEntriesParseIntoTheSameFields) {
  // Each set includes FORMAT_ALL_FLAGS, because without it the flag 0x10 of one entry would not be
  // printed and could not come back.
  for (const int options : {FORMAT_ALL_FLAGS, FORMAT_ALL_FLAGS | FORMAT_VERBOSE, FORMAT_ALL_FLAGS | FORMAT_NUMERIC_IDS,
                            FORMAT_ALL_FLAGS | FORMAT_APPEND_ID}) {
    for (const Entry& e : kEntries) {
      SCOPED_TRACE(std::string(e.name) + ", options " + std::to_string(options));
      AcePtr ace(nfs4_new_ace(1, ACE4_ACCESS_DENIED_ACE_TYPE, e.flags, e.mask, e.whotype, e.who_id));
      ASSERT_NE(ace, nullptr);
      // The size depends on the options: verbose names and an appended id need more room than
      // letters.
      std::vector<char> line(format_entry_size(options));
      ASSERT_EQ(format_entry(line.data(), line.size(), ace.get(), options), 0);
      SCOPED_TRACE(line.data());
      // The parser takes one entry; the text splitter would drop the newline.
      std::string text(line.data());
      // Checked before the removal, which would otherwise take the last letter of the type from a
      // line without a newline.
      ASSERT_EQ(text.back(), '\n');
      text.pop_back();
      AcePtr back(acl_nfs4_ace_from_text(1, text.c_str()));
      ASSERT_NE(back, nullptr);
      // Fields are compared one by one, so that a failure names the field that changed.
      EXPECT_EQ(back->type, ace->type);
      EXPECT_EQ(back->whotype, ace->whotype);
      EXPECT_EQ(back->who_id, ace->who_id);
      EXPECT_EQ(back->flags, ace->flags);
      EXPECT_EQ(back->access_mask, ace->access_mask);
    }
  }
}

// Ordinary entries print as they always have; the suffix shows only what the
// letters and the tag cannot.
TEST(EntryTextRoundTrip, SuffixesOnlyWhereNeeded) {
  struct Case {
    uint32_t whotype;
    int32_t who_id;
    uint32_t flags;
    uint32_t mask;
    const char* line;
  };
  // group@ implies the group flag, so the line without it needs +0x0 to say that the flag is
  // absent, and owner@ needs +0x40 to say that it is present. Mask 0x201 splits into the letter r
  // for 0x1 and the suffix +0x200. In the last name the backslash itself is written as \134; left
  // bare before 101, it would read back as an escape for the letter A.
  const Case cases[] = {
      {NFS4_WHO_GROUP, -1, 0x40, 0x1, "            group@:r-------------:-------:deny\n"},
      {NFS4_WHO_GROUP, -1, 0, 0x1, "            group@:r-------------:-------+0x0:deny\n"},
      {NFS4_WHO_OWNER, -1, 0x40, 0x1, "            owner@:r-------------:-------+0x40:deny\n"},
      {NFS4_WHO_OWNER, -1, 0, 0x201, "            owner@:r-------------+0x200:-------:deny\n"},
      {NFS4_WHO_NAMED, 3000, 0x40, 0x1, "group:Domain\\040Users:r-------------:-------:deny\n"},
      {NFS4_WHO_NAMED, 3005, 0x40, 0x1, " group:oct\\134101x:r-------------:-------:deny\n"},
  };
  for (const Case& c : cases) {
    AcePtr ace(nfs4_new_ace(1, ACE4_ACCESS_DENIED_ACE_TYPE, c.flags, c.mask, c.whotype, c.who_id));
    ASSERT_NE(ace, nullptr);
    std::vector<char> line(format_entry_size(FORMAT_ALL_FLAGS));
    ASSERT_EQ(format_entry(line.data(), line.size(), ace.get(), FORMAT_ALL_FLAGS), 0);
    EXPECT_STREQ(line.data(), c.line);
  }
}

TEST(EntryTextRoundTrip, RefusesBadUnnamedBits) {
  // In order: a mask bit that has a letter, a suffix without 0x, a flag bit that has a letter, a
  // digit that is not hex, and nine digits. The last two contradict their tags: +0x0 would take
  // the group flag from a group, and +0x40 would give it to a user.
  for (const char* text : {"owner@:r+0x1:allow", "owner@:r+200:allow", "owner@:r:+0x1:allow", "owner@:r:f+0xz:allow",
                           "owner@:r+0x123456789:allow", "group:staff:r:+0x0:allow", "user:alice:r:+0x40:allow"}) {
    SCOPED_TRACE(text);
    // Captured and thrown away, so that the parser's messages do not fill the test's output; their
    // wording is not checked here.
    testing::internal::CaptureStderr();
    AcePtr ace(acl_nfs4_ace_from_text(1, text));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ace, nullptr);
  }
}

}  // namespace

// Principals kept as another system wrote them print as they stand, escaped
// as names are, and read back to the same name: no account has it. Every
// who the client's attributes hold prints, up to 1024 bytes each escaped.
TEST(EntryTextRoundTrip, KeptPrincipalsPrintAsWrittenAndReadBack) {
  // The line is given without padding and newline, both of which the test strips before comparing.
  struct KeptCase {
    std::string who;
    uint32_t flags;
    std::string line;
  };
  const std::string domain = "@other.example";
  // 500 letters and the 14 characters of the domain make 514.
  const std::string long_who = std::string(514 - domain.size(), 'n') + domain;
  // 1010 blanks at four characters each make 4040; with the domain and the group: tag, the
  // principal alone takes 4060.
  std::string blanks_escaped;
  for (size_t i = 0; i < 1024 - domain.size(); ++i) blanks_escaped += "\\040";
  // INTERACTIVE@ prints without a tag, so its group flag has to show as +0x40, while group:
  // already implies the flag. A name that merely ends in @, such as nobody-here@, still gets the
  // user: tag.
  const KeptCase cases[] = {
      {"bob@other.example", 0, "user:bob@other.example:r-------------:-------:allow"},
      {"eng@other.example", 0x40, "group:eng@other.example:r-------------:-------:allow"},
      {"INTERACTIVE@", 0, "INTERACTIVE@:r-------------:-------:allow"},
      {"INTERACTIVE@", 0x40, "INTERACTIVE@:r-------------:-------+0x40:allow"},
      {"two words@other.example", 0, "user:two\\040words@other.example:r-------------:-------:allow"},
      {"nobody-here@", 0, "user:nobody-here@:r-------------:-------:allow"},
      {long_who, 0, "user:" + long_who + ":r-------------:-------:allow"},
      {std::string(1024 - domain.size(), ' ') + domain, 0x40,
       "group:" + blanks_escaped + domain + ":r-------------:-------:allow"},
  };
  // The same line is expected for all three options, because an entry with id -1 has no number to
  // print or append.
  for (const int options : {0, FORMAT_NUMERIC_IDS, FORMAT_APPEND_ID}) {
    for (const KeptCase& c : cases) {
      SCOPED_TRACE(c.who.substr(0, 40) + ", options " + std::to_string(options));
      AcePtr ace(nfs4_new_ace(1, ACE4_ACCESS_ALLOWED_ACE_TYPE, c.flags, ACE4_READ_DATA, NFS4_WHO_NAMED, -1));
      ASSERT_NE(ace, nullptr);
      // Set after creation, since nfs4_new_ace takes an id but no name.
      ace->who_name = c.who;
      // Sized without looking at the entry, so it must already allow for a name of 1024 bytes,
      // each written as four.
      std::vector<char> line(format_entry_size(options));
      ASSERT_EQ(format_entry(line.data(), line.size(), ace.get(), options), 0);
      std::string text(line.data());
      text.erase(0, text.find_first_not_of(' '));  // the principal is padded to a width
      text.pop_back();
      EXPECT_EQ(text, c.line);
      AcePtr back(acl_nfs4_ace_from_text(1, text.c_str()));
      ASSERT_NE(back, nullptr);
      // The parser must undo the escapes: two\040words comes back with a plain blank.
      EXPECT_EQ(back->who_name, c.who);
      EXPECT_EQ(back->who_id, -1);
      EXPECT_EQ(back->flags, c.flags);
      EXPECT_TRUE(acl_nfs4_ace_equal(back.get(), ace.get()));
    }
  }
}

TEST(EntryTextRoundTrip, KeptNamesDifferFromEachOtherAndFromIds) {
  AcePtr named(acl_nfs4_ace_from_text(1, "user:bob@other.example:r-------------:-------:allow"));
  // The short form gives the same mask, flags and type, so the domain is the only difference
  // between the two entries.
  AcePtr other(acl_nfs4_ace_from_text(1, "user:bob@third.example:r::allow"));
  // 4294967294 is 2^32 - 2, right next to the bit pattern of the -1 that a kept entry has as its
  // id.
  AcePtr numeric(acl_nfs4_ace_from_text(1, "user:4294967294:r::allow"));
  ASSERT_TRUE(named && other && numeric);
  // Both have -1 as their id, so comparing ids without the names would call them equal.
  EXPECT_FALSE(acl_nfs4_ace_equal(named.get(), other.get()));
  EXPECT_FALSE(acl_nfs4_ace_equal(named.get(), numeric.get()));
  // A clone must carry the kept name along, or it would no longer equal its source.
  AcePtr clone(acl_nfs4_clone_ace(named.get()));
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(acl_nfs4_ace_equal(clone.get(), named.get()));
}
