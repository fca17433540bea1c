/*
 * Exercises the NFSv4 ACL entry list, the entry constructor, the two kinds of comparison and
 * copying. A list is built from access masks by make_acl, put through an operation and read back
 * by masks_of, which checks the links as it walks, so a broken link fails a test even when the
 * masks come out in the right order. expect_append_lands_last then adds one more entry, so it has
 * to come after the comparison of the masks.
 */
#include "acl/nfs4_acl.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Entries in these tests are told apart by their access mask alone.
nfs4_ace* make_ace(uint32_t mask) { return nfs4_new_ace(1, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, mask, NFS4_WHO_OWNER, -1); }

// Appends by passing the current naces as the position, read afresh for each entry: {0x1, 0x2}
// goes in at 0 and then at 1. Each new entry is handed over to the list as a raw pointer. EXPECT
// is used because ASSERT returns without a value and would not compile in a function that returns
// one.
AclPtr make_acl(const std::vector<uint32_t>& masks) {
  AclPtr acl(nfs4_new_acl(1));
  for (uint32_t mask : masks) EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), make_ace(mask), acl->naces), 0);
  return acl;
}

// The masks in list order, after checking every link of the tail queue: each
// entry's back reference is the link that points at it, the last-link
// reference is the last entry's successor link, and naces is the length.
std::vector<uint32_t> masks_of(const nfs4_acl* acl) {
  std::vector<uint32_t> masks;
  // Starts at the address of the head pointer, so the first entry's back reference must be
  // &acl->first. With no entries the loop is skipped and the last-link reference must hold that
  // same address.
  nfs4_ace* const* link = &acl->first;
  for (const nfs4_ace* ace = acl->first; ace; ace = ace->next) {
    EXPECT_EQ(ace->prev_next, link) << "back reference of entry " << masks.size();
    masks.push_back(ace->access_mask);
    link = &ace->next;
  }
  EXPECT_EQ(acl->last_next, link) << "last-link reference";
  EXPECT_EQ(acl->naces, masks.size());
  return masks;
}

// An append after an operation lands last only if the last-link reference
// followed the operation.
void expect_append_lands_last(nfs4_acl* acl) {
  // 0x100000 appears in no other list of these tests, so finding it last can only mean this entry.
  // A failed ASSERT leaves just this helper; the calling test goes on.
  ASSERT_EQ(acl_nfs4_insert_ace(acl, make_ace(0x100000), acl->naces), 0);
  std::vector<uint32_t> masks = masks_of(acl);
  ASSERT_FALSE(masks.empty());
  EXPECT_EQ(masks.back(), 0x100000u);
}

// Builds the text expected on stderr: the short program name, a colon and the message with both
// pointers printed by %p. Callers match it only as a prefix with rfind(text, 0) == 0, so further
// output after it is accepted.
std::string insert_warning(const void* acl, const void* ace, int index, int naces) {
  char text[256];
  std::snprintf(text, sizeof text, "insert ace at acl; %p, ace: %p, index: [%d], naces: [%d]\n", acl, ace, index,
                naces);
  return std::string(program_invocation_short_name) + ": " + text;
}

