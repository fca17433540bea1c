/*
 * Checks how NFSv4 ACL entries become text through three ways in: the text of a whole ACL,
 * printing to a stream, and formatting one entry into a caller's buffer. Small builders make the
 * entries, make_acl links them into a list, and to_text and print run the conversion and collect
 * its result for comparison with literal lines. The read-back tests then feed the text to the
 * entry parser and compare the parsed ACL with the one that was printed. Expected names such as
 * alice and staff hold only with the users and groups of the test databases.
 */
#include "text/nfs4_ace_to_text_bsd.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "text/ace_from_text.h"

namespace {

// Users and groups of the test databases.
constexpr int32_t kAlice = 1000;
constexpr int32_t kLongUsername1 = 1040;
constexpr int32_t kLongest = 1050;   // a 386-character name
constexpr int32_t kTooLong = 1051;   // a 387-character name
constexpr int32_t kStaff = 50;       // a group
constexpr int32_t kSharedGroup = 1030;  // a group, and no user has this id
constexpr int32_t kUnknown = 4242;

// 1 + 384 + 1 characters, with ends that differ from the middle so that a name cut at either end
// shows. It must stay above kLineCases, which uses it: both are built at start-up in the order of
// their definitions.
const std::string kLongestName = "u" + std::string(384, 'x') + "z";

// The names stand in the order of the letters rwxpDdaARWcCos, so a verbose field with a full mask
// equals this string exactly.
const char* const kAllMaskNames =
    "read_data/write_data/execute/append_data/delete_child/delete/read_attributes/"
    "write_attributes/read_xattr/write_xattr/read_acl/write_acl/write_owner/synchronize";

// Sets the fields directly rather than through nfs4_new_ace, so that a test can hold an entry with
// no text form, such as one of type 4.
nfs4_ace entry(uint32_t type, uint32_t whotype, int32_t who_id, uint32_t flags, uint32_t mask) {
  nfs4_ace ace;
  ace.type = type;
  ace.whotype = whotype;
  ace.who_id = who_id;
  ace.flags = flags;
  ace.access_mask = mask;
  return ace;
}
// The principal is told by its whotype, so the id is -1 and no id is printed for it even with
// FORMAT_APPEND_ID.
nfs4_ace owner(uint32_t mask, uint32_t flags = 0, uint32_t type = ACE4_ACCESS_ALLOWED_ACE_TYPE) {
  return entry(type, NFS4_WHO_OWNER, -1, flags, mask);
}
nfs4_ace user(int32_t uid, uint32_t mask, uint32_t flags = 0, uint32_t type = ACE4_ACCESS_ALLOWED_ACE_TYPE) {
  return entry(type, NFS4_WHO_NAMED, uid, flags, mask);
}
// Users and groups share NFS4_WHO_NAMED, and the group flag alone tells them apart: id 1030 prints
// as group:shared with it and as user:1030 without it.
nfs4_ace group(int32_t gid, uint32_t mask, uint32_t flags = 0) {
  return entry(ACE4_ACCESS_ALLOWED_ACE_TYPE, NFS4_WHO_NAMED, gid, flags | ACE4_IDENTIFIER_GROUP, mask);
}

// Keeps the order of the list given, which the expected texts of several entries rely on.
AclPtr make_acl(std::initializer_list<nfs4_ace> entries) {
  AclPtr acl(nfs4_new_acl(1));
  for (const nfs4_ace& e : entries) {
    // Entries are linked as they are, even with values new entries refuse.
    auto* ace = new nfs4_ace(e);
    // The index is the number of entries already linked, so each new one goes to the end. EXPECT
    // is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), ace, acl->naces), 0);
  }
  return acl;
}

// The ACL's text; checks that the reported length agrees with it.
std::string to_text(const nfs4_acl* acl, int options) {
  // A value no text here has as its length, so a conversion that leaves the length unset fails the
  // comparison below.
  size_t len = 12345;
  const std::unique_ptr<char[]> text = _nfs4_acl_to_text_np(acl, &len, options);
  if (!text) {
    // The failure is recorded and an empty string returned, since building a std::string from a
    // null pointer is undefined.
    ADD_FAILURE() << "conversion failed, errno " << errno;
    return "";
  }
  EXPECT_EQ(len, std::strlen(text.get()));
  return text.get();
}

// The return value, the stream's content and the standard error of one acl_nfs4_print call, kept
// apart so that a test can tell where each message went.
struct Printed {
  int result;
  std::string out;
  std::string err;
};

// Captures standard error around the one call only, so that messages from the test's own steps do
// not mix into err.
Printed print(const nfs4_acl* acl) {
  char* data = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&data, &length);
  testing::internal::CaptureStderr();
  const int result = acl_nfs4_print(stream, acl);
  std::string err = testing::internal::GetCapturedStderr();
  // The memory stream brings data and length up to date only when flushed or closed, so closing
  // must come before they are read. The buffer then belongs to the caller, who copies it and frees
  // it.
  std::fclose(stream);
  std::string out(data, length);
  std::free(data);
  return {result, out, err};
}

