/*
 * Checks the JSON export of ACLs in two ways: against literal JSON text, and by importing the
 * exported text again. The literal tables go through testsupport::acl_from_fields,
 * acl_nfs4_to_json and dumped, so member names, values and order are all compared. The round trips
 * compare the imported ACL with the original. Expected names, such as alice for uid 1000, depend
 * on the user and group database that the test runs with, so a change there changes the expected
 * text.
 */
#include "json/acl_to_json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "json/json_owners.h"
#include "json/nfs4_json_to_acl.h"
#include "support/acl_builders.h"

namespace {

using Ace = testsupport::AceFields;

// 0x8f holds the four inheritance flags and INHERITED; with the two access flags this makes the
// seven named ones. The group flag, 0x40, is left out because on owner@ it would add an
// unnamed_flags member.
constexpr uint32_t kAllFlags = 0x8f | ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG;
constexpr uint32_t kGroup = ACE4_IDENTIFIER_GROUP;
const std::string kLongName = "u" + std::string(385, 'x') + "z";  // 387 characters, uid 1051

// json_dumps returns a malloc'd string that CStringPtr frees, or null when value is null, which
// then shows as a plain mismatch. Compact output keeps the order in which members were added, so
// comparing the text also checks that order.
std::string dumped(const json_t* value) {
  const CStringPtr text(json_dumps(value, JSON_COMPACT));
  return text ? text.get() : "(not dumped)";
}

// The ACL is built as a directory's, with this one entry. json_object_get and json_array_get
// return borrowed references, so the text has to be made while document is still alive. A refused
// export comes back as a text that no case expects.
std::string exported_entry(const Ace& ace, JsonPrincipals principals) {
  const AclPtr acl = testsupport::acl_from_fields(1, 0, {ace});
  const JsonPtr document = acl_nfs4_to_json(acl.get(), nullptr, principals);
  if (!document) return "(refused)";
  return dumped(json_array_get(json_object_get(document.get(), "acl"), 0));
}

// element is a std::string because the long-name case joins it at run time, and a char pointer
// into that temporary would dangle.
struct EntryCase {
  const char* what;
  Ace ace;
  JsonPrincipals principals;
  std::string element;
};

// Unnamed flags appear where they differ from what the tag implies: group@ implies 64, so owner@
// with 64 writes 64 and group@ without it writes 0. The mask 0x80000201 splits into READ_DATA for
// bit 0x1 and the number 0x80000200, which is 2147484160. A named principal goes by its id when
// ids are asked for, when it has no name, or when its name is a number, as with uid 1060.
TEST(AclToJsonTest, EntryUsesTheImportNames) {
  const auto names = JsonPrincipals::names;
  const auto ids = JsonPrincipals::ids;
  const EntryCase cases[] = {
      {"allow, empty mask", {0, 0, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"owner@"})"},
      {"deny", {1, 0, ACE4_READ_DATA | ACE4_WRITE_DATA, NFS4_WHO_EVERYONE, -1}, names,
       R"({"type":"DENY","perms":{"READ_DATA":true,"WRITE_DATA":true},"flags":{},"tag":"everyone@"})"},
      {"audit", {2, 0, ACE4_DELETE, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"AUDIT","perms":{"DELETE":true},"flags":{},"tag":"owner@"})"},
      {"alarm", {3, 0, ACE4_SYNCHRONIZE, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALARM","perms":{"SYNCHRONIZE":true},"flags":{},"tag":"owner@"})"},
      {"every permission bit", {0, 0, ACE4_FULL_SET, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{"READ_DATA":true,"WRITE_DATA":true,"EXECUTE":true,"APPEND_DATA":true,)"
       R"("DELETE_CHILD":true,"DELETE":true,"READ_ATTRIBUTES":true,"WRITE_ATTRIBUTES":true,)"
       R"("READ_NAMED_ATTRS":true,"WRITE_NAMED_ATTRS":true,"READ_ACL":true,"WRITE_ACL":true,)"
       R"("WRITE_OWNER":true,"SYNCHRONIZE":true},"flags":{},"tag":"owner@"})"},
      {"every flag", {0, kAllFlags, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{"FILE_INHERIT":true,"DIRECTORY_INHERIT":true,"INHERIT_ONLY":true,)"
       R"("NO_PROPAGATE_INHERIT":true,"SUCCESSFUL_ACCESS":true,"FAILED_ACCESS":true,"INHERITED":true},)"
       R"("tag":"owner@"})"},
      {"inherit-only alone names FILE_INHERIT false, or the import refuses it",
       {0, ACE4_INHERIT_ONLY_ACE, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{"INHERIT_ONLY":true,"FILE_INHERIT":false},"tag":"owner@"})"},
      {"inherit-only beside directory inheritance needs nothing more",
       {0, ACE4_INHERIT_ONLY_ACE | ACE4_DIRECTORY_INHERIT_ACE, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{"DIRECTORY_INHERIT":true,"INHERIT_ONLY":true},"tag":"owner@"})"},
      {"group@ leaves the group flag to its tag", {0, kGroup, 0, NFS4_WHO_GROUP, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"group@"})"},
      {"owner@ with the group flag keeps it as unnamed flags", {0, kGroup, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"owner@","unnamed_flags":64})"},
      {"group@ without the group flag", {0, ACE4_INHERITED_ACE, 0, NFS4_WHO_GROUP, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{"INHERITED":true},"tag":"group@","unnamed_flags":0})"},
      {"a flag bit without a name", {0, 0x100, 0, NFS4_WHO_OWNER, -1}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"owner@","unnamed_flags":256})"},
      {"mask bits beyond the named ones", {0, 0, 0x80000201, NFS4_WHO_EVERYONE, -1}, names,
       R"({"type":"ALLOW","perms":{"READ_DATA":true},"flags":{},"tag":"everyone@","unnamed_perms":2147484160})"},
      {"named user", {0, 0, 0, NFS4_WHO_NAMED, 1000}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","who":"alice"})"},
      {"named group", {0, kGroup, 0, NFS4_WHO_NAMED, 50}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"GROUP","who":"staff"})"},
      {"user and group of one name, each from its own database", {0, 0, 0, NFS4_WHO_NAMED, 1020}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","who":"shared"})"},
      {"group shared", {0, kGroup, 0, NFS4_WHO_NAMED, 1030}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"GROUP","who":"shared"})"},
      {"a group id is not looked up among users", {0, 0, 0, NFS4_WHO_NAMED, 1030}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","id":1030})"},
      {"user whose name is digits", {0, 0, 0, NFS4_WHO_NAMED, 1060}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","id":1060})"},
      {"id without a name", {0, 0, 0, NFS4_WHO_NAMED, 4242}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","id":4242})"},
      {"negative id", {0, kGroup, 0, NFS4_WHO_NAMED, -2}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"GROUP","id":-2})"},
      {"name longer than the text form prints", {0, 0, 0, NFS4_WHO_NAMED, 1051}, names,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","who":")" + kLongName + R"("})"},
      {"numeric ids for a named user", {0, 0, 0, NFS4_WHO_NAMED, 1000}, ids,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"USER","id":1000})"},
      {"numeric ids for a named group", {0, kGroup, 0, NFS4_WHO_NAMED, 50}, ids,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"GROUP","id":50})"},
      {"numeric ids leave special principals alone", {0, 0, 0, NFS4_WHO_EVERYONE, -1}, ids,
       R"({"type":"ALLOW","perms":{},"flags":{},"tag":"everyone@"})"},
  };
  for (const EntryCase& c : cases) {
    EXPECT_EQ(exported_entry(c.ace, c.principals), c.element) << c.what;
  }
}

