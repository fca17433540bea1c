/*
 * Feeds small dumps, held as strings, to read_dump and compares both the Dump it returns and the
 * exact text it leaves on stderr. The path is the same in each test: read_text opens the string as
 * a stream, captures stderr around the call and hands both results back, and warning builds the
 * text expected there. JSON Lines and text listings are covered, each with input that is kept,
 * refused or skipped. Names such as alice and staff are looked up for real, so the tests need a
 * user and group database that gives the ids they expect.
 */
#include "dump/restore_dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/acl_builders.h"

namespace {

using testsupport::AceFields;

struct ReadResult {
  Dump dump;
  // Whatever reached stderr during the read: the reader's warnings and also what the parsers print
  // themselves, in the order written.
  std::string err;
};

// The stream reads straight from text's buffer, so text must outlive it; it does, as the stream is
// closed before returning. Mode "r" never writes, which is what makes the const_cast acceptable.
ReadResult read_text(const std::string& text, bool warn_skipped = true) {
  // fmemopen refuses a buffer of size 0: an empty dump is an empty file.
  FILE* stream = text.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // EXPECT and not ASSERT, since ASSERT_* returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_NE(stream, nullptr);
  // GoogleTest allows one stderr capture at a time, so this must be paired with GetCapturedStderr
  // before the next call of read_text.
  testing::internal::CaptureStderr();
  Dump dump = read_dump(stream, "dump", warn_skipped);
  std::string err = testing::internal::GetCapturedStderr();
  // read_dump reads the stream to its end but leaves closing it to the caller.
  std::fclose(stream);
  return {std::move(dump), std::move(err)};
}

// The form warn_msg gives a line: program name, colon, message. Messages that a parser prints
// without that prefix, such as those of acl_nfs4_set_who(), are spelled out raw in the expected
// text.
std::string warning(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

const std::string kGood = R"({"path": "a", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )"
                          R"("tag": "owner@"}]})";
// Its path is valid and the lower-case "allow" is its one mistake, so the line gives exactly one
// problem.
const std::string kBadType = R"({"path": "b", "acl": [{"type": "allow", "perms": {}, "flags": {}, )"
                             R"("tag": "owner@"}]})";
const std::string kBadTypeProblem = R"([{"acl.0.type": "Invalid ACE type: allow"}])";

// Ends the last line with a newline too; tests that need "\r\n", blank lines or an unterminated
// last line write their text out.
std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// A bad line does not stop the reading, so later lines are still checked. Within one JSON line the
// path and the ACL are both examined before the object is dropped, hence two warnings for a line
// that fails in both.
TEST(RestoreDump, EveryBadLineIsReportedWithItsNumberAndNothingIsKept) {
  const struct {
    const char* what;
    std::string text;
    std::string err;  // the warnings after the program name
    int status;
  } cases[] = {
      {"a syntax error on line 3", lines({kGood, kGood, "{\"path\": \"c\",", kGood}),
       warning("dump:3: JSON error: string or '}' expected near end of file"), 65},
      {"an import problem on line 5", lines({kGood, kGood, kGood, kGood, kBadType}),
       warning("dump:5: " + kBadTypeProblem), 65},
      {"both at once, in line order", lines({kGood, kGood, "not json", kGood, kBadType}),
       warning("dump:3: JSON error: '[' or '{' expected near 'not'") + warning("dump:5: " + kBadTypeProblem),
       65},
      {"a missing path", lines({R"({"acl": []})"}), warning("dump:1: no \"path\" member"), 65},
      {"a path that is no string", lines({R"({"path": 7, "acl": []})"}), warning("dump:1: \"path\" is not a string"),
       65},
      {"an empty path", lines({R"({"path": "", "acl": []})"}), warning("dump:1: \"path\" is empty"), 65},
      {"a .. component", lines({kGood, R"({"path": "a/../../etc", "acl": []})"}),
       warning("dump:2: \"path\" has a \"..\" component: a/../../etc"), 65},
      {"a .. at the end, escaped", lines({R"({"path": "x\ny/..", "acl": []})"}),
       warning("dump:1: \"path\" has a \"..\" component: x\\ny/.."), 65},
      {"a path problem and an import problem on one line", lines({R"({"acl": [{}]})"}),
       warning("dump:1: no \"path\" member") +
           warning(R"(dump:1: [{"acl.0.type": "ACE 'type' field is required."}, )"
                   R"({"acl.0.perms": "ACE 'perms' field is required."}, )"
                   R"({"acl.0.flags": "ACE 'flags' field is required."}, )"
                   R"({"acl.0.tag": "ACE 'tag' field is required."}])"),
       65},
      {"not an object", lines({R"([{"path": "a"}])"}), warning("dump:1: not a JSON object"), 65},
      {"no acl array", lines({R"({"path": "a", "acl": {}})"}), warning("dump:1: no \"acl\" array"), 65},
      {"a user nobody bears",
       lines({R"({"path": "a", "acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "zed"}]})"}),
       "acl_nfs4_set_who(): name [zed] is invalid\n" + warning("dump:1: an entry cannot be converted"), 65},
      {"an internal failure of the import gives 71", lines({kBadType, R"({"path": "a", "acl": ["x"]})", kBadType}),
       warning("dump:1: " + kBadTypeProblem) + warning("dump:2: json_array_get() failed for idx 0") +
           warning("dump:3: " + kBadTypeProblem),
       71},
      {"an empty file", "", warning("dump: the dump names no object"), 65},
      {"a file of blank lines", "\n  \n\t\r\n\n", warning("dump: the dump names no object"), 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = read_text(c.text);
    EXPECT_EQ(r.err, c.err);
    // EX_OSERR sticks once reported: in the internal failure case the three lines report 65, 71
    // and 65, and the status stays 71.
    EXPECT_EQ(r.dump.status, c.status);
    // Good lines before and after the bad one were kept while reading; finish() clears them once
    // there is any problem.
    EXPECT_TRUE(r.dump.objects.empty());
    EXPECT_FALSE(r.dump.problems.empty());
  }
}

TEST(RestoreDump, GoodDumpGivesEveryObjectInOrderWithItsLine) {
  const std::string text =
      "\n" + kGood + "\r\n" +
      R"({"path": "/abs/d", "owner": "alice", "group": 50, "acl": [{"type": "DENY", "perms": {"WRITE_DATA": true}, )"
      R"("flags": {"FILE_INHERIT": true}, "tag": "USER", "who": "alice"}], "nfs41_flags": {"PROTECTED": true}})"
      "\n   \n" +
      R"({"path": "./x/.../a..b/", "acl": []})";  // no newline at the end
  const ReadResult r = read_text(text);
  // The empty ACL of line 5 can be stored on no object: told, and skipped.
  EXPECT_EQ(r.err, warning("dump:5: ./x/.../a..b/: ACL cannot be stored: it holds no entry"));
  // A skipped object is not a problem, so the status stays 0 and the other objects are kept.
  EXPECT_EQ(r.dump.status, 0);
  EXPECT_TRUE(r.dump.problems.empty());
  ASSERT_EQ(r.dump.objects.size(), 2u);
  ASSERT_EQ(r.dump.skipped.size(), 1u);
  EXPECT_EQ(r.dump.skipped[0].line, 5);

  const DumpObject& a = r.dump.objects[0];
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.path, "a");
  testsupport::expect_entries(a.acl.get(), 1, {AceFields{0, 0, ACE4_READ_DATA, NFS4_WHO_OWNER}});
  EXPECT_EQ(a.acl->acl_flags, 0u);

