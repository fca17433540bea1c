/*
 * Tests the JSON import from text to ACL, mostly through json_text_to_acl, which returns its
 * outcome and so lets a table of documents run within one process. The tables follow the possible
 * outcomes: an ACL, status 65 with the list of problems, another exit request, or neither ACL nor
 * request. Further tests cover the outer functions, which may end the process, and
 * json_verrors_append by itself. Some cases look up names, so the group "users" must exist with id
 * 100, and "no-such-user" and "no-such-group" must not exist.
 */
#include "json/nfs4_json_to_acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_owners.h"
#include "json/verrors.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The compared fields of an nfs4_ace. The order is type, mask, flags, and since mask and flags are
// both uint32_t, swapped initializers would still compile.
struct Entry {
  uint32_t type;
  uint32_t access_mask;
  uint32_t flags;
  uint32_t whotype;
  int32_t who_id;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries_of(const nfs4_acl& acl) {
  std::vector<Entry> entries;
  for (const nfs4_ace& ace : aces(&acl)) {
    entries.push_back({ace.type, ace.access_mask, ace.flags, ace.whotype, ace.who_id});
  }
  return entries;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// std::hex remains in force from the mask through the flags, until std::dec restores decimal for
// whotype and id.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{type " << e.type << ", mask 0x" << std::hex << e.access_mask << ", flags 0x" << e.flags << std::dec
      << ", whotype " << e.whotype << ", id " << e.who_id << "}";
}

// The mask expected for "BASIC": "READ". It is spelled as a number so that a change to the set in
// named_bits.cc fails here instead of changing both sides.
constexpr uint32_t kRead = 0x200a9;

struct ValidDocument {
  const char* text;
  int is_directory;
  std::vector<Entry> entries;
  uint32_t acl_flags;
};

// The long document also shows that unknown top-level members are ignored and that the tag adds
// flag bits: "group@" with INHERIT gives 0x3 plus ACE4_IDENTIFIER_GROUP, while "owner@" adds
// nothing. Entries for special principals carry the id -1. An entry with empty perms is valid and
// gives mask 0.
TEST(JsonDocumentTest, ValidDocumentGivesTheAclInDocumentOrder) {
  const ValidDocument cases[] = {
      {R"({"acl": []})", 0, {}, 0},
      {R"({"acl": [], "nfs41_flags": {}})", 1, {}, 0},
      {R"({"acl": [], "nfs41_flags": {"PROTECTED": true, "DEFAULTED": false}})", 0, {}, ACL4_PROTECTED},
      {R"({"acl": [], "nfs41_flags": {"AUTOINHERIT": true, "PROTECTED": true, "DEFAULTED": true}})", 0, {},
       ACL4_AUTO_INHERIT | ACL4_PROTECTED | ACL4_DEFAULTED},
      {R"({"comment": "ignored", "acl": [
            {"type": "DENY", "perms": {"WRITE_DATA": true}, "flags": {}, "tag": "USER", "id": 1001},
            {"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {"BASIC": "INHERIT"}, "tag": "group@"},
            {"type": "ALLOW", "perms": {"BASIC": "FULL_CONTROL"}, "flags": {}, "tag": "owner@"}],
          "nfs41_flags": {"AUTOINHERIT": true}})",
       1,
       {{ACE4_ACCESS_DENIED_ACE_TYPE, ACE4_WRITE_DATA, 0, NFS4_WHO_NAMED, 1001},
        {ACE4_ACCESS_ALLOWED_ACE_TYPE, kRead, 0x3 | ACE4_IDENTIFIER_GROUP, NFS4_WHO_GROUP, -1},
        {ACE4_ACCESS_ALLOWED_ACE_TYPE, ACE4_FULL_SET, 0, NFS4_WHO_OWNER, -1}},
       ACL4_AUTO_INHERIT},
      {R"({"acl": [{"type": "AUDIT", "perms": {}, "flags": {"SUCCESSFUL_ACCESS": true}, "tag": "GROUP",
                    "who": "users"}]})",
       0, {{ACE4_SYSTEM_AUDIT_ACE_TYPE, 0, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_IDENTIFIER_GROUP, NFS4_WHO_NAMED,
            100}}, 0},
  };
  for (const ValidDocument& c : cases) {
    SCOPED_TRACE(c.text);
    const AclImport result = json_text_to_acl(c.text, c.is_directory);
    EXPECT_FALSE(result.exit);
    // Fatal on failure, because the lines below dereference the record.
    ASSERT_TRUE(result.record);
    EXPECT_EQ(entries_of(*result.record), c.entries);
    EXPECT_EQ(result.record->naces, c.entries.size());
    EXPECT_EQ(result.record->acl_flags, c.acl_flags);
    EXPECT_EQ(result.record->is_directory, c.is_directory);
  }
}