// No owner is passed, so the document has no owner or group member. The flag values combine as
// bits: 0x6 is PROTECTED with DEFAULTED, and 0x7 adds AUTOINHERIT. The path with quotes and a
// newline checks the escaping.
TEST(AclToJsonTest, DocumentHasThePathFirstAndTheAclFlagsOnlyWhenSet) {
  const struct {
    uint32_t acl_flags;
    const char* path;
    const char* document;
  } cases[] = {
      {0, nullptr, R"({"acl":[]})"},
      {0x1, nullptr, R"({"acl":[],"nfs41_flags":{"AUTOINHERIT":true}})"},
      {0x6, "/m/f", R"({"path":"/m/f","acl":[],"nfs41_flags":{"PROTECTED":true,"DEFAULTED":true}})"},
      {0x7, "dir/a \"b\"\n", R"({"path":"dir/a \"b\"\n","acl":[],)"
                               R"("nfs41_flags":{"AUTOINHERIT":true,"PROTECTED":true,"DEFAULTED":true}})"},
  };
  for (const auto& c : cases) {
    const AclPtr acl = testsupport::acl_from_fields(0, c.acl_flags, {});
    const JsonPtr document = acl_nfs4_to_json(acl.get(), c.path, JsonPrincipals::names);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(dumped(document.get()), c.document) << c.acl_flags;
  }
}

