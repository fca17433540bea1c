/*
 * Checks the conversion of one "acl" element to an entry, from JSON text to the finished fields or
 * the recorded problems. Tables of elements run through convert, which parses the text, calls
 * json_entry_to_ace and keeps both the result and the error array as text. The outcomes told apart
 * are an entry, a recorded problem, an entry dropped without a problem, and a request to end the
 * process. The last of these needs the JSON library's allocator to fail, which a fixture arranges
 * and undoes because that setting is shared by the whole process.
 */
#include "json/json_to_ace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "json/json_owners.h"

namespace {

// Parses a literal of a test. Text that does not parse fails the test here with the parser's
// reason, and the null pointer still goes back to the caller, since a function that returns a
// value cannot use the ASSERT macros.
JsonPtr parse(const char* text) {
  json_error_t error;
  JsonPtr value(json_loads(text, 0, &error));
  EXPECT_TRUE(value) << text << ": " << error.text;
  return value;
}

// Compares error arrays as text, which checks the number of problems, their order, labels and
// messages in one step. Each problem is an object with a single member, so the order of members
// within an object does not matter.
std::string render(const json_t* verrors) {
  const CStringPtr text(json_dumps(verrors, 0));
  // json_dumps gives NULL when it fails; the placeholder matches no expected text, so the
  // comparison fails instead of a string being built from a null pointer.
  return text ? text.get() : "<not rendered>";
}

// One element converted at index 3 into a fresh error array.
struct Converted {
  // At most one of its record and exit is set. Both are empty when the entry was dropped, whether
  // or not a problem was recorded.
  AceImport result;
  std::string problems;
};

// Runs one element through the conversion. The index is fixed at 3, so the labels expected in the
// tables begin with "acl.3."; the error array starts empty, so a problem found in it comes from
// this element alone.
Converted convert(const char* element_text, int is_directory = 1) {
  const JsonPtr element = parse(element_text);
  const JsonPtr verrors(json_array());
  AceImport result = json_entry_to_ace(element.get(), is_directory, 3, verrors.get());
  // The element and the error array are released when this function returns, so the problems leave
  // it as text.
  return {std::move(result), render(verrors.get())};
}

// An element and the fields its entry must have. For owner@, group@ and everyone@ the expected
// who_id is -1, the value the entry is created with; is_directory is 0 only in the cases that show
// inheritance flags being kept for a file.
struct ValidEntry {
  const char* element;
  int is_directory;
  uint32_t type;
  uint32_t access_mask;
  uint32_t flags;
  uint32_t whotype;
  int32_t who_id;
};

// Traces an element through all its steps. In the DENY case WRITE_DATA (0x2) and APPEND_DATA (0x4)
// make 0x6 and the false EXECUTE adds nothing; the empty flags give 0, then the tag "GROUP" adds
// ACE4_IDENTIFIER_GROUP and "id" gives 100. The cases that use "who" depend on the user and group
// databases the test runs with: they must hold the user alice as 1000 and the groups devs as 2000
// and staff as 50.
TEST(JsonEntryTest, ValidElementsGiveTheEntryTheyDescribe) {
  const ValidEntry cases[] = {
      {R"({"type": "ALLOW", "perms": {"BASIC": "FULL_CONTROL"}, "flags": {"BASIC": "NOINHERIT"}, "tag": "owner@"})",
       1, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0x1f01ff, 0, NFS4_WHO_OWNER, -1},
      {R"({"type": "DENY", "perms": {"WRITE_DATA": true, "APPEND_DATA": true, "EXECUTE": false}, "flags": {},
           "tag": "GROUP", "id": 100})",
       1, ACE4_ACCESS_DENIED_ACE_TYPE, 0x6, ACE4_IDENTIFIER_GROUP, NFS4_WHO_NAMED, 100},
      // "BASIC" alone counts; the other member is ignored.
      {R"({"type": "AUDIT", "perms": {"BASIC": "READ", "WRITE_DATA": true}, "flags": {}, "tag": "everyone@"})",
       1, ACE4_SYSTEM_AUDIT_ACE_TYPE, 0x200a9, 0, NFS4_WHO_EVERYONE, -1},
      {R"({"type": "ALARM", "perms": {"BASIC": "TRAVERSE"}, "flags": {}, "tag": "owner@"})",
       1, ACE4_SYSTEM_ALARM_ACE_TYPE, 0x200a8, 0, NFS4_WHO_OWNER, -1},
      {R"({"type": "ALLOW", "perms": {"BASIC": "MODIFY"}, "flags": {}, "tag": "owner@"})",
       1, 0, 0x1301ff, 0, NFS4_WHO_OWNER, -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"})", 1, 0, 0, 0, NFS4_WHO_OWNER, -1},
      // Every single permission and flag name, each with its own bit.
      {R"({"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, "EXECUTE": true, "APPEND_DATA": true,
           "DELETE_CHILD": true, "DELETE": true, "READ_ATTRIBUTES": true, "WRITE_ATTRIBUTES": true,
           "READ_NAMED_ATTRS": true, "WRITE_NAMED_ATTRS": true, "READ_ACL": true, "WRITE_ACL": true,
           "WRITE_OWNER": true, "SYNCHRONIZE": true},
           "flags": {"FILE_INHERIT": true, "DIRECTORY_INHERIT": true, "INHERIT_ONLY": true,
           "NO_PROPAGATE_INHERIT": true, "SUCCESSFUL_ACCESS": true, "FAILED_ACCESS": true, "INHERITED": true},
           "tag": "owner@"})",
       1, 0, ACE4_FULL_SET, 0xbf, NFS4_WHO_OWNER, -1},
      {R"({"type": "ALLOW", "perms": {"READ_ACL": true, "SYNCHRONIZE": true, "DELETE": false}, "flags":
           {"NO_PROPAGATE_INHERIT": true, "INHERITED": true}, "tag": "owner@"})",
       1, 0, ACE4_READ_ACL | ACE4_SYNCHRONIZE, ACE4_NO_PROPAGATE_INHERIT_ACE | ACE4_INHERITED_ACE, NFS4_WHO_OWNER,
       -1},
      // A member set to false still counts as present beside INHERIT_ONLY.
      {R"({"type": "ALLOW", "perms": {}, "flags": {"INHERIT_ONLY": true, "FILE_INHERIT": false}, "tag": "owner@"})",
       1, 0, 0, ACE4_INHERIT_ONLY_ACE, NFS4_WHO_OWNER, -1},
      // Inheritance flags are kept for a file's entry too.
      {R"({"type": "ALLOW", "perms": {}, "flags": {"BASIC": "INHERIT"}, "tag": "owner@"})",
       0, 0, 0, 0x3, NFS4_WHO_OWNER, -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"DIRECTORY_INHERIT": true, "INHERIT_ONLY": true}, "tag": "owner@"})",
       0, 0, 0, 0xa, NFS4_WHO_OWNER, -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "group@"})", 1, 0, 0, ACE4_IDENTIFIER_GROUP,
       NFS4_WHO_GROUP, -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"BASIC": "INHERIT"}, "tag": "group@"})", 1, 0, 0,
       0x3 | ACE4_IDENTIFIER_GROUP, NFS4_WHO_GROUP, -1},
      // "id" wins over "who", which would name nobody.
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 1001, "who": "no-such-user"})",
       1, 0, 0, 0, NFS4_WHO_NAMED, 1001},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "alice"})", 1, 0, 0, 0, NFS4_WHO_NAMED,
       1000},
      // A user of that name exists (uid 1060), but digits are an id.
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "2000"})", 1, 0, 0, 0, NFS4_WHO_NAMED,
       2000},
      // Looked up among the groups: the group "alice" is 1000, the group "devs" 2000.
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "who": "devs"})", 1, 0, 0,
       ACE4_IDENTIFIER_GROUP, NFS4_WHO_NAMED, 2000},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "who": "staff"})", 1, 0, 0,
       ACE4_IDENTIFIER_GROUP, NFS4_WHO_NAMED, 50},
      // The edges of the id range; the stored id is the low 32 bits.
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 4294967295})", 1, 0, 0, 0, NFS4_WHO_NAMED,
       -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 4294967294})", 1, 0, 0, 0, NFS4_WHO_NAMED,
       -2},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": -1})", 1, 0, 0, 0, NFS4_WHO_NAMED, -1},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": -2147483648})", 1, 0, 0, 0,
       NFS4_WHO_NAMED, INT32_MIN},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 2147483648})", 1, 0, 0, 0,
       NFS4_WHO_NAMED, INT32_MIN},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 0, "extra": [1, 2]})", 1, 0, 0, 0,
       NFS4_WHO_NAMED, 0},
  };
  for (const ValidEntry& c : cases) {
    SCOPED_TRACE(c.element);
    const Converted converted = convert(c.element, c.is_directory);
    EXPECT_FALSE(converted.result.exit);
    // Stops the test when there is no entry, because the next line dereferences it.
    ASSERT_TRUE(converted.result.record);
    const nfs4_ace& ace = *converted.result.record;
    EXPECT_EQ(ace.type, c.type);
    EXPECT_EQ(ace.access_mask, c.access_mask);
    // Depends on the order of the steps: convert_flags assigns the field and convert_principal
    // then adds the group flag to it. For group@ with "INHERIT" that is 0x3 and then 0x43; the
    // other way round the assignment would wipe the group flag. The case with every flag name
    // expects 0xbf, which lacks 0x40, because no flag name stands for the group flag and only the
    // tag sets it there.
    EXPECT_EQ(ace.flags, c.flags);
    EXPECT_EQ(ace.whotype, c.whotype);
    // An id is cut to its low 32 bits and read as signed: 4294967294 is 0xfffffffe and becomes -2,
    // and 2147483648 is 0x80000000 and becomes INT32_MIN, the same id that -2147483648 gives.
    EXPECT_EQ(ace.who_id, c.who_id);
    EXPECT_EQ(converted.problems, "[]");
  }
}