  const DumpObject& d = r.dump.objects[1];
  EXPECT_EQ(d.line, 3);
  EXPECT_EQ(d.path, "/abs/d");
  // The last field is the id that the name alice must resolve to where the test runs.
  testsupport::expect_entries(d.acl.get(), 1,
                              {AceFields{1, ACE4_FILE_INHERIT_ACE, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 1000}});
  EXPECT_EQ(d.acl->acl_flags, ACL4_PROTECTED);

}

// ravlen-get's text listing, as its header lines escape names.
TEST(RestoreDump, TextListingGivesEveryObjectWithItsFlagsAndEntries) {
  const std::string text =
      "# file: top/a\\\\b\\012c\xff\\377\\q\n"
      "# owner: alice\n"
      "# group: staff\n"
      "# flags: auto-inherit:,protected:\n"
      "owner@:rw-p-da-------:fd-----:allow\n"
      "group:staff:r-------------::allow\r\n"
      "\n"
      "# file: top/b\n"
      "everyone@:r::deny\n"
      "# file: top/c\n"
      "# flags: none\n"
      "user:alice:x::allow\n";
  const ReadResult r = read_text(text);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.dump.status, 0);
  ASSERT_EQ(r.dump.objects.size(), 3u);
  const DumpObject& a = r.dump.objects[0];
  EXPECT_EQ(a.line, 1);
  // In the header "\\" becomes one backslash, "\012" a newline and "\377" the byte 0xff, while a
  // raw 0xff byte and the unknown escape "\q" stay as they are.
  EXPECT_EQ(a.path, "top/a\\b\nc\xff\xff\\q");
  EXPECT_EQ(a.acl->acl_flags, ACL4_AUTO_INHERIT | ACL4_PROTECTED);
  // The five letters of "rw-p-da" give the five bits 0x1, 0x2, 0x4, 0x80 and 0x10000, together
  // 0x10087. The group entry carries ACE4_IDENTIFIER_GROUP although its flags column is all
  // dashes.
  testsupport::expect_entries(
      a.acl.get(), 1,
      {AceFields{0, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, 0x10087, NFS4_WHO_OWNER},
       AceFields{0, ACE4_IDENTIFIER_GROUP, ACE4_READ_DATA, NFS4_WHO_NAMED, 50}});
  EXPECT_EQ(r.dump.objects[1].line, 8);
  EXPECT_EQ(r.dump.objects[1].path, "top/b");
  testsupport::expect_entries(r.dump.objects[1].acl.get(), 1, {AceFields{1, 0, ACE4_READ_DATA, NFS4_WHO_EVERYONE}});
  EXPECT_EQ(r.dump.objects[2].line, 10);
  EXPECT_EQ(r.dump.objects[2].acl->acl_flags, 0u);
}

