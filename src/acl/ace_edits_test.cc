/*
 * Checks the entry edits by building an ACL from entry texts or raw fields, running one edit on it
 * and comparing the whole resulting list in order. Most tests are tables whose rows each get a
 * fresh ACL, so no row depends on an earlier one. Refused edits are compared as well, to show that
 * the list came through unchanged. The last test uses raw flag values, because it is about stored
 * forms that the entry texts do not produce.
 */
#include "acl/ace_edits.h"

#include <gtest/gtest.h>

#include "support/acl_builders.h"

#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>


// Named principals resolve through tests/data (nss_wrapper).

namespace {

using testsupport::ace_of;
using testsupport::acl_from_texts;
using testsupport::entries_of;
using testsupport::expect_entries;

// The expectations rest on the numbers behind these names: alice must resolve to uid 1000 and bob
// to 1001, since later rows name them as u:1000 and u:1001.
constexpr const char* A = "user:alice:r::allow";
constexpr const char* B = "user:bob:rw::deny";
constexpr const char* C = "group:staff:rx::allow";
constexpr const char* D = "everyone@:r::allow";
constexpr const char* E = "owner@:full_set::allow";

// Covers the first, middle and last position, and the first one beyond the end, which is 3 for
// three entries and 0 for an empty list.
TEST(RemoveAceAt, RemovesThePositionOrRefusesOneBeyond) {
  struct Case {
    std::initializer_list<const char*> before;
    uint32_t position;
    int result;
    std::initializer_list<const char*> after;
  };
  const Case cases[] = {
      {{A}, 0, 0, {}},
      {{A, B, C}, 0, 0, {B, C}},
      {{A, B, C}, 1, 0, {A, C}},
      {{A, B, C}, 2, 0, {A, B}},
      {{A, B, C}, 3, -1, {A, B, C}},
      {{}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position) + " of " + std::to_string(c.before.size()));
    AclPtr acl = acl_from_texts(c.before);
    // Cleared so that an E2BIG left by an earlier row cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(acl_nfs4_remove_ace_at(acl.get(), c.position), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, E2BIG);
    }
    expect_entries(acl.get(), c.after);
  }
}

// Taking out the last entry must also leave the list's end right, or the next append would hang on
// a released entry. The second half does the same with a list that becomes empty.
TEST(RemoveAceAt, ListStaysUsableAfterRemovingTheLastEntry) {
  AclPtr acl = acl_from_texts({A, B});
  ASSERT_EQ(acl_nfs4_remove_ace_at(acl.get(), 1), 0);
  // release() gives up ownership because the ACL owns the entry once it is inserted.
  nfs4_ace* appended = ace_of(C).release();
  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), appended, acl->naces), 0);
  expect_entries(acl.get(), {A, C});

  AclPtr single = acl_from_texts({A});
  ASSERT_EQ(acl_nfs4_remove_ace_at(single.get(), 0), 0);
  EXPECT_EQ(acl_nfs4_first_ace(single.get()), nullptr);
  ASSERT_EQ(acl_nfs4_insert_ace(single.get(), ace_of(B).release(), 0), 0);
  expect_entries(single.get(), {B});
}