// An element that must give no entry, and the whole error array it must leave behind.
struct BadEntry {
  const char* element;
  const char* problems;  // the error array as rendered
};

// Most elements have one bad part and three good ones, so the comparison also shows that the good
// parts add no problem. The case with "FULL_CONTROL" before "X" relies on members being visited in
// the order written: the visit stops at the unknown name and never judges the 1. In the id cases
// 100.0 is refused because JSON parses it as a real, and -9223372036854775808 is the lowest value
// the parser can hold, so it reaches the range check. The last but one lists its members
// backwards, yet the problems follow the order of the steps.
TEST(JsonEntryTest, EachProblemIsRecordedUnderItsLabel) {
  const BadEntry cases[] = {
      // type
      {R"({"perms": {}, "flags": {}, "tag": "owner@"})", R"([{"acl.3.type": "ACE 'type' field is required."}])"},
      {R"({"type": 0, "perms": {}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.type": "ACE type must be a string."}])"},
      {R"({"type": null, "perms": {}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.type": "ACE type must be a string."}])"},
      {R"({"type": "allow", "perms": {}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.type": "Invalid ACE type: allow"}])"},
      {R"({"type": "READ_DATA", "perms": {}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.type": "Invalid ACE type: READ_DATA"}])"},
      // perms
      {R"({"type": "ALLOW", "flags": {}, "tag": "owner@"})", R"([{"acl.3.perms": "ACE 'perms' field is required."}])"},
      {R"({"type": "ALLOW", "perms": ["READ_DATA"], "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "ACE perms is not a JSON object."}])"},
      {R"({"type": "ALLOW", "perms": {"BASIC": true}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "BASIC ACE permset is not a string."}])"},
      {R"({"type": "ALLOW", "perms": {"BASIC": "read"}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "Invalid BASIC ACE type: read"}])"},
      {R"({"type": "ALLOW", "perms": {"BASIC": "READ_DATA"}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "Invalid BASIC ACE type: READ_DATA"}])"},
      {R"({"type": "ALLOW", "perms": {"READ_DATA": 1}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "ACE perm [READ_DATA] is not boolean."}])"},
      {R"({"type": "ALLOW", "perms": {"read_data": true}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "Invalid ACE perm: read_data"}])"},
      // The value is judged before the name, and the first problem ends the visit.
      {R"({"type": "ALLOW", "perms": {"read_data": "yes"}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "ACE perm [read_data] is not boolean."}])"},
      {R"({"type": "ALLOW", "perms": {"EXECUTE": true, "FULL_CONTROL": true, "X": 1}, "flags": {}, "tag": "owner@"})",
       R"([{"acl.3.perms": "Invalid ACE perm: FULL_CONTROL"}])"},
      // flags
      {R"({"type": "ALLOW", "perms": {}, "tag": "owner@"})", R"([{"acl.3.flags": "ACE 'flags' field is required."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": "INHERIT", "tag": "owner@"})",
       R"([{"acl.3.flags": "ACE flags is not a JSON object."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"BASIC": 3}, "tag": "owner@"})",
       R"([{"acl.3.flags": "BASIC ACE flagset is not a string."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"BASIC": "inherit"}, "tag": "owner@"})",
       R"([{"acl.3.flags": "Invalid BASIC ACE flag type: inherit"}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"FILE_INHERIT": "true"}, "tag": "owner@"})",
       R"([{"acl.3.flags": "ACE flag [FILE_INHERIT] is not boolean."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"IDENTIFIER_GROUP": true}, "tag": "owner@"})",
       R"([{"acl.3.flags": "Invalid ACE flag: IDENTIFIER_GROUP"}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"INHERIT_ONLY": true}, "tag": "owner@"})",
       R"([{"acl.3.flags": "INHERIT_ONLY flag requires additional DIRECTORY_INHERIT or FILE_INHERIT flag."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"INHERIT_ONLY": false, "INHERITED": true}, "tag": "owner@"})",
       R"([{"acl.3.flags": "INHERIT_ONLY flag requires additional DIRECTORY_INHERIT or FILE_INHERIT flag."}])"},
      // tag
      {R"({"type": "ALLOW", "perms": {}, "flags": {}})", R"([{"acl.3.tag": "ACE 'tag' field is required."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": {"USER": 1}})",
       R"([{"acl.3.tag": "ACE tag is not a string."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "OWNER@"})",
       R"([{"acl.3.tag": "ACE tag [OWNER@] is invalid."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "user", "id": 1000})",
       R"([{"acl.3.tag": "ACE tag [user] is invalid."}])"},
      // id and who
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": "1000"})",
       R"([{"acl.3.id": "ACE id is not an integer."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "id": 100.0, "who": "users"})",
       R"([{"acl.3.id": "ACE id is not an integer."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 4294967296})",
       R"([{"acl.3.id": "ACE id [4294967296] is out of range."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "id": -2147483649})",
       R"([{"acl.3.id": "ACE id [-2147483649] is out of range."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": -9223372036854775808})",
       R"([{"acl.3.id": "ACE id [-9223372036854775808] is out of range."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": 1000})",
       R"([{"acl.3.who": "ACE who is not a string."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER"})",
       R"([{"acl.3.id": "ACE principal for [USER] is unspecified."}])"},
      // "who_hex" wins over "who", so it must give the bytes of a name.
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "bob@x", "who_hex": "626"})",
       R"([{"acl.3.who_hex": "ACE who_hex is not the hexadecimal digits of a name."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who_hex": "62zz"})",
       R"([{"acl.3.who_hex": "ACE who_hex is not the hexadecimal digits of a name."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who_hex": "620062"})",
       R"([{"acl.3.who_hex": "ACE who_hex is not the hexadecimal digits of a name."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who_hex": ""})",
       R"([{"acl.3.who_hex": "ACE who_hex is not the hexadecimal digits of a name."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "who_hex": 98})",
       R"([{"acl.3.who_hex": "ACE who_hex is not the hexadecimal digits of a name."}])"},
      {R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "ID": 100})",
       R"([{"acl.3.id": "ACE principal for [GROUP] is unspecified."}])"},
      // One problem for each of the four parts, in the order type, perms, flags, principal.
      {R"({})", R"([{"acl.3.type": "ACE 'type' field is required."}, {"acl.3.perms": "ACE 'perms' field is required."}, )"
                R"({"acl.3.flags": "ACE 'flags' field is required."}, {"acl.3.tag": "ACE 'tag' field is required."}])"},
      {R"({"tag": "USER", "id": true, "flags": {"x": 1}, "perms": {"BASIC": "x"}, "type": "x"})",
       R"([{"acl.3.type": "Invalid ACE type: x"}, {"acl.3.perms": "Invalid BASIC ACE type: x"}, )"
       R"({"acl.3.flags": "ACE flag [x] is not boolean."}, {"acl.3.id": "ACE id is not an integer."}])"},
      // User text is escaped as JSON requires.
      {R"({"type": "AL\"LOW", "perms": {"a\\b": true}, "flags": {"BASIC": "tab\there"}, "tag": "new\nline"})",
       R"([{"acl.3.type": "Invalid ACE type: AL\"LOW"}, {"acl.3.perms": "Invalid ACE perm: a\\b"}, )"
       R"({"acl.3.flags": "Invalid BASIC ACE flag type: tab\there"}, {"acl.3.tag": "ACE tag [new\nline] is invalid."}])"},
  };
  for (const BadEntry& c : cases) {
    SCOPED_TRACE(c.element);
    const Converted converted = convert(c.element);
    // The steps went on to the end after the problem was recorded; the entry is withheld because
    // the error array is no longer empty. Recording succeeded, so there is no request to end the
    // process.
    EXPECT_FALSE(converted.result.record);
    EXPECT_FALSE(converted.result.exit);
    EXPECT_EQ(converted.problems, c.problems);
  }
}