// A text that is not a listing is refused whole, wherever the line that
// shows it.
TEST(RestoreDump, TextThatIsNoListingIsRefusedWhole) {
  const std::string good = "# file: a\nowner@:r::allow\n\n";
  const struct {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"test mode's output", "# file: a\n# current:\nowner@:r::allow\n# new:\nowner@:w::allow\n\n",
       warning("dump:2: not a line of a listing: # current:") + warning("dump:4: not a line of a listing: # new:")},
      {"a comment first", "## Test mode only\nowner@:r::allow\n",
       warning("dump:1: not a listing: no \"# file:\" line before this one") +
           warning("dump:2: not a listing: no \"# file:\" line before this one")},
      {"an entry the parser refuses", good + "# file: b\nowner@:r::permit\n",
       warning("malformed ACL: invalid \"type\" field") + warning("dump:5: invalid entry: owner@:r::permit")},
      {"a user nobody bears", good + good + "# file: c\nuser:zed:r::allow\n",
       "acl_nfs4_set_who(): name [zed] is invalid\n" + warning("dump:8: invalid entry: user:zed:r::allow")},
      {"unknown ACL flags", "# file: a\n# flags: sticky:\nowner@:r::allow\n",
       warning("dump:2: invalid ACL flags: sticky:")},
      {"flags after the entries", "# file: a\nowner@:r::allow\n# flags: protected:\n",
       warning("dump:3: \"# flags:\" is out of place: the listing has it once, before the entries")},
      {"a .. in a name", "# file: a/../b\nowner@:r::allow\n",
       warning("dump:1: \"path\" has a \"..\" component: a/../b")},
  };
  // A refused line leaves its object open, so the lines under it are still read as its own and do
  // not add "no \"# file:\" line" warnings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = read_text(c.text);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.dump.status, 65);
    EXPECT_TRUE(r.dump.objects.empty());
    EXPECT_TRUE(r.dump.skipped.empty());
  }
}

// ACLs no object can store are told with their lines before anything is
// written; the other objects stay, in either format.
TEST(RestoreDump, UnstorableAclsAreSkippedWithTheirLines) {
  std::string many = "# file: many\n";
  // 129 entries, one more than the limit. Numeric names are taken as ids, so no such users need
  // exist.
  for (int i = 0; i < 129; ++i) many += "user:" + std::to_string(2000 + i) + ":r::allow\n";
  const std::string text = "# file: a\nowner@:r::allow\n\n# file: empty\n# owner: alice\n\n" + many + "\n" +
                           "# file: b\nowner@:r::allow\n";
  const ReadResult r = read_text(text);
  EXPECT_EQ(r.err, warning("dump:4: empty: ACL cannot be stored: it holds no entry") +
                       warning("dump:7: many: ACL cannot be stored: 129 entries, more than 128"));
  EXPECT_EQ(r.dump.status, 0);
  ASSERT_EQ(r.dump.objects.size(), 2u);
  EXPECT_EQ(r.dump.objects[0].path, "a");
  EXPECT_EQ(r.dump.objects[1].path, "b");
  EXPECT_EQ(r.dump.skipped.size(), 2u);
  // The skipped objects are kept whole for a comparison, which is not told.
  ASSERT_EQ(r.dump.unstorable.size(), 2u);
  EXPECT_EQ(r.dump.unstorable[0].line, 4);
  EXPECT_EQ(r.dump.unstorable[0].path, "empty");
  EXPECT_EQ(r.dump.unstorable[0].acl->naces, 0u);
  EXPECT_EQ(r.dump.unstorable[1].path, "many");
  ASSERT_EQ(r.dump.unstorable[1].acl->naces, 129u);
  // Entries are appended at the end, so the first one read, 2000, is still first.
  EXPECT_EQ(acl_nfs4_first_ace(r.dump.unstorable[1].acl.get())->who_id, 2000);
  const ReadResult untold = read_text(text, false);
  // warn_skipped silences the messages and nothing else; both lists are filled as before.
  EXPECT_EQ(untold.err, "");
  EXPECT_EQ(untold.dump.skipped.size(), 2u);
  EXPECT_EQ(untold.dump.unstorable.size(), 2u);

  // A problem anywhere refuses everything, the skipped ones untold.
  const ReadResult refused = read_text(text + "# file: c\nowner@:r::nope\n");
  EXPECT_EQ(refused.dump.status, 65);
  EXPECT_TRUE(refused.dump.objects.empty());
  EXPECT_TRUE(refused.dump.unstorable.empty());
  // finish() clears skipped before the loop that warns about it. The bad entry still has its own
  // messages, so the text is searched and not compared whole.
  EXPECT_EQ(refused.err.find("cannot be stored"), std::string::npos) << refused.err;
}

}  // namespace
