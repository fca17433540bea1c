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
  std::string err;
};

ReadResult read_text(const std::string& text) {
  // fmemopen refuses a buffer of size 0: an empty dump is an empty file.
  FILE* stream = text.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  EXPECT_NE(stream, nullptr);
  testing::internal::CaptureStderr();
  Dump dump = read_dump(stream, "dump");
  std::string err = testing::internal::GetCapturedStderr();
  std::fclose(stream);
  return {std::move(dump), std::move(err)};
}

std::string warning(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

const std::string kGood = R"({"path": "a", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )"
                          R"("tag": "owner@"}]})";
const std::string kBadType = R"({"path": "b", "acl": [{"type": "allow", "perms": {}, "flags": {}, )"
                             R"("tag": "owner@"}]})";
const std::string kBadTypeProblem = R"([{"acl.0.type": "Invalid ACE type: allow"}])";

std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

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
    EXPECT_EQ(r.dump.status, c.status);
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
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.dump.status, 0);
  EXPECT_TRUE(r.dump.problems.empty());
  ASSERT_EQ(r.dump.objects.size(), 3u);

  const DumpObject& a = r.dump.objects[0];
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.path, "a");
  testsupport::expect_entries(a.acl.get(), 1, {AceFields{0, 0, ACE4_READ_DATA, NFS4_WHO_OWNER}});
  EXPECT_EQ(a.acl->acl_flags, 0u);

  const DumpObject& d = r.dump.objects[1];
  EXPECT_EQ(d.line, 3);
  EXPECT_EQ(d.path, "/abs/d");
  testsupport::expect_entries(d.acl.get(), 1,
                              {AceFields{1, ACE4_FILE_INHERIT_ACE, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 1000}});
  EXPECT_EQ(d.acl->acl_flags, ACL4_PROTECTED);

  const DumpObject& x = r.dump.objects[2];
  EXPECT_EQ(x.line, 5);
  EXPECT_EQ(x.path, "./x/.../a..b/");
  EXPECT_EQ(x.acl->naces, 0u);
}

}  // namespace