// Every problem of the document, rendered in one line in the order found:
// entries in array order, the ACL flags last.
struct ProblemDocument {
  const char* text;
  const char* problems;
};

// One entry can add several problems: entry 2 of the first document has a bad permission and a bad
// tag, and both are listed, perms first. Labels use the position in the array, so the valid entry
// 1 leaves a gap between acl.0 and acl.2. The expected strings also fix the separators that
// json_dumps writes with flags 0.
TEST(JsonDocumentTest, ProblemsOfAllEntriesEndTheImportWithStatus65) {
  const ProblemDocument cases[] = {
      // Entry 1 is valid but is not applied.
      {R"({"acl": [{"type": "allow", "perms": {}, "flags": {}, "tag": "owner@"},
                   {"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"},
                   {"type": "DENY", "perms": {"READ": true}, "flags": {}, "tag": "OWNER@"}]})",
       R"([{"acl.0.type": "Invalid ACE type: allow"}, {"acl.2.perms": "Invalid ACE perm: READ"}, )"
       R"({"acl.2.tag": "ACE tag [OWNER@] is invalid."}])"},
      // An unresolvable principal after a problem is skipped, not the end.
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER"},
                   {"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "no-such-user"},
                   {"type": "ALLOW", "perms": {}, "flags": 0, "tag": "owner@"}]})",
       R"([{"acl.0.id": "ACE principal for [USER] is unspecified."}, )"
       R"({"acl.2.flags": "ACE flags is not a JSON object."}])"},
      {R"({"acl": [], "nfs41_flags": null})", R"([{"acl.nfs41_flags": "'nfs41_flags' field must be JSON object."}])"},
      {R"({"acl": [], "nfs41_flags": ["PROTECTED"]})",
       R"([{"acl.nfs41_flags": "'nfs41_flags' field must be JSON object."}])"},
      {R"({"acl": [], "nfs41_flags": {"protected": true}})", R"([{"acl.nfs41_flags": "Invalid ACL flag: protected"}])"},
      {R"({"acl": [], "nfs41_flags": {"PROTECTED": 1}})",
       R"([{"acl.nfs41_flags": "ACL flag [PROTECTED] is not boolean."}])"},
      // The first problem ends the visit.
      {R"({"acl": [], "nfs41_flags": {"DEFAULTED": true, "AUTO_INHERIT": "x", "PROTECTED": 1}})",
       R"([{"acl.nfs41_flags": "ACL flag [AUTO_INHERIT] is not boolean."}])"},
      {R"({"nfs41_flags": {"X": true}, "acl": [{"type": 1, "perms": {}, "flags": {}, "tag": "owner@"}]})",
       R"([{"acl.0.type": "ACE type must be a string."}, {"acl.nfs41_flags": "Invalid ACL flag: X"}])"},
      // Quoted user text is escaped; non-ASCII text is kept as UTF-8.
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "say \"hi\" \\ \u00e9\u0001"}]})",
       "[{\"acl.0.tag\": \"ACE tag [say \\\"hi\\\" \\\\ \xc3\xa9\\u0001] is invalid.\"}]"},
  };
  for (const ProblemDocument& c : cases) {
    SCOPED_TRACE(c.text);
    const AclImport result = json_text_to_acl(c.text, 1);
    EXPECT_FALSE(result.record);
    ASSERT_TRUE(result.exit);
    EXPECT_EQ(result.exit->status, 65);
    EXPECT_EQ(result.exit->message, c.problems);
    // Validation problems are not system errors, so the request must carry no errno.
    EXPECT_EQ(result.exit->errnum, 0);
  }
}

// Shared by two tests that read message differently: the first compares it as exact text, the
// second uses it as a regular expression.
struct EndingDocument {
  const char* text;
  int status;
  const char* message;
};

// Syntax errors count as bad data and give 65, while an array element that is not an object gives
// 71. In the last document, entries 0 and 1 have already recorded problems when the null at index
// 2 ends the import, and those problems are dropped.
TEST(JsonDocumentTest, SyntaxErrorsAndNonObjectEntriesEndTheImport) {
  const EndingDocument cases[] = {
      {"{\n  \"acl\": [\n    {\"type\": \"ALLOW\",,}\n  ]\n}", 65,
       "JSON error on line 3: string or '}' expected near ','"},
      {"", 65, "JSON error on line 1: '[' or '{' expected near end of file"},
      {R"("acl")", 65, "JSON error on line 1: '[' or '{' expected near '\"acl\"'"},
      {R"({"acl": []} {})", 65, "JSON error on line 1: end of file expected near '{'"},
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"}, "owner@"]})", 71,
       "json_array_get() failed for idx 1"},
      // Problems already found do not change that outcome.
      {R"({"acl": [{}, {}, null]})", 71, "json_array_get() failed for idx 2"},
  };
  for (const EndingDocument& c : cases) {
    SCOPED_TRACE(c.text);
    const AclImport result = json_text_to_acl(c.text, 0);
    EXPECT_FALSE(result.record);
    ASSERT_TRUE(result.exit);
    EXPECT_EQ(result.exit->status, c.status);
    EXPECT_EQ(result.exit->message, c.message);
  }
}