// One entry, the options to print it with and the whole line expected, newline included; what
// names the case in a failure.
struct LineCase {
  const char* what;
  nfs4_ace ace;
  int options;
  std::string line;
};

// A short line is the principal, 14 mask columns in the order rwxpDdaARWcCos, 7 flag columns in
// the order fdinSFI, and the type. user:alice has 10 characters and gets 8 blanks before it, while
// a principal of 18 or more gets none. Flags 0xff on everyone@ show as fdin--I+0x40: S and F are
// left out without FORMAT_ALL_FLAGS, and 0x40 has no letter.
const LineCase kLineCases[] = {
    // The principal, right-aligned in 18 columns.
    {"owner@", owner(ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE), 0,
     "            owner@:rwx-----------:-------:allow\n"},
    {"group@ whatever its flags", entry(0, NFS4_WHO_GROUP, -1, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA), 0,
     "            group@:r-------------:-------:allow\n"},
    {"everyone@ denied everything", entry(1, NFS4_WHO_EVERYONE, -1, 0, ACE4_FULL_SET), 0,
     "         everyone@:rwxpDdaARWcCos:-------:deny\n"},
    {"named user", user(kAlice, ACE4_READ_DATA | ACE4_WRITE_DATA), 0,
     "        user:alice:rw------------:-------:allow\n"},
    {"principal of exactly 18", user(kLongUsername1, ACE4_READ_DATA), 0,
     "user:longusername1:r-------------:-------:allow\n"},
    {"principal longer than 18", user(kLongest, ACE4_READ_DATA), 0,
     "user:" + kLongestName + ":r-------------:-------:allow\n"},
    {"named group", group(kStaff, ACE4_READ_DATA), 0, "       group:staff:r-------------:-------:allow\n"},
    {"the group database for groups", group(kSharedGroup, ACE4_READ_DATA), 0,
     "      group:shared:r-------------:-------:allow\n"},
    {"the user database for users", user(kSharedGroup, ACE4_READ_DATA), 0,
     "         user:1030:r-------------:-------:allow\n"},
    {"user without a name", user(kUnknown, ACE4_READ_DATA), 0, "         user:4242:r-------------:-------:allow\n"},
    {"group without a name", group(kUnknown, ACE4_READ_DATA), 0,
     "        group:4242:r-------------:-------:allow\n"},
    {"negative id without a name", user(-2, ACE4_READ_DATA), 0, "           user:-2:r-------------:-------:allow\n"},
    // Only the inheritance flags and "inherited" are written by default.
    {"audit flags never printed", owner(ACE4_READ_DATA, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, 2),
     0, "            owner@:r-------------:-------:audit\n"},
    {"inherited with file and directory inheritance",
     owner(ACE4_READ_DATA, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE | ACE4_INHERITED_ACE), 0,
     "            owner@:r-------------:fd----I:allow\n"},
    // The group flag means nothing on everyone@: stored there, it shows as
    // the unnamed bits, which read it back.
    {"every flag", entry(3, NFS4_WHO_EVERYONE, -1, 0xff, ACE4_READ_DATA), 0,
     "         everyone@:r-------------:fdin--I+0x40:alarm\n"},
    // Options.
    {"numeric user", user(kAlice, ACE4_READ_DATA), FORMAT_NUMERIC_IDS,
     "         user:1000:r-------------:-------:allow\n"},
    {"numeric group", group(kStaff, ACE4_READ_DATA), FORMAT_NUMERIC_IDS,
     "          group:50:r-------------:-------:allow\n"},
    {"numeric leaves owner@ alone", owner(ACE4_READ_DATA), FORMAT_NUMERIC_IDS,
     "            owner@:r-------------:-------:allow\n"},
    {"appended id", user(kAlice, ACE4_READ_DATA, 0, 1), FORMAT_APPEND_ID,
     "        user:alice:r-------------:-------:deny:1000\n"},
    {"appended group id", group(kStaff, ACE4_READ_DATA), FORMAT_APPEND_ID,
     "       group:staff:r-------------:-------:allow:50\n"},
    {"appended id of a user without a name", user(kUnknown, ACE4_READ_DATA), FORMAT_APPEND_ID,
     "         user:4242:r-------------:-------:allow:4242\n"},
    {"no id appended to owner@", owner(ACE4_READ_DATA), FORMAT_APPEND_ID,
     "            owner@:r-------------:-------:allow\n"},
    {"numeric with appended id", user(kAlice, ACE4_READ_DATA), FORMAT_NUMERIC_IDS | FORMAT_APPEND_ID,
     "         user:1000:r-------------:-------:allow:1000\n"},
    {"verbose", owner(ACE4_READ_DATA | ACE4_EXECUTE, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE),
     FORMAT_VERBOSE, "            owner@:read_data/execute:file_inherit/dir_inherit:allow\n"},
    {"verbose empty fields", owner(0), FORMAT_VERBOSE, "            owner@:::allow\n"},
    {"verbose keeps the flag mask", owner(0, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_INHERITED_ACE), FORMAT_VERBOSE,
     "            owner@::inherited:allow\n"},
    {"all flags", owner(ACE4_READ_DATA, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, 2),
     FORMAT_ALL_FLAGS, "            owner@:r-------------:----SF-:audit\n"},
    {"all flags but the group flag", group(kStaff, ACE4_READ_DATA, 0xbf), FORMAT_ALL_FLAGS,
     "       group:staff:r-------------:fdinSFI:allow\n"},
    {"all flags verbose", owner(0, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, 2),
     FORMAT_ALL_FLAGS | FORMAT_VERBOSE, "            owner@::successfull_access/failed_access:audit\n"},
};