TEST(Nfs4Acl, InsertAtPosition) {
  struct Case {
    const char* name;
    std::vector<uint32_t> before;
    uint32_t position;
    std::vector<uint32_t> after;  // empty: refused with E2BIG
  };
  // Positions 0 to naces are valid, and naces itself appends: with two entries 2 is accepted and 3
  // is refused. In an empty list only 0 is left.
  const Case cases[] = {
      {"empty at 0", {}, 0, {0x80}},
      {"empty at 1", {}, 1, {}},
      {"head", {0x1, 0x2}, 0, {0x80, 0x1, 0x2}},
      {"middle", {0x1, 0x2}, 1, {0x1, 0x80, 0x2}},
      {"middle of three", {0x1, 0x2, 0x4}, 2, {0x1, 0x2, 0x80, 0x4}},
      {"at naces appends", {0x1, 0x2}, 2, {0x1, 0x2, 0x80}},
      {"beyond naces", {0x1, 0x2}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl = make_acl(c.before);
    AcePtr ace(make_ace(0x80));
    errno = 0;
    CaptureStderr();
    const int result = acl_nfs4_insert_ace(acl.get(), ace.get(), c.position);
    // Saved at once, since collecting the captured output does file work that can change errno.
    const int saved_errno = errno;
    const std::string message = GetCapturedStderr();
    if (c.after.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(saved_errno, E2BIG);
      EXPECT_EQ(message.rfind(insert_warning(acl.get(), ace.get(), static_cast<int>(c.position),
                                             static_cast<int>(c.before.size())),
                              0),
                0u)
          << message;
      EXPECT_EQ(masks_of(acl.get()), c.before);  // unchanged; the entry is still ours
    } else {
      ASSERT_EQ(result, 0);
      // The list owns the entry now, and keeping it in ace as well would free it twice. The ASSERT
      // comes first so that a refused entry is not leaked.
      ace.release();
      EXPECT_EQ(message, "");
      EXPECT_EQ(masks_of(acl.get()), c.after);
    }
    // Runs for refused positions too: a refusal must leave the last-link reference as it was.
    expect_append_lands_last(acl.get());
  }
}

// Both refusals are reported like a bad position, with E2BIG and the same warning. The count in it
// is 0 without an ACL and 1 for the list that lacks only the entry.
TEST(Nfs4Acl, InsertWithoutAclOrEntry) {
  AclPtr acl = make_acl({0x1});
  AcePtr ace(make_ace(0x2));

  errno = 0;
  CaptureStderr();
  EXPECT_EQ(acl_nfs4_insert_ace(nullptr, ace.get(), 0), -1);
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(GetCapturedStderr().rfind(insert_warning(nullptr, ace.get(), 0, 0), 0), 0u);

  errno = 0;
  CaptureStderr();
  EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), nullptr, 0), -1);
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(GetCapturedStderr().rfind(insert_warning(acl.get(), nullptr, 0, 1), 0), 0u);
  EXPECT_EQ(masks_of(acl.get()), std::vector<uint32_t>{0x1});
}

TEST(Nfs4Acl, GetByPosition) {
  AclPtr acl = make_acl({0x1, 0x2, 0x4});
  for (uint32_t position = 0; position < 3; ++position) {
    const nfs4_ace* ace = acl_nfs4_get_ace(acl.get(), position);
    ASSERT_NE(ace, nullptr);
    EXPECT_EQ(ace->access_mask, 1u << position);
  }
  // 3 is the first position past the end of three entries. 0xffffffff would be -1 as a signed
  // number, so it catches a comparison made in signed arithmetic.
  for (uint32_t position : {3u, 4u, 0xffffffffu}) {
    errno = 0;
    EXPECT_EQ(acl_nfs4_get_ace(acl.get(), position), nullptr);
    EXPECT_EQ(errno, E2BIG);
  }
  AclPtr empty = make_acl({});
  errno = 0;
  EXPECT_EQ(acl_nfs4_get_ace(empty.get(), 0), nullptr);
  EXPECT_EQ(errno, E2BIG);
}

TEST(Nfs4Acl, Remove) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t position;
    std::vector<uint32_t> after;
  };
  // Covers the only entry, the head, the middle and the tail. Taking out the last entry moves the
  // last-link reference back: once position 2 is gone, it must be the successor link of 0x2.
  const Case cases[] = {
      {{0x1}, 0, {}},
      {{0x1, 0x2, 0x4}, 0, {0x2, 0x4}},
      {{0x1, 0x2, 0x4}, 1, {0x1, 0x4}},
      {{0x1, 0x2, 0x4}, 2, {0x1, 0x2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " of " << c.before.size());
    AclPtr acl = make_acl(c.before);
    ASSERT_EQ(acl_nfs4_remove_ace(acl.get(), acl_nfs4_get_ace(acl.get(), c.position)), 0);
    EXPECT_EQ(masks_of(acl.get()), c.after);
    expect_append_lands_last(acl.get());
  }
}

TEST(Nfs4Acl, RemoveTheOnlyEntryThenInsertAgain) {
  AclPtr acl = make_acl({0x1});
  ASSERT_EQ(acl_nfs4_remove_ace(acl.get(), acl_nfs4_first_ace(acl.get())), 0);
  EXPECT_EQ(acl->naces, 0u);
  EXPECT_EQ(acl_nfs4_first_ace(acl.get()), nullptr);
  // An empty list has its last-link reference back at the head pointer. Left inside the removed
  // entry, it would make the next append write to an entry that is no longer in the list.
  EXPECT_EQ(acl->last_next, &acl->first);

  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), make_ace(0x2), 0), 0);
  EXPECT_EQ(masks_of(acl.get()), std::vector<uint32_t>{0x2});
  expect_append_lands_last(acl.get());
}