// The conversion looks at the size of the whole array, not at what this element added. The second
// element is valid and adds nothing, but the problem left by element 0 is enough to withhold its
// entry, and the array must come back unchanged.
TEST(JsonEntryTest, NoEntryOnceAnEarlierElementHasAProblem) {
  const JsonPtr verrors = parse(R"([{"acl.0.type": "Invalid ACE type: x"}])");
  const JsonPtr valid = parse(R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"})");
  const AceImport result = json_entry_to_ace(valid.get(), 1, 1, verrors.get());
  EXPECT_FALSE(result.record);
  EXPECT_FALSE(result.exit);
  EXPECT_EQ(render(verrors.get()), R"([{"acl.0.type": "Invalid ACE type: x"}])");
}

// A principal that cannot be set drops the entry without a recorded problem.
TEST(JsonEntryTest, UnresolvablePrincipalGivesNoEntryAndNoProblem) {
  // All of these pass the checks of the element's shape and fail only when acl_nfs4_set_who is
  // asked for the principal. An empty "who" is still a string, so it gets that far, whereas an
  // empty "who_hex" is a recorded problem. The digits 4294967295 are refused as a "who" although
  // the same number is accepted as an "id".
  const char* const elements[] = {
      R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "no-such-user"})",
      R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": ""})",
      // carol is a user only; "GROUP" looks among the groups.
      R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "GROUP", "who": "carol"})",
      R"({"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": "4294967295"})",
  };
  for (const char* element : elements) {
    SCOPED_TRACE(element);
    const Converted converted = convert(element);
    EXPECT_FALSE(converted.result.record);
    EXPECT_FALSE(converted.result.exit);
    // The array stays empty, so the caller can learn of the drop only from the absent entry.
    EXPECT_EQ(converted.problems, "[]");
  }
}