// Runs each case through the whole-ACL conversion and through format_entry, so the two cannot
// drift apart.
TEST(AclToText, OneEntryLines) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const AclPtr acl = make_acl({c.ace});
    EXPECT_EQ(to_text(acl.get(), c.options), c.line);

    // Room enough for the table's longest line: 391 characters of principal and 30 of the rest
    // make 421, and the terminating NUL makes 422.
    char buffer[1024];
    ASSERT_EQ(format_entry(buffer, sizeof buffer, acl->first, c.options), 0);
    EXPECT_EQ(buffer, c.line);
  }
}

TEST(AclToText, LinesInListOrderAndPrintedWithTrailingNewline) {
  // The deny entry comes second and must stay there: the order of entries carries meaning in an
  // NFSv4 ACL, so the text may not sort them.
  const AclPtr acl = make_acl({user(kAlice, ACE4_READ_DATA), owner(ACE4_WRITE_DATA, 0, 1)});
  const std::string text =
      "        user:alice:r-------------:-------:allow\n"
      "            owner@:-w------------:-------:deny\n";
  EXPECT_EQ(to_text(acl.get(), 0), text);

  const Printed printed = print(acl.get());
  EXPECT_EQ(printed.result, 0);
  // Printing adds one newline after the text, which already ends with the last entry's own.
  EXPECT_EQ(printed.out, text + "\n");
  EXPECT_EQ(printed.err, "");
}