TEST(Nfs4Acl, Replace) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t position;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      {{0x1}, 0, {0x80}},
      {{0x1, 0x2, 0x4}, 0, {0x80, 0x2, 0x4}},
      {{0x1, 0x2, 0x4}, 1, {0x1, 0x80, 0x4}},
      {{0x1, 0x2, 0x4}, 2, {0x1, 0x2, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " of " << c.before.size());
    AclPtr acl = make_acl(c.before);
    nfs4_ace* old_ace = acl_nfs4_get_ace(acl.get(), c.position);
    ASSERT_EQ(acl_nfs4_replace_ace(acl.get(), old_ace, make_ace(0x80)), 0);
    AcePtr returned(old_ace);  // handed back to us, detached
    EXPECT_EQ(returned->access_mask, c.before[c.position]);
    EXPECT_EQ(masks_of(acl.get()), c.after);
    expect_append_lands_last(acl.get());
  }
}

TEST(Nfs4Acl, MissingArgumentsLeaveErrnoAlone) {
  AclPtr acl = make_acl({0x1});
  // Stays ours throughout: a refused replace does not take the new entry.
  AcePtr spare(make_ace(0x2));
  nfs4_ace* first = acl_nfs4_first_ace(acl.get());
  // EDOM is a marker that is neither 0 nor an error these tests expect elsewhere, so both clearing
  // and setting errno would show. One check after the five calls is enough, as nothing puts the
  // marker back in between.
  errno = EDOM;
  EXPECT_EQ(acl_nfs4_remove_ace(nullptr, first), -1);
  EXPECT_EQ(acl_nfs4_remove_ace(acl.get(), nullptr), -1);
  EXPECT_EQ(acl_nfs4_replace_ace(nullptr, first, spare.get()), -1);
  EXPECT_EQ(acl_nfs4_replace_ace(acl.get(), nullptr, spare.get()), -1);
  EXPECT_EQ(acl_nfs4_replace_ace(acl.get(), first, nullptr), -1);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(masks_of(acl.get()), std::vector<uint32_t>{0x1});
}