// The rows fail at different depths: the ACL flag 0x8 before a document exists, type 4 at the
// start of its entry, and whotype 4 after type, perms and flags were already added to it. Even
// then the result has to be null, not a half-built document.
TEST(AclToJsonTest, RefusesWhatTheDocumentCannotCarry) {
  const struct {
    const char* what;
    Ace ace;
    uint32_t acl_flags;
    const char* path;
    int error;
  } cases[] = {
      {"type above 3", {4, 0, 0, NFS4_WHO_OWNER, -1}, 0, nullptr, EINVAL},
      {"whotype above 3", {0, 0, 0, 4, -1}, 0, nullptr, EINVAL},
      {"ACL flag without a name", {0, 0, 0, NFS4_WHO_OWNER, -1}, 0x8, nullptr, EINVAL},
  };
  for (const auto& c : cases) {
    const AclPtr acl = testsupport::acl_from_fields(1, c.acl_flags, {c.ace});
    // Cleared so that an EINVAL left by an earlier row can't satisfy the check below.
    errno = 0;
    EXPECT_EQ(acl_nfs4_to_json(acl.get(), c.path, JsonPrincipals::names), nullptr) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  errno = 0;
  EXPECT_EQ(acl_nfs4_to_json(nullptr, nullptr, JsonPrincipals::names), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// Exported, dumped as the program writes it, and imported again.
struct RoundTrip {
  const char* what;
  int is_directory;
  uint32_t acl_flags;
  std::vector<Ace> entries;
};

TEST(AclToJsonTest, ImportOfTheExportGivesTheSameAcl) {
  // Some entries need extra members to survive. INHERIT_ONLY without an inheritance flag goes out
  // with FILE_INHERIT false; the mask 0xffffffff goes out as its named permissions plus one number
  // for the rest; everyone@ with the group flag and 0x100 goes out with unnamed_flags 320. Uid
  // 1060 and gid -2 travel as ids in both forms, while uid 1000 travels as alice or as 1000.
  const RoundTrip cases[] = {
      {"directory: every type, flag and principal kind",
       1,
       ACL4_AUTO_INHERIT | ACL4_PROTECTED | ACL4_DEFAULTED,
       {{0, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, ACE4_FULL_SET, NFS4_WHO_OWNER, -1},
        {1, ACE4_INHERIT_ONLY_ACE | kGroup, ACE4_WRITE_DATA, NFS4_WHO_GROUP, -1},
        {0, ACE4_INHERIT_ONLY_ACE | ACE4_NO_PROPAGATE_INHERIT_ACE, ACE4_EXECUTE, NFS4_WHO_EVERYONE, -1},
        {2, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, ACE4_DELETE, NFS4_WHO_NAMED, 1000},
        {3, ACE4_INHERITED_ACE | kGroup, ACE4_READ_ACL, NFS4_WHO_NAMED, 1000},
        {0, kAllFlags, 0, NFS4_WHO_NAMED, 1060},
        {1, kGroup, ACE4_WRITE_OWNER, NFS4_WHO_NAMED, 2000},
        {0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1051},
        {0, kGroup, ACE4_READ_DATA, NFS4_WHO_NAMED, -2},
        {0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 4242}}},
      {"file: no inheritance, one flag",
       0,
       ACL4_PROTECTED,
       {{0, 0, ACE4_READ_DATA | ACE4_APPEND_DATA, NFS4_WHO_OWNER, -1},
        {2, ACE4_FAILED_ACCESS_ACE_FLAG | ACE4_INHERITED_ACE, ACE4_WRITE_ACL, NFS4_WHO_NAMED, 1020},
        {0, kGroup, ACE4_SYNCHRONIZE, NFS4_WHO_NAMED, 1030}}},
      {"bits without names, and the group flag as stored on each special principal",
       1,
       0,
       {{0, kGroup, ACE4_READ_DATA | 0x200, NFS4_WHO_OWNER, -1},
        {0, 0, ACE4_READ_DATA, NFS4_WHO_OWNER, -1},
        {0, kGroup, 0x80000000, NFS4_WHO_GROUP, -1},
        {1, ACE4_FILE_INHERIT_ACE, ACE4_WRITE_DATA, NFS4_WHO_GROUP, -1},
        {0, kGroup | 0x100, ACE4_EXECUTE, NFS4_WHO_EVERYONE, -1},
        {0, 0, 0xffffffff, NFS4_WHO_EVERYONE, -1},
        {0, kGroup | 0x80000000, 0x400, NFS4_WHO_NAMED, 50},
        {0, 0x200, ACE4_READ_DATA, NFS4_WHO_NAMED, 1000}}},
  };
  for (const RoundTrip& c : cases) {
    for (const JsonPrincipals principals : {JsonPrincipals::names, JsonPrincipals::ids}) {
      const AclPtr original = testsupport::acl_from_fields(c.is_directory, c.acl_flags, c.entries);
      const JsonPtr document = acl_nfs4_to_json(original.get(), "/some/path", principals);
      ASSERT_NE(document, nullptr) << c.what;
      const CStringPtr text(json_dumps(document.get(), 0));
      AclImport imported = json_text_to_acl(text.get(), c.is_directory);
      // The import hands back a request to end the process instead of carrying it out, so a
      // refusal fails only this test. The streamed part runs only on failure, when exit does hold
      // a message.
      ASSERT_FALSE(imported.exit) << c.what << ": " << imported.exit->message << "\n" << text.get();
      // A null record can also come without an exit request, and must be caught before it is
      // dereferenced.
      ASSERT_NE(imported.record, nullptr) << c.what;
      EXPECT_TRUE(acl_nfs4_acl_same(imported.record.get(), original.get())) << c.what << "\n" << text.get();
      EXPECT_EQ(imported.record->acl_flags, original->acl_flags) << c.what;
    }
  }
}

}  // namespace

// A principal kept as written goes out by its "who" whatever the principal
// form, and comes back as the same kept name; one that is not UTF-8 (as an
// NFS client may hand it over) goes out as a readable "who" and its bytes in
// "who_hex", which the import takes back.
TEST(AclToJsonTest, KeptPrincipalsTravelByTheirWho) {
  // The byte 0xff (octal 377) starts no UTF-8 sequence, so who shows U+FFFD there and who_hex
  // begins with 62ff62. In the last row c3 a9 is a valid pair and stays, while the second c3 is
  // followed by @ and is replaced alone. The literal is split after the byte bd because a
  // following b would be read as part of the hex escape.
  const struct {
    std::string name;
    std::string members;
  } cases[] = {
      {"eng@other.example", R"("who":"eng@other.example")"},
      {"b\377b@other.example", "\"who\":\"b\xef\xbf\xbd" R"(b@other.example","who_hex":"62ff62406f746865722e6578616d706c65")"},
      {"\xc3\xa9ng\xc3@x", "\"who\":\"\xc3\xa9ng\xef\xbf\xbd" R"(@x","who_hex":"c3a96e67c34078")"},
  };
  for (const auto& c : cases) {
    // A kept principal is written before the principal form is looked at, so both forms expect the
    // same element.
    for (const JsonPrincipals principals : {JsonPrincipals::names, JsonPrincipals::ids}) {
      AclPtr acl(nfs4_new_acl(1));
      nfs4_ace* ace = nfs4_new_ace(1, 0, kGroup, ACE4_READ_DATA, NFS4_WHO_NAMED, -1);
      ace->who_name = c.name;
      ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), ace, 0), 0);
      const JsonPtr document = acl_nfs4_to_json(acl.get(), nullptr, principals);
      ASSERT_NE(document, nullptr) << c.name;
      const json_t* element = json_array_get(json_object_get(document.get(), "acl"), 0);
      // flags stays empty although the group flag is set: the GROUP tag already implies it.
      EXPECT_EQ(dumped(element),
                R"({"type":"ALLOW","perms":{"READ_DATA":true},"flags":{},"tag":"GROUP",)" + c.members + "}");
      const CStringPtr text(json_dumps(document.get(), 0));
      AclPtr back(acl_nfs4_from_json(text.get(), 1));
      ASSERT_NE(back, nullptr) << c.name;
      // Compares the exact bytes, so an import that took the U+FFFD text of who over who_hex would
      // fail here.
      EXPECT_EQ(acl_nfs4_first_ace(back.get())->who_name, c.name);
      EXPECT_TRUE(acl_nfs4_acl_equal(back.get(), acl.get())) << c.name;
    }
  }
}