TEST(AclToText, EmptyAcl) {
  const AclPtr acl = make_acl({});
  size_t len = 12345;
  const std::unique_ptr<char[]> text = _nfs4_acl_to_text_np(acl.get(), &len, 0);
  // An ACL without entries gives an empty string, not null, because null is how a failed
  // conversion is reported.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text.get(), "");
  EXPECT_EQ(len, 0u);

  const Printed printed = print(acl.get());
  EXPECT_EQ(printed.result, 0);
  EXPECT_EQ(printed.out, "\n");
}

// Verbose lines of the longest principal are longer than the usual budget of
// 512 bytes per entry; every one of them must still be written whole.
TEST(AclToText, LongestVerboseLinesAreWrittenWhole) {
  // The eight low flag bits except 0x40: with the group flag set, the entry would name a group and
  // not the user with the long name.
  const uint32_t every_flag = 0xbf;
  const std::string masked_flag_names = "file_inherit/dir_inherit/inherit_only/no_propagate/inherited";
  const std::string all_flag_names =
      "file_inherit/dir_inherit/inherit_only/no_propagate/successfull_access/failed_access/inherited";
  const std::string principal = "user:" + kLongestName;
  // The longest form takes 391 characters for the principal, 159 for the mask names, 93 for the
  // flag names and 14 for the separators, type, id and newline, 657 in all.
  const nfs4_ace longest = user(kLongest, ACE4_FULL_SET, every_flag, 2);
  // Three copies make the excess add up: 3 * 657 is 1971 characters against 3 * 512 = 1536, so
  // slack from a short neighbour cannot hide a budget that is too small.
  const AclPtr acl = make_acl({longest, longest, longest});

  struct Case {
    int options;
    std::string line;
  };
  // The first three cases go past 512 characters; the last, with letters instead of names, takes
  // 426 and stays below it.
  const Case cases[] = {
      {FORMAT_VERBOSE, principal + ":" + kAllMaskNames + ":" + masked_flag_names + ":audit\n"},
      {FORMAT_VERBOSE | FORMAT_APPEND_ID, principal + ":" + kAllMaskNames + ":" + masked_flag_names + ":audit:1050\n"},
      {FORMAT_VERBOSE | FORMAT_APPEND_ID | FORMAT_ALL_FLAGS,
       principal + ":" + kAllMaskNames + ":" + all_flag_names + ":audit:1050\n"},
      {FORMAT_APPEND_ID | FORMAT_ALL_FLAGS, principal + ":rwxpDdaARWcCos:fdinSFI:audit:1050\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(to_text(acl.get(), c.options), c.line + c.line + c.line);
  }
}

// One entry without a text form makes the conversion return null with EINVAL, leaves the length
// alone, and makes printing return -1 with nothing on the stream.
TEST(AclToText, UnprintableEntriesFailTheWholeConversion) {
  struct Case {
    const char* what;
    nfs4_ace ace;
    const char* message;
    bool numeric_prints;  // numeric ids never need the name
  };
  // Only the name that is too long brings a message of its own; a bad whotype or type fails
  // silently and leaves errno to tell.
  const Case cases[] = {
      {"whotype 4", entry(0, 4, -1, 0, ACE4_READ_DATA), "", false},
      {"type 4", owner(ACE4_READ_DATA, 0, 4), "", false},
      {"type 4 of a named principal", user(kAlice, ACE4_READ_DATA, 0, 4), "", false},
      {"387-character name", user(kTooLong, ACE4_READ_DATA), "acl_nfs4_get_who(): truncated who_str\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good entry before the bad one: no partial text comes out.
    const AclPtr acl = make_acl({owner(ACE4_READ_DATA), c.ace});

    testing::internal::CaptureStderr();
    // Cleared first, so that the EINVAL checked below comes from this call and not from an earlier
    // one.
    errno = 0;
    size_t len = 12345;
    EXPECT_EQ(_nfs4_acl_to_text_np(acl.get(), &len, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The caller's length is written on success only, so the starting value must still be there.
    EXPECT_EQ(len, 12345u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);

    errno = 0;
    // With numeric ids the over-long name is not needed and the entry prints, but a bad type or
    // whotype still fails. The null length also checks that a caller may leave it out.
    EXPECT_EQ(_nfs4_acl_to_text_np(acl.get(), nullptr, FORMAT_NUMERIC_IDS) != nullptr, c.numeric_prints);

    const Printed printed = print(acl.get());
    EXPECT_EQ(printed.result, -1);
    EXPECT_EQ(printed.out, "");
    // The conversion's own message comes first, if there is one, and the printer's general message
    // follows it.
    EXPECT_EQ(printed.err, std::string(c.message) + "Failed to convert ACL to text\n");
  }
}

// The line has 48 characters, so 49 bytes with the terminating NUL are just enough; one byte fewer
// is the first case of the death test.
TEST(AclToText, FormatEntryFillsAnExactBuffer) {
  const nfs4_ace ace = user(kAlice, ACE4_READ_DATA);
  const std::string line = "        user:alice:r-------------:-------:allow\n";
  std::vector<char> buffer(line.size() + 1);
  ASSERT_EQ(format_entry(buffer.data(), buffer.size(), &ace, 0), 0);
  EXPECT_EQ(buffer.data(), line);
}

// A kept name longer than any who of the client's attributes (only text or
// JSON give one) still prints in a whole ACL's text, so that a test run can
// show it before saying that it would not be stored; a line buffer made for
// the usual principals is refused for it, not overrun.
TEST(AclToText, KeptNamesOfAnyLengthPrint) {
  // The id is -1 because a kept principal has no account; who_name carries it instead.
  nfs4_ace kept = user(-1, ACE4_READ_DATA);
  kept.who_name = std::string(3000, '#') + "@other.example";
  const AclPtr acl = make_acl({owner(ACE4_READ_DATA), kept});
  std::string escaped;
  // A # is written as the octal escape \043, so 3000 of them take 12000 characters, while the
  // domain stays as it is.
  for (int i = 0; i < 3000; ++i) escaped += "\\043";
  EXPECT_EQ(to_text(acl.get(), 0),
            "            owner@:r-------------:-------:allow\n"
            "user:" + escaped + "@other.example:r-------------:-------:allow\n");
  // This size depends on the options alone and not on the entry, so it cannot allow for a name of
  // any length.
  std::vector<char> line(format_entry_size(0));
  errno = 0;
  EXPECT_EQ(format_entry(line.data(), line.size(), &kept, 0), -1);
  // A kept name that does not fit is an error the caller can handle, unlike the short buffer for
  // an ordinary entry, which ends the process.
  EXPECT_EQ(errno, ERANGE);
  // format_ace_size measures this very entry, so the same call now succeeds.
  line.resize(format_ace_size(&kept, 0));
  EXPECT_EQ(format_entry(line.data(), line.size(), &kept, 0), 0);
}

// A buffer too small for the line stops the program without writing past it
// (the heap buffer lets the address sanitizer see any such write).
TEST(AclToTextDeathTest, UndersizedLineBufferStopsTheProgram) {
  const nfs4_ace ace = user(kAlice, ACE4_READ_DATA);
  // The buffer has 48 bytes, enough for the visible text but not for the NUL after it. The last
  // argument is a pattern the dying process must have written to standard error.
  EXPECT_DEATH(
      {
        std::vector<char> buffer(std::strlen("        user:alice:r-------------:-------:allow\n"));
        format_entry(buffer.data(), buffer.size(), &ace, 0);
      },
      "off < size");
  // Ten bytes do not even hold the principal's 18 columns, so here the limit is met at the start
  // of the line and not at its end.
  EXPECT_DEATH(
      {
        std::vector<char> buffer(10);
        format_entry(buffer.data(), buffer.size(), &ace, FORMAT_VERBOSE);
      },
      "off < size");
}

// The text read back through the entry parser; NULL when it does not parse.
AclPtr read_back(const std::string& text) {
  // Parsing goes into a fresh ACL, so what comes back holds nothing but the entries of the text.
  AclPtr acl(nfs4_new_acl(1));
  if (acl_nfs4_add_from_text(acl.get(), text.c_str(), 0) != 0) return nullptr;
  return acl;
}

// Every principal kind, every type, inheritance, full and empty masks, and
// the longest name: printed in any form, the text reads back to an equal ACL.
TEST(AclToTextReadBack, PrintedAclsParseToEqualAcls) {
  // No entry has the success or failure access flag, because the forms without FORMAT_ALL_FLAGS
  // drop them and could not read back equal. The unknown ids print as numbers and must come back
  // as the same numbers.
  const AclPtr acl = make_acl({
      owner(ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE),
      entry(1, NFS4_WHO_GROUP, -1, ACE4_IDENTIFIER_GROUP | ACE4_FILE_INHERIT_ACE, ACE4_WRITE_ACL),
      entry(2, NFS4_WHO_EVERYONE, -1, ACE4_INHERIT_ONLY_ACE | ACE4_DIRECTORY_INHERIT_ACE, ACE4_FULL_SET),
      entry(3, NFS4_WHO_EVERYONE, -1, ACE4_NO_PROPAGATE_INHERIT_ACE | ACE4_INHERITED_ACE, 0),
      user(kAlice, ACE4_READ_DATA | ACE4_SYNCHRONIZE, ACE4_INHERITED_ACE),
      user(kLongest, ACE4_FULL_SET, 0, 1),
      user(kUnknown, ACE4_DELETE),
      group(kStaff, ACE4_READ_ACL | ACE4_READ_ATTRIBUTES, ACE4_FILE_INHERIT_ACE),
      group(kUnknown, ACE4_APPEND_DATA),
  });
  // Each option is tried alone and then all together, where the line has numeric ids, long names
  // and an appended id at once.
  for (int options : {0, FORMAT_NUMERIC_IDS, FORMAT_VERBOSE, FORMAT_APPEND_ID, FORMAT_ALL_FLAGS,
                      FORMAT_NUMERIC_IDS | FORMAT_VERBOSE | FORMAT_APPEND_ID | FORMAT_ALL_FLAGS}) {
    SCOPED_TRACE(options);
    const std::string text = to_text(acl.get(), options);
    const AclPtr parsed = read_back(text);
    // Stops here on a failed parse, since the comparison below needs an ACL; the text is added to
    // the message to show what was refused.
    ASSERT_NE(parsed, nullptr) << text;
    EXPECT_TRUE(acl_nfs4_acl_equal(parsed.get(), acl.get())) << text;
  }
}

// The access-audit flags survive only the full-flag form, which the editor
// writes so that saving an unchanged text keeps them.
TEST(AclToTextReadBack, AuditFlagsReadBackOnlyWithAllFlags) {
  const uint32_t audit_flags = ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG;
  const AclPtr acl = make_acl({user(kAlice, ACE4_READ_DATA, audit_flags | ACE4_FILE_INHERIT_ACE, 2)});
  // What is left of the same entry once the two access flags are gone: the file inheritance flag
  // must survive the shorter form.
  const AclPtr without = make_acl({user(kAlice, ACE4_READ_DATA, ACE4_FILE_INHERIT_ACE, 2)});

  for (int verbose : {0, FORMAT_VERBOSE}) {
    SCOPED_TRACE(verbose);
    const AclPtr full = read_back(to_text(acl.get(), verbose | FORMAT_ALL_FLAGS));
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(acl_nfs4_acl_equal(full.get(), acl.get()));

    // The flags are dropped without an error, so the text still parses and only the comparison
    // shows the loss.
    const AclPtr masked = read_back(to_text(acl.get(), verbose));
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(acl_nfs4_acl_equal(masked.get(), without.get()));
  }
}

}  // namespace
