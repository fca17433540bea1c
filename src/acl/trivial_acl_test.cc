/*
 * Checks the trivial ACL built for a mode, the entries that a file or directory takes from its
 * parent, and the strip and is-trivial calls, which rebuild a trivial ACL from the mode an ACL
 * grants. Expected ACLs are lists of type, flags, mask, whotype and, for named principals, an id,
 * and the order of the entries counts. trivial() supplies the ACL of a mode both as the subject of
 * the mode tests and as the reference for the strip test.
 */
#include "acl/trivial_acl.h"

#include <gtest/gtest.h>

#include "support/acl_builders.h"

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "acl/mode_from_acl.h"

namespace {

using Entry = testsupport::AceFields;
using testsupport::expect_entries;

constexpr uint32_t kAllow = ACE4_ACCESS_ALLOWED_ACE_TYPE;
constexpr uint32_t kDeny = ACE4_ACCESS_DENIED_ACE_TYPE;
constexpr uint32_t kGroupFlag = ACE4_IDENTIFIER_GROUP;
constexpr uint32_t kOwner = NFS4_WHO_OWNER;
constexpr uint32_t kGroup = NFS4_WHO_GROUP;
constexpr uint32_t kEveryone = NFS4_WHO_EVERYONE;

using testsupport::acl_from_fields;
using testsupport::describe;

// Without a parent and with inherit false, the result is the mode's own entries and nothing else.
// A failed build is recorded as a test failure but does not stop the calling test.
AclPtr trivial(mode_t mode, int is_directory = 0) {
  AclPtr acl(nfs4_new_acl(is_directory));
  EXPECT_TRUE(calculate_inherited_acl(nullptr, acl.get(), mode, false, is_directory));
  return acl;
}

TEST(TrivialAcl, EntriesForAMode) {
  struct Case {
    mode_t mode;
    std::vector<Entry> entries;
  };
  // The masks add up from parts: 0x1e0198 is the owner's fixed grant and 0x120088 that of group
  // and everyone; read adds 0x1, write 0x46 and execute 0x20. In 0604 the group lacks the read
  // that others have, so it is denied 0x1, and the owner is allowed 0x1 ahead of that deny, which
  // would otherwise hit an owner who is in the group. In 0007 the owner lacks the bits too and is
  // denied 0x67, so no early allow appears.
  const Case cases[] = {
      {0644,
       {{kAllow, 0, 0x1e01df, kOwner}, {kAllow, kGroupFlag, 0x120089, kGroup}, {kAllow, 0, 0x120089, kEveryone}}},
      {0604,
       {{kAllow, 0, 0x1, kOwner},
        {kDeny, kGroupFlag, 0x1, kGroup},
        {kAllow, 0, 0x1e01df, kOwner},
        {kAllow, kGroupFlag, 0x120088, kGroup},
        {kAllow, 0, 0x120089, kEveryone}}},
      {0007,
       {{kDeny, 0, 0x67, kOwner},
        {kDeny, kGroupFlag, 0x67, kGroup},
        {kAllow, 0, 0x1e0198, kOwner},
        {kAllow, kGroupFlag, 0x120088, kGroup},
        {kAllow, 0, 0x1200ef, kEveryone}}},
      {0460,
       {{kDeny, 0, 0x46, kOwner},
        {kAllow, 0, 0x1e0199, kOwner},
        {kAllow, kGroupFlag, 0x1200cf, kGroup},
        {kAllow, 0, 0x120088, kEveryone}}},
      {0, {{kAllow, 0, 0x1e0198, kOwner}, {kAllow, kGroupFlag, 0x120088, kGroup}, {kAllow, 0, 0x120088, kEveryone}}},
      {0777, {{kAllow, 0, 0x1e01ff, kOwner}, {kAllow, kGroupFlag, 0x1200ef, kGroup}, {kAllow, 0, 0x1200ef, kEveryone}}},
      // Only the nine permission bits are read.
      {07644,
       {{kAllow, 0, 0x1e01df, kOwner}, {kAllow, kGroupFlag, 0x120089, kGroup}, {kAllow, 0, 0x120089, kEveryone}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << c.mode);
    expect_entries(trivial(c.mode).get(), 0, c.entries);
  }
}

TEST(TrivialAcl, EveryModeComesBack) {
  for (int is_directory : {0, 1}) {
    for (mode_t mode = 0; mode <= 0777; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << mode << " is_directory " << is_directory);
      AclPtr acl = trivial(mode, is_directory);
      mode_t back = 0;
      acl_nfs4_mode_from_acl(&back, acl.get());
      ASSERT_EQ(back, mode) << std::oct << back;
      // Stripping a trivial ACL changes nothing.
      AclPtr stripped(acl_nfs4_strip(acl.get()));
      ASSERT_NE(stripped, nullptr);
      ASSERT_TRUE(acl_nfs4_acl_equal(stripped.get(), acl.get())) << describe(stripped.get());
    }
  }
}

TEST(TrivialAcl, BadArguments) {
  AclPtr parent = acl_from_fields(1, {{kAllow, ACE4_FILE_INHERIT_ACE, 0x1, kOwner}});
  errno = 0;
  EXPECT_FALSE(calculate_inherited_acl(parent.get(), nullptr, 0644, false, 0));
  EXPECT_EQ(errno, EINVAL);

  AclPtr child(nfs4_new_acl(0));
  errno = 0;
  // With inherit set the parent is the sole source of entries, so its absence is an error; with
  // inherit false a null parent is allowed.
  EXPECT_FALSE(calculate_inherited_acl(nullptr, child.get(), 0644, true, 0));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(child->naces, 0u);

  // The return value alone is checked, as inherit_parent_aces sets no errno of its own for a
  // missing child. A null parent, by contrast, has nothing to pass on and counts as success.
  EXPECT_FALSE(inherit_parent_aces(parent.get(), nullptr, 0));
  EXPECT_TRUE(inherit_parent_aces(nullptr, child.get(), 0));
  EXPECT_EQ(child->naces, 0u);
}

TEST(InheritParentAces, WhatFilesAndDirectoriesTake) {
  constexpr uint32_t FI = ACE4_FILE_INHERIT_ACE;
  constexpr uint32_t DI = ACE4_DIRECTORY_INHERIT_ACE;
  constexpr uint32_t NP = ACE4_NO_PROPAGATE_INHERIT_ACE;
  constexpr uint32_t IO = ACE4_INHERIT_ONLY_ACE;
  constexpr uint32_t IN = ACE4_INHERITED_ACE;
  constexpr uint32_t kAudits = ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG;
  constexpr uint32_t kSkip = 0xffffffff;  // the object does not inherit the entry
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t parent_flags;
    uint32_t file_flags;
    uint32_t directory_flags;
  };
  // A file that inherits an entry loses the inheritance flags and gains IN. With FI and NP but no
  // DI, a file gets IN while a directory gets nothing, because the entry may not travel through it
  // to the files below. With DI and no NP, a directory drops IO, so the entry applies to the
  // directory itself and still reaches what is created in it.
  const Case cases[] = {
      {"no inheritance flag", kAllow, IO, kSkip, kSkip},
      // A directory passes a file-only entry on without taking it itself.
      {"file-inherit alone", kAllow, FI, IN, FI | IO | IN},
      {"file-inherit, inherit-only", kAllow, FI | IO, IN, FI | IO | IN},
      {"directory-inherit alone", kAllow, DI, kSkip, DI | IN},
      {"both, inherit-only", kAllow, FI | DI | IO, IN, FI | DI | IN},
      {"file-inherit, no-propagate", kAllow, FI | NP, IN, kSkip},
      {"directory-inherit, no-propagate", kDeny, DI | NP, kSkip, IN},
      {"all four", kDeny, FI | DI | NP | IO, IN, IN},
      {"other flags pass through", kDeny, FI | DI | kAudits | kGroupFlag, kAudits | kGroupFlag | IN,
       FI | DI | kAudits | kGroupFlag | IN},
      {"already inherited", kAllow, FI | IN, IN, FI | IO | IN},
      {"directory-inherit, inherit-only", kAllow, DI | IO, kSkip, DI | IN},
      {"audit", ACE4_SYSTEM_AUDIT_ACE_TYPE, FI | DI | kAudits, kSkip, kSkip},
      {"alarm", ACE4_SYSTEM_ALARM_ACE_TYPE, FI | DI, kSkip, kSkip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mask 0x23 and named id 1000 return in the expected entry, so the copying of these fields is
    // checked along with the flags.
    AclPtr parent = acl_from_fields(1, {{c.type, c.parent_flags, 0x23, NFS4_WHO_NAMED, 1000}});
    for (int is_directory : {0, 1}) {
      SCOPED_TRACE(is_directory ? "directory" : "file");
      const uint32_t want = is_directory ? c.directory_flags : c.file_flags;
      std::vector<Entry> expected;
      if (want != kSkip) expected.push_back({c.type, want, 0x23, NFS4_WHO_NAMED, 1000});

      AclPtr child(nfs4_new_acl(is_directory));
      ASSERT_TRUE(inherit_parent_aces(parent.get(), child.get(), is_directory));
      expect_entries(child.get(), is_directory, expected);

      // The inherit switch gives the inherited entries alone; the mode is unused.
      AclPtr switched(nfs4_new_acl(is_directory));
      // Mode 0777 would add three allow entries if it were used, so a match with the same expected
      // list shows that it is not.
      ASSERT_TRUE(calculate_inherited_acl(parent.get(), switched.get(), 0777, true, is_directory));
      expect_entries(switched.get(), is_directory, expected);
    }
  }
}

TEST(InheritParentAces, SitBetweenTrivialDeniesAndAllows) {
  AclPtr parent = acl_from_fields(1, {{kAllow, 0, 0x1, kOwner},  // not inheritable
                               {kDeny, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, 0x2, NFS4_WHO_NAMED, 1001},
                               {kAllow, ACE4_DIRECTORY_INHERIT_ACE, 0x20, kEveryone}});
  AclPtr child(nfs4_new_acl(1));
  ASSERT_TRUE(calculate_inherited_acl(parent.get(), child.get(), 0604, false, 1));
  // 0x83 is file-inherit, directory-inherit and the inherited mark 0x80; 0x82 is the same without
  // file-inherit. Mode 0604 gives the first two entries and the last three. The named deny of 0x2
  // must precede the allow entries, because a bit that an earlier entry has allowed is not taken
  // back by a later deny.
  expect_entries(child.get(), 1,
                 {{kAllow, 0, 0x1, kOwner},
                  {kDeny, kGroupFlag, 0x1, kGroup},
                  {kDeny, 0x83, 0x2, NFS4_WHO_NAMED, 1001},
                  {kAllow, 0x82, 0x20, kEveryone},
                  {kAllow, 0, 0x1e01df, kOwner},
                  {kAllow, kGroupFlag, 0x120088, kGroup},
                  {kAllow, 0, 0x120089, kEveryone}});
}

TEST(Strip, BuildsTheTrivialAclOfTheGrantedMode) {
  struct Case {
    const char* name;
    int is_directory;
    std::vector<Entry> entries;
    mode_t mode;
  };
  // In the third case the owner is allowed 0x3, read data and write data, yet the expected mode
  // holds just the read bit, 0400. In the last, a read granted to everyone@ counts for owner and
  // group as well, giving 0444.
  const Case cases[] = {
      {"no entries", 0, {}, 0},
      {"no entries, directory", 1, {}, 0},
      {"named and audit entries vanish", 1,
       {{kAllow, ACE4_FILE_INHERIT_ACE, 0x23, NFS4_WHO_NAMED, 1000},
        {kAllow, 0, 0x3, kOwner},
        {kDeny, 0, 0x2, kEveryone},
        {ACE4_SYSTEM_AUDIT_ACE_TYPE, ACE4_FAILED_ACCESS_ACE_FLAG, 0x1, kEveryone}},
       0400},
      {"everyone@ read", 0, {{kAllow, 0, 0x1, kEveryone}}, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl = acl_from_fields(c.is_directory, c.entries);
    // The strip fills a new ACL whose flags are 0, so these bits, 0x100 included, must not reach
    // the result.
    acl->acl_flags = ACL4_AUTO_INHERIT | ACL4_PROTECTED | ACL4_DEFAULTED | 0x100;
    const std::string before = describe(acl.get());

    testing::internal::CaptureStderr();
    AclPtr stripped(acl_nfs4_strip(acl.get()));
    testing::internal::GetCapturedStderr();  // the audit entry's type message
    ASSERT_NE(stripped, nullptr);
    EXPECT_NE(stripped.get(), acl.get());
    EXPECT_EQ(stripped->acl_flags, 0u);
    EXPECT_EQ(stripped->is_directory, c.is_directory);
    // The reference is built as a file's ACL even in the directory cases, so the kind is covered
    // by the is_directory check above and not by this comparison.
    EXPECT_TRUE(acl_nfs4_acl_equal(stripped.get(), trivial(c.mode).get())) << describe(stripped.get());
    EXPECT_EQ(describe(acl.get()), before);  // the given ACL is untouched

    AclPtr twice(acl_nfs4_strip(stripped.get()));
    ASSERT_NE(twice, nullptr);
    EXPECT_TRUE(acl_nfs4_acl_equal(twice.get(), stripped.get()));
  }
}

TEST(IsTrivial, OnlyWhatTheStripWouldStoreIsTrivial) {
  struct Case {
    const char* name;
    int is_directory;
    std::vector<Entry> entries;
    uint32_t acl_flags;
    bool trivial;
  };
  const std::vector<Entry> mode_604 = {{kAllow, 0, 0x1, kOwner},
                                       {kDeny, kGroupFlag, 0x1, kGroup},
                                       {kAllow, 0, 0x1e01df, kOwner},
                                       {kAllow, kGroupFlag, 0x120088, kGroup},
                                       {kAllow, 0, 0x120089, kEveryone}};
  const std::vector<Entry> mode_644 = {
      {kAllow, 0, 0x1e01df, kOwner}, {kAllow, kGroupFlag, 0x120089, kGroup}, {kAllow, 0, 0x120089, kEveryone}};
  std::vector<Entry> with_named = mode_644;
  with_named.insert(with_named.begin(), {kAllow, 0, 0x1, NFS4_WHO_NAMED, 1000});
  std::vector<Entry> with_audit = mode_644;
  with_audit.push_back({ACE4_SYSTEM_AUDIT_ACE_TYPE, ACE4_FAILED_ACCESS_ACE_FLAG, 0x1, kEveryone});
  std::vector<Entry> inheriting = mode_644;
  inheriting[0].flags = ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE;
  std::vector<Entry> reordered = {mode_644[1], mode_644[0], mode_644[2]};
  std::vector<Entry> wider = mode_644;
  wider[2].mask |= ACE4_WRITE_ACL;  // a bit the mode cannot express
  // An ACL without entries grants mode 0, but the trivial ACL for mode 0 has three entries, so the
  // empty one is not trivial.
  const Case cases[] = {
      {"mode 0644 of a file", 0, mode_644, 0, true},
      {"mode 0644 of a directory", 1, mode_644, 0, true},
      {"mode 0604, with its denies", 0, mode_604, 0, true},
      {"an ACL flag", 0, mode_644, ACL4_PROTECTED, false},
      {"a named user", 0, with_named, 0, false},
      {"an audit entry", 0, with_audit, 0, false},
      {"inheritance flags on a directory", 1, inheriting, 0, false},
      {"the same entries in another order", 0, reordered, 0, false},
      {"a permission beyond the mode", 0, wider, 0, false},
      {"no entries", 0, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl = acl_from_fields(c.is_directory, c.entries);
    acl->acl_flags = c.acl_flags;
    testing::internal::CaptureStderr();
    EXPECT_EQ(acl_nfs4_is_trivial(acl.get()), c.trivial);
    // Even the audit case must stay silent: its entry type is ruled out before the mode is
    // computed, whereas the strip computes the mode with the audit entry still present.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