// Documents that give no ACL but leave the process to the caller, with what
// they print on standard error.
struct NoAclDocument {
  const char* text;
  const char* message;
};

// The member name is matched with its case, so "ACL" counts as absent. In the last document the
// import stops at entry 1 with nothing recorded, so the bad "nfs41_flags" value is never looked at
// and only the message about the name appears.
TEST(JsonDocumentTest, MissingAclArrayOrUnresolvablePrincipalGivesNull) {
  const NoAclDocument cases[] = {
      {R"([{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"}])",
       "json_test: {\"acl\": \"ACES array not found\"}\n"},
      {R"({"ACL": []})", "json_test: {\"acl\": \"ACES array not found\"}\n"},
      {R"({"acl": {"0": {}}})", "json_test: {\"acl\": \"ACES array not found\"}\n"},
      // A principal that cannot be set ends the import before later entries
      // are looked at: entry 1's problem is never reported.
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": ""},
                   {"type": "x"}]})",
       "acl_nfs4_set_who(): name [] is invalid\n"},
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"},
                   {"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "who": "no-such-group"}],
           "nfs41_flags": 7})",
       "acl_nfs4_set_who(): name [no-such-group] is invalid\n"},
  };
  for (const NoAclDocument& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureStderr();
    const AclImport result = json_text_to_acl(c.text, 1);
    // Fetching the text also ends the capture. This must happen in each round, since GoogleTest
    // allows only one stderr capture at a time.
    EXPECT_EQ(GetCapturedStderr(), c.message);
    EXPECT_FALSE(result.record);
    EXPECT_FALSE(result.exit);
  }
}

// The conversion works on borrowed references. If it dropped one, the JsonPtr here would release
// the document a second time; if it kept one, the count would be above 1 at the end.
TEST(JsonDocumentTest, DocumentStaysTheCallers) {
  json_error_t error;
  const JsonPtr document(json_loads(R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"}]})", 0,
                                    &error));
  ASSERT_TRUE(document);
  const AclPtr acl(convert_json_to_acl(document.get(), 0));
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->naces, 1u);
  EXPECT_EQ(document->refcount, 1u);
}

// EXPECT_EXIT runs each call in a child process and matches its standard error, which is why the
// brackets in the patterns are escaped. The id 1e3 is refused although it equals 1000, because the
// parser reads a number with an exponent as a real.
TEST(JsonDocumentTest, OuterLayerEndsTheProcessAsAsked) {
  const EndingDocument cases[] = {
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 1e3}]})", 65,
       "^json_test: \\[\\{\"acl.0.id\": \"ACE id is not an integer.\"\\}\\]\n$"},
      {"{\"acl\":\n\n[}", 65, "^json_test: JSON error on line 3: unexpected token near '}'\n$"},
      {R"({"acl": [[]]})", 71, "^json_test: json_array_get\\(\\) failed for idx 0\n$"},
  };
  for (const EndingDocument& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EXIT(acl_nfs4_from_json(c.text, 1), testing::ExitedWithCode(c.status), c.message);
  }
  // A valid document must return normally, so this call runs in the test process itself.
  const AclPtr acl(acl_nfs4_from_json(R"({"acl": [], "nfs41_flags": {"DEFAULTED": true}})", 1));
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->acl_flags, ACL4_DEFAULTED);
}

// Both a JSON object and a null pointer must be refused as verrors, each with its own warning.
TEST(JsonVerrorsTest, AppendsOneObjectPerProblemAndRefusesNonArrays) {
  const JsonPtr verrors(json_array());
  EXPECT_EQ(json_verrors_append(verrors.get(), "acl.0.type", "first"), 0);
  EXPECT_EQ(json_verrors_append(verrors.get(), "acl.nfs41_flags", "second"), 0);
  const CStringPtr text(json_dumps(verrors.get(), 0));
  EXPECT_STREQ(text.get(), R"([{"acl.0.type": "first"}, {"acl.nfs41_flags": "second"}])");

  const JsonPtr not_array(json_object());
  CaptureStderr();
  EXPECT_EQ(json_verrors_append(not_array.get(), "acl.1.tag", "message"), -1);
  EXPECT_EQ(json_verrors_append(nullptr, "acl.1.tag", "message"), -1);
  EXPECT_EQ(GetCapturedStderr(),
            "json_test: verrors is not an array. Cannot append error: message for field: acl.1.tag\n"
            "json_test: verrors is not an array. Cannot append error: message for field: acl.1.tag\n");
  // The refused append must not have stored the message as a member of the object instead.
  EXPECT_EQ(json_object_size(not_array.get()), 0u);
}

}  // namespace