TEST(Nfs4Acl, CursorWalk) {
  AclPtr acl = make_acl({0x1, 0x2});
  nfs4_ace* cursor = acl_nfs4_first_ace(acl.get());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->access_mask, 0x1u);
  nfs4_ace* next = acl_nfs4_next_ace(&cursor);
  EXPECT_EQ(next, cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->access_mask, 0x2u);
  // Past the end the cursor stays NULL however often it is advanced.
  EXPECT_EQ(acl_nfs4_next_ace(&cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(acl_nfs4_next_ace(&cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(acl_nfs4_next_ace(nullptr), nullptr);

  AclPtr empty = make_acl({});
  EXPECT_EQ(acl_nfs4_first_ace(empty.get()), nullptr);
  EXPECT_EQ(acl_nfs4_first_ace(nullptr), nullptr);
}

TEST(Nfs4Acl, NewAce) {
  struct Case {
    const char* name;
    int is_directory;
    uint32_t flags;
    uint32_t mask;
    bool accepted;
    uint32_t stored_mask;
  };
  // For a file one inheritance flag is enough for refusal, even beside a permitted flag such as
  // ACE4_INHERITED_ACE; a directory takes all of 0xff. No mask here leads to refusal, and
  // undefined bits are stored unchanged. stored_mask is not read in refused rows.
  const Case cases[] = {
      {"file, inherited", 0, ACE4_INHERITED_ACE, 0x1, true, 0x1},
      {"file, group identifier", 0, ACE4_IDENTIFIER_GROUP, 0x1, true, 0x1},
      {"file, audit flags", 0, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG, 0x1, true, 0x1},
      {"file, inherit-only", 0, ACE4_INHERIT_ONLY_ACE, 0x1, false, 0},
      {"file, file-inherit", 0, ACE4_FILE_INHERIT_ACE, 0x1, false, 0},
      {"file, no-propagate among others", 0, ACE4_NO_PROPAGATE_INHERIT_ACE | ACE4_INHERITED_ACE, 0x1, false, 0},
      {"directory, inherit-only", 1, ACE4_INHERIT_ONLY_ACE, 0x1, true, 0x1},
      {"directory, all flags", 1, 0xff, 0x1, true, 0x1},
      {"every mask bit kept", 0, 0, 0xffffffff, true, 0xffffffff},
      {"undefined mask bits only", 0, 0, 0x600 | 0xffe00000, true, 0x600 | 0xffe00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    AcePtr ace(nfs4_new_ace(c.is_directory, ACE4_SYSTEM_ALARM_ACE_TYPE, c.flags, c.mask, NFS4_WHO_NAMED, 1002));
    if (!c.accepted) {
      EXPECT_EQ(ace, nullptr);
      EXPECT_EQ(errno, EINVAL);
      continue;
    }
    ASSERT_NE(ace, nullptr);
    EXPECT_EQ(ace->type, ACE4_SYSTEM_ALARM_ACE_TYPE);
    EXPECT_EQ(ace->flags, c.flags);
    EXPECT_EQ(ace->access_mask, c.stored_mask);
    EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
    EXPECT_EQ(ace->who_id, 1002);
  }
  // Type and principal kind are taken as they come.
  AcePtr odd(nfs4_new_ace(0, 9, 0, 0x1, 7, -5));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->type, 9u);
  EXPECT_EQ(odd->whotype, 7u);
  EXPECT_EQ(odd->who_id, -5);
}

TEST(Nfs4Acl, AceEquality) {
  // The values fill type, whotype, who_id, flags and access_mask, in that order; the rows below
  // use the same order.
  const nfs4_ace base{0, NFS4_WHO_NAMED, 1000, 0, 0x1};
  struct Case {
    const char* name;
    nfs4_ace other;
    bool equal;
  };
  const Case cases[] = {
      {"same fields", {0, NFS4_WHO_NAMED, 1000, 0, 0x1}, true},
      {"user 1000 against group 1000", {0, NFS4_WHO_NAMED, 1000, ACE4_IDENTIFIER_GROUP, 0x1}, false},
      {"type", {1, NFS4_WHO_NAMED, 1000, 0, 0x1}, false},
      {"whotype", {0, NFS4_WHO_OWNER, 1000, 0, 0x1}, false},
      {"who_id", {0, NFS4_WHO_NAMED, 1001, 0, 0x1}, false},
      {"mask", {0, NFS4_WHO_NAMED, 1000, 0, 0x3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acl_nfs4_ace_equal(&base, &c.other), c.equal);
    EXPECT_EQ(acl_nfs4_ace_equal(&c.other, &base), c.equal);
  }
  // ACE4_IDENTIFIER_GROUP means nothing on a special principal, which other
  // writers store with or without it; every other flag still counts.
  struct SpecialCase {
    const char* name;
    nfs4_ace a;
    nfs4_ace b;
    bool equal;
  };
  // Only the bit 0x40 is forgiven. 0x4b and 0x0b differ in just that bit and are equal; 0x4b and
  // 0x0a differ in 0x41, and the 0x01 left over makes them unequal. Principal kind and mask still
  // have to match.
  const SpecialCase special_cases[] = {
      {"group@ with and without", {0, NFS4_WHO_GROUP, -1, 0x4b, 0x21}, {0, NFS4_WHO_GROUP, -1, 0x0b, 0x21}, true},
      {"owner@ with and without", {0, NFS4_WHO_OWNER, -1, 0x40, 0x1}, {0, NFS4_WHO_OWNER, -1, 0, 0x1}, true},
      {"everyone@ with and without", {1, NFS4_WHO_EVERYONE, -1, 0xc0, 0x2}, {1, NFS4_WHO_EVERYONE, -1, 0x80, 0x2},
       true},
      {"group@ other flags differ too", {0, NFS4_WHO_GROUP, -1, 0x4b, 0x21}, {0, NFS4_WHO_GROUP, -1, 0x0a, 0x21},
       false},
      {"group@ mask differs", {0, NFS4_WHO_GROUP, -1, 0x40, 0x21}, {0, NFS4_WHO_GROUP, -1, 0, 0x1}, false},
      {"group@ against owner@", {0, NFS4_WHO_GROUP, -1, 0x40, 0x1}, {0, NFS4_WHO_OWNER, -1, 0, 0x1}, false},
  };
  for (const SpecialCase& c : special_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acl_nfs4_ace_equal(&c.a, &c.b), c.equal);
    EXPECT_EQ(acl_nfs4_ace_equal(&c.b, &c.a), c.equal);
  }
  // The list links are not compared.
  AclPtr acl = make_acl({0x1, 0x1});
  EXPECT_TRUE(acl_nfs4_ace_equal(acl_nfs4_get_ace(acl.get(), 0), acl_nfs4_get_ace(acl.get(), 1)));
}

TEST(Nfs4Acl, AclEquality) {
  struct Case {
    const char* name;
    std::vector<uint32_t> a;
    std::vector<uint32_t> b;
    bool equal;
  };
  // Entries are compared in order and to the end of both lists: {0x1, 0x2} against {0x1} fails
  // although the whole shorter list matches.
  const Case cases[] = {
      {"both empty", {}, {}, true},
      {"same entries", {0x1, 0x2}, {0x1, 0x2}, true},
      {"other order", {0x1, 0x2}, {0x2, 0x1}, false},
      {"prefix", {0x1, 0x2}, {0x1}, false},
      {"empty against one", {}, {0x1}, false},
      {"last differs", {0x1, 0x2, 0x4}, {0x1, 0x2, 0x8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr a = make_acl(c.a);
    AclPtr b = make_acl(c.b);
    // acl_flags and is_directory are not part of the comparison.
    a->acl_flags = ACL4_PROTECTED;
    // make_acl creates both for a directory, so a and b now differ in kind as well as in flags.
    b->is_directory = 0;
    EXPECT_EQ(acl_nfs4_acl_equal(a.get(), b.get()), c.equal);
    EXPECT_EQ(acl_nfs4_acl_equal(b.get(), a.get()), c.equal);
  }
}

TEST(Nfs4Acl, CopyIsDeepAndMadeForTheGivenKind) {
  AclPtr original = make_acl({0x1, 0x2, 0x4});
  original->acl_flags = ACL4_AUTO_INHERIT;
  AclPtr copy(acl_nfs4_copy(original.get(), 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->is_directory, 0);
  EXPECT_EQ(copy->acl_flags, ACL4_AUTO_INHERIT);
  EXPECT_EQ(masks_of(copy.get()), (std::vector<uint32_t>{0x1, 0x2, 0x4}));
  EXPECT_NE(copy->first, original->first);
  // Changes only the original, which is now {0x2, 0x4}. Its new head, the entry with 0x2, is the
  // one that gets the inheritance flag below.
  acl_nfs4_remove_ace(original.get(), original->first);
  EXPECT_EQ(masks_of(copy.get()), (std::vector<uint32_t>{0x1, 0x2, 0x4}));

  // A file's copy cannot hold inheritance flags.
  original->first->flags = ACE4_FILE_INHERIT_ACE;
  errno = 0;
  EXPECT_EQ(acl_nfs4_copy(original.get(), 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  AclPtr directory_copy(acl_nfs4_copy(original.get(), 1));
  ASSERT_NE(directory_copy, nullptr);
  EXPECT_EQ(directory_copy->first->flags, ACE4_FILE_INHERIT_ACE);

  errno = 0;
  EXPECT_EQ(acl_nfs4_copy(nullptr, 1), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// Sameness decides whether a value is stored at all, so a difference that
// equality forgives (the identifier-group flag on a special principal) or
// one in the ACL flags must still count.
TEST(Nfs4Acl, SamenessIsByteExact) {
  struct Case {
    const char* name;
    nfs4_ace a;
    nfs4_ace b;
    bool same;
  };
  const Case cases[] = {
      {"identical", {0, NFS4_WHO_GROUP, -1, 0x40, 0x200}, {0, NFS4_WHO_GROUP, -1, 0x40, 0x200}, true},
      {"group@ without the group flag", {0, NFS4_WHO_GROUP, -1, 0x40, 0x1}, {0, NFS4_WHO_GROUP, -1, 0, 0x1}, false},
      {"owner@ with it", {0, NFS4_WHO_OWNER, -1, 0x40, 0x1}, {0, NFS4_WHO_OWNER, -1, 0, 0x1}, false},
      {"an unnamed mask bit", {0, NFS4_WHO_OWNER, -1, 0, 0x80000001}, {0, NFS4_WHO_OWNER, -1, 0, 0x1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr a(nfs4_new_acl(1));
    AclPtr b(nfs4_new_acl(1));
    // The rows are constants, not heap entries, so they are added as copies; inserting a row
    // itself would hand the list memory it must not free.
    ASSERT_EQ(acl_nfs4_append_copy(a.get(), &c.a), 0);
    ASSERT_EQ(acl_nfs4_append_copy(b.get(), &c.b), 0);
    EXPECT_EQ(acl_nfs4_acl_same(a.get(), b.get()), c.same);
    EXPECT_EQ(acl_nfs4_acl_same(b.get(), a.get()), c.same);
    // Set after the checks above because it changes b. Even the identical pair must now count as
    // different, whereas acl_nfs4_acl_equal ignores this field.
    b->acl_flags = ACL4_PROTECTED;
    EXPECT_FALSE(acl_nfs4_acl_same(a.get(), b.get()));
  }
}

}  // namespace