TEST(RemoveMatching, RemovesEveryEqualEntry) {
  struct Case {
    const char* text;
    std::initializer_list<const char*> after;
  };
  // A occurs first, twice in a row and last.
  const Case cases[] = {
      {"user:alice:r::allow", {B, C, D}},
      {"user:alice:r::allow,user:alice:r::allow", {B, C, D}},
      {"u:1000:r::allow", {B, C, D}},  // the text's name and the entry's uid are one principal
      {"everyone@:r::allow user:alice:r::allow", {B, C}},
      {"user:alice:r::allow group:staff:rx::allow user:bob:rw::deny everyone@:r::allow", {}},
      // Exact matches only: more or fewer permissions, other flags, a group
      // with the user's number, or another type match nothing.
      {"user:alice:rx::allow", {A, B, A, A, C, D, A}},
      {"user:alice:::allow", {A, B, A, A, C, D, A}},
      {"user:alice:r:S:allow", {A, B, A, A, C, D, A}},
      {"group:1000:r::allow", {A, B, A, A, C, D, A}},
      {"user:alice:r::deny", {A, B, A, A, C, D, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Alice's entry stands at 0, 2, 3 and 6, so the walk has to remove at the head, remove two
    // neighbours and remove at the tail. Removing it leaves B, C, D.
    AclPtr acl = acl_from_texts({A, B, A, A, C, D, A});
    // The temporary target list lives until the end of this statement, so the raw pointer stays
    // valid throughout the call.
    EXPECT_EQ(acl_nfs4_remove_matching(acl.get(), entries_of(c.text).get()), 0);
    expect_entries(acl.get(), c.after);
  }
}

// An empty target list is an error, unlike a target list that matches nothing, which returns 0.
TEST(RemoveMatching, NoTargetsOrNoEntriesFailAndChangeNothing) {
  AclPtr acl = acl_from_texts({A, B, A});
  const AclPtr none(nfs4_new_acl(1));
  errno = 0;
  EXPECT_EQ(acl_nfs4_remove_matching(acl.get(), none.get()), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(acl_nfs4_remove_matching(acl.get(), nullptr), -1);
  expect_entries(acl.get(), {A, B, A});

  AclPtr empty(nfs4_new_acl(1));
  EXPECT_EQ(acl_nfs4_remove_matching(empty.get(), entries_of(A).get()), -1);
  EXPECT_EQ(acl_nfs4_remove_matching(nullptr, entries_of(A).get()), -1);
}

// The length of the list never changes here: B replaced by E in A, B, C, B, D gives A, E, C, E, D.
// A from that does not occur still returns 0.
TEST(ModifyAce, ReplacesExactlyTheMatchingEntriesInPlace) {
  struct Case {
    const char* from;
    const char* to;
    std::initializer_list<const char*> before;
    std::initializer_list<const char*> after;
  };
  const Case cases[] = {
      {B, E, {A, B, C, B, D}, {A, E, C, E, D}},
      {"u:1001:rw::deny", D, {B, A, B}, {D, A, D}},
      {A, E, {B, C, D}, {B, C, D}},
      // The copy equals from: each entry is replaced once and the walk ends.
      {A, A, {A, A, B, A}, {A, A, B, A}},
      // Adjacent matches are both replaced.
      {A, "user:alice:r:S:allow", {A, A}, {"user:alice:r:S:allow", "user:alice:r:S:allow"}},
      // Exact matches only.
      {"user:bob:rwx::deny", E, {A, B}, {A, B}},
      {"group:1001:rw::deny", E, {A, B}, {A, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    AclPtr acl = acl_from_texts(c.before);
    EXPECT_EQ(acl_nfs4_modify_ace(acl.get(), ace_of(c.from).get(), ace_of(c.to).get()), 0);
    expect_entries(acl.get(), c.after);
  }
}

// A does stand in the ACL, so the call without a replacement would have an entry to work on if the
// arguments were not checked first.
TEST(ModifyAce, MissingEntriesChangeNothing) {
  AclPtr acl = acl_from_texts({A, B});
  EXPECT_EQ(acl_nfs4_modify_ace(acl.get(), nullptr, ace_of(E).get()), -1);
  EXPECT_EQ(acl_nfs4_modify_ace(acl.get(), ace_of(A).get(), nullptr), -1);
  expect_entries(acl.get(), {A, B});
  EXPECT_EQ(acl_nfs4_modify_ace(nullptr, ace_of(A).get(), ace_of(E).get()), -1);
}

// The same edit has three outcomes: refused on a file's ACL that holds the entry, accepted without
// effect on one that lacks it, and carried out on a directory's.
TEST(ModifyAce, FileAclRefusesAnInheritingCopyAtTheFirstMatch) {
  const char* inheriting = "owner@:r:fd:allow";

  // The second argument 0 makes this a file's ACL. A stands at 1 and 3, and neither may be
  // replaced.
  AclPtr matched = acl_from_texts({B, A, C, A}, 0);
  errno = 0;
  EXPECT_EQ(acl_nfs4_modify_ace(matched.get(), ace_of(A).get(), ace_of(inheriting).get()), -1);
  EXPECT_EQ(errno, EINVAL);
  expect_entries(matched.get(), {B, A, C, A});

  AclPtr unmatched = acl_from_texts({B, C}, 0);
  EXPECT_EQ(acl_nfs4_modify_ace(unmatched.get(), ace_of(A).get(), ace_of(inheriting).get()), 0);
  expect_entries(unmatched.get(), {B, C});

  AclPtr directory = acl_from_texts({B, A}, 1);
  EXPECT_EQ(acl_nfs4_modify_ace(directory.get(), ace_of(A).get(), ace_of(inheriting).get()), 0);
  expect_entries(directory.get(), {B, inheriting});
}

}  // namespace

// Other writers store owner@, group@ and everyone@ entries without
// ACE4_IDENTIFIER_GROUP (group@ 0x0b where the parser gives 0x4b). The texts
// find them all the same, and the entries an edit does not touch keep their
// flags exactly.
TEST(SpecialPrincipals, TextsFindEntriesStoredWithoutTheIdentifierGroupFlag) {
  using testsupport::AceFields;
  // 0x0b is file inherit 0x01, directory inherit 0x02 and inherit only 0x08, written fdi in the
  // texts. The group flag adds 0x40 and makes it 0x4b.
  const AceFields owner{ACE4_ACCESS_ALLOWED_ACE_TYPE, 0x0b, ACE4_FULL_SET, NFS4_WHO_OWNER};
  const AceFields group{ACE4_ACCESS_ALLOWED_ACE_TYPE, 0x0b, ACE4_READ_DATA | ACE4_EXECUTE, NFS4_WHO_GROUP};
  const AceFields group_flagged{ACE4_ACCESS_ALLOWED_ACE_TYPE, 0x4b, ACE4_READ_DATA | ACE4_EXECUTE, NFS4_WHO_GROUP};
  // 0xc0 is the inherited flag 0x80, written I, together with 0x40. Here the entry carries the
  // group flag, and the text must find it too.
  const AceFields everyone{ACE4_ACCESS_DENIED_ACE_TYPE, 0xc0, ACE4_WRITE_DATA, NFS4_WHO_EVERYONE};
  const AcePtr replacement = ace_of("group@:rwx:fdi:allow");
  ASSERT_NE(replacement, nullptr);
  // The expected fields are read from the parsed replacement, so this test does not itself fix
  // which flags the parser gives group@.
  const AceFields replaced{replacement->type, replacement->flags, replacement->access_mask, replacement->whotype};

  struct Case {
    const char* what;
    const char* remove;  // text for removal, or nullptr to modify instead
    const char* from;
    std::vector<AceFields> after;
  };
  // Only the group flag is set aside: fd is 0x03 and di is 0x0a, so neither matches 0x0b or 0x4b,
  // while fdi matches both.
  const Case cases[] = {
      {"remove group@, both forms", "group@:rx:fdi:allow", nullptr, {owner, everyone}},
      {"remove everyone@", "everyone@:w:I:deny", nullptr, {owner, group, group_flagged}},
      {"remove two at once", "group@:rx:fdi:allow owner@:full_set:fdi:allow", nullptr, {everyone}},
      {"other flags still count", "group@:rx:fd:allow", nullptr, {owner, group, everyone, group_flagged}},
      {"modify group@", nullptr, "group@:rx:fdi:allow", {owner, replaced, everyone, replaced}},
      {"modify matches nothing", nullptr, "group@:rx:di:allow", {owner, group, everyone, group_flagged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AclPtr acl = testsupport::acl_from_fields(1, {owner, group, everyone, group_flagged});
    if (c.remove != nullptr) {
      EXPECT_EQ(acl_nfs4_remove_matching(acl.get(), entries_of(c.remove).get()), 0);
    } else {
      EXPECT_EQ(acl_nfs4_modify_ace(acl.get(), ace_of(c.from).get(), replacement.get()), 0);
    }
    // The expectation is given in raw fields rather than texts, which keeps 0x0b and 0x4b apart
    // although the edits treat them as equal.
    expect_entries(acl.get(), 1, c.after);
  }
}