// Lets the JSON library's allocations succeed until failing() is called.
class JsonAllocationFailureTest : public testing::Test {
 protected:
  // Puts the C allocator back after each test, also when an ASSERT left the test early; otherwise
  // the tests that follow in the same process could not parse anything. A test may also call it
  // itself, as calling it twice does no harm.
  void TearDown() override { json_set_alloc_funcs(std::malloc, std::free); }
  // Only allocation is refused. Releasing stays with std::free, so values made before this call
  // can still be released while it is in force.
  static void failing() { json_set_alloc_funcs(refuse, std::free); }

 private:
  // Fails as malloc does on exhausted memory. errno has to be set here because the tests expect
  // ENOMEM in the exit request and its text in the final message.
  static void* refuse(size_t) {
    errno = ENOMEM;
    return nullptr;
  }
};

// When a problem cannot be appended, most problems drop the entry; a missing
// or malformed "perms" ends the process instead.
TEST_F(JsonAllocationFailureTest, UnrecordedProblemDropsTheEntryOrEndsTheProcess) {
  // An element with a problem, and whether failing to record that problem must end the process
  // rather than drop the entry.
  struct Case {
    const char* element;
    bool ends_process;
  };
  // The type and flags cases use the default kUsually, and an unknown "BASIC" name in perms uses
  // kAlwaysDrop; for both, an append failure has no message and drops the entry. The last three
  // have perms absent, not an object, or with a "BASIC" that is not a string, and these use
  // kPermsShape, which carries a message for that failure.
  const Case cases[] = {
      {R"({"type": "x", "perms": {}, "flags": {}, "tag": "owner@"})", false},
      {R"({"type": "ALLOW", "perms": {"BASIC": "x"}, "flags": {}, "tag": "owner@"})", false},
      {R"({"type": "ALLOW", "perms": {}, "flags": {"INHERIT_ONLY": true}, "tag": "owner@"})", false},
      {R"({"type": "ALLOW", "flags": {}, "tag": "owner@"})", true},
      {R"({"type": "ALLOW", "perms": 1, "flags": {}, "tag": "owner@"})", true},
      {R"({"type": "ALLOW", "perms": {"BASIC": 1}, "flags": {}, "tag": "owner@"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const JsonPtr element = parse(c.element);
    const JsonPtr verrors(json_array());
    // Comes after the element and the array are made, since both need the JSON library to
    // allocate. From here until the restore, a problem cannot be added to the array.
    failing();
    const AceImport result = json_entry_to_ace(element.get(), 1, 0, verrors.get());
    // Restored before the checks, because an ASSERT may leave the loop and the next round has to
    // parse again.
    TearDown();
    EXPECT_FALSE(result.record);
    // Stops the test on a mismatch, so the checks below never read an exit request that is not
    // there.
    ASSERT_EQ(result.exit.has_value(), c.ends_process);
    if (c.ends_process) {
      EXPECT_EQ(result.exit->status, 71);
      // The append is what fails here, but kPermsShape gives the same message for an append as for
      // a label or message that could not be made.
      EXPECT_EQ(result.exit->message, "asprintf() failed");
      EXPECT_EQ(result.exit->errnum, ENOMEM);
    }
    // With an empty array the final size check would let an entry through, so the missing entry
    // shows that the conversion stopped at the failed recording.
    EXPECT_EQ(json_array_size(verrors.get()), 0u);
  }
}

// Covers convert_json_to_ace, which carries out the exit request that json_entry_to_ace only
// returns.
TEST_F(JsonAllocationFailureTest, OuterConversionEndsTheProcessWithTheSystemError) {
  const JsonPtr element = parse(R"({"type": "ALLOW", "flags": {}, "tag": "owner@"})");
  const JsonPtr verrors(json_array());
  // The block runs in a child process, so the refusing allocator set there does not reach this
  // one; the element and the array are made before it while allocation works. The pattern is
  // matched against the child's standard error and includes the program's name, json_test, and the
  // system's text for ENOMEM, so a renamed test program needs a new pattern.
  EXPECT_EXIT(
      {
        failing();
        convert_json_to_ace(element.get(), 1, 0, verrors.get());
      },
      testing::ExitedWithCode(71), "json_test: asprintf\\(\\) failed: Cannot allocate memory\n$");
}

}  // namespace
