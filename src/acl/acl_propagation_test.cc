#include "acl/acl_propagation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/acl_builders.h"

namespace {

using Entry = testsupport::AceFields;
using testsupport::acl_from_fields;
using testsupport::describe;
using testsupport::expect_entries;

constexpr uint32_t kAllow = ACE4_ACCESS_ALLOWED_ACE_TYPE;
constexpr uint32_t kDeny = ACE4_ACCESS_DENIED_ACE_TYPE;
constexpr uint32_t kAudit = ACE4_SYSTEM_AUDIT_ACE_TYPE;
constexpr uint32_t F = ACE4_FILE_INHERIT_ACE;
constexpr uint32_t D = ACE4_DIRECTORY_INHERIT_ACE;
constexpr uint32_t N = ACE4_NO_PROPAGATE_INHERIT_ACE;
constexpr uint32_t I = ACE4_INHERIT_ONLY_ACE;
constexpr uint32_t kInherited = ACE4_INHERITED_ACE;
constexpr uint32_t kGroupFlag = ACE4_IDENTIFIER_GROUP;

// The flags an object takes from a parent's entry, stated the way the NFSv4
// ACL model puts it: f is meant for files, d for directories, a directory
// passes entries on unless n stops them there, and a directory holds an entry
// that only passes through it as inherit-only. Audit and alarm entries are
// not inherited here. nullopt: the object does not take the entry.
std::optional<uint32_t> taken_flags(uint32_t type, uint32_t flags, bool directory) {
  if (type != kAllow && type != kDeny) return std::nullopt;
  const bool for_files = flags & F;
  const bool for_directories = flags & D;
  const bool applies_to_child = directory ? for_directories : for_files;
  const bool passes_on = directory && !(flags & N) && (for_files || for_directories);
  if (!applies_to_child && !passes_on) return std::nullopt;
  uint32_t taken = (flags & ~ACE4_INHERITANCE_FLAGS) | kInherited;
  if (passes_on) taken |= flags & (F | D);
  if (!applies_to_child) taken |= I;
  return taken;
}

bool same_aside_inherited(const Entry& a, const Entry& b) {
  return a.type == b.type && (a.flags & ~kInherited) == (b.flags & ~kInherited) && a.mask == b.mask &&
         a.whotype == b.whotype && a.who_id == b.who_id;
}

// The child's new entries from the rule above: its own ones, then the
// parent's that it takes, each unless the list holds it already.
std::vector<Entry> expected_entries(const std::vector<Entry>& parent, const std::vector<Entry>& child,
                                    bool directory) {
  std::vector<Entry> expected;
  for (const Entry& e : child)
    if (!(e.flags & kInherited)) expected.push_back(e);
  for (const Entry& e : parent) {
    const std::optional<uint32_t> flags = taken_flags(e.type, e.flags, directory);
    if (!flags) continue;
    const Entry taken{e.type, *flags, e.mask, e.whotype, e.who_id};
    bool held = false;
    for (const Entry& x : expected) held = held || same_aside_inherited(x, taken);
    if (!held) expected.push_back(taken);
  }
  return expected;
}

AclPtr propagate(const nfs4_acl* parent, const nfs4_acl* child) {
  AclPtr result(acl_nfs4_propagate(parent, child));
  EXPECT_NE(result, nullptr) << "errno " << errno;
  return result;
}

// A stale inherited entry and an own one on each side of it.
std::vector<Entry> child_entries(bool directory) {
  return {{kAllow, directory ? D : 0u, 0x1, NFS4_WHO_OWNER},
          {kAllow, kInherited, 0x20, NFS4_WHO_NAMED, 1001},
          {kAudit, ACE4_SUCCESSFUL_ACCESS_ACE_FLAG, 0x1, NFS4_WHO_EVERYONE}};
}

TEST(AclPropagation, EachCombinationOfParentFlagsPerObjectKind) {
  for (uint32_t type : {kAllow, kDeny, kAudit}) {
    for (uint32_t inheritance = 0; inheritance <= ACE4_INHERITANCE_FLAGS; ++inheritance) {
      for (bool directory : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " flags 0x" << std::hex << inheritance
                                        << (directory ? " directory" : " file"));
        const std::vector<Entry> parent_entries{{type, inheritance | kGroupFlag, 0x3, NFS4_WHO_NAMED, 50},
                                                {kAllow, 0, 0x1f01ff, NFS4_WHO_OWNER}};
        const AclPtr parent = acl_from_fields(1, parent_entries);
        const AclPtr child = acl_from_fields(directory, child_entries(directory));
        child->acl_flags = ACL4_DEFAULTED;

        const AclPtr result = propagate(parent.get(), child.get());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->is_directory, directory ? 1 : 0);
        EXPECT_EQ(result->acl_flags, ACL4_DEFAULTED | ACL4_AUTO_INHERIT);
        expect_entries(result.get(), directory, expected_entries(parent_entries, child_entries(directory), directory));
      }
    }
  }
}

TEST(AclPropagation, AProtectedChildKeepsItsAcl) {
  const AclPtr parent = acl_from_fields(1, {{kAllow, F | D, 0x3, NFS4_WHO_NAMED, 50}});
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "file");
    const AclPtr child = acl_from_fields(directory, child_entries(directory));
    child->acl_flags = ACL4_PROTECTED;
    const AclPtr result = propagate(parent.get(), child.get());
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result.get(), child.get());
    EXPECT_EQ(result->acl_flags, ACL4_PROTECTED);
    expect_entries(result.get(), directory, child_entries(directory));
  }
}

TEST(AclPropagation, WithoutParentOnlyOwnEntriesStayAndNothingMayBeLeft) {
  const AclPtr child = acl_from_fields(0, child_entries(false));
  const AclPtr result = propagate(nullptr, child.get());
  ASSERT_NE(result, nullptr);
  expect_entries(result.get(), 0, expected_entries({}, child_entries(false), false));

  const AclPtr only_inherited = acl_from_fields(0, {{kAllow, kInherited, 0x1, NFS4_WHO_OWNER}});
  const AclPtr empty = propagate(acl_from_fields(1, {{kAllow, D, 0x1, NFS4_WHO_OWNER}}).get(), only_inherited.get());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->naces, 0u);

  errno = 0;
  EXPECT_EQ(acl_nfs4_propagate(child.get(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// A three-level tree propagated top-down in walk order, each object from its
// parent's new ACL, with a protected directory in the middle whose ACL its
// contents inherit from as it stands.
TEST(AclPropagation, ThreeLevelTreeWithAProtectedDirectory) {
  struct Object {
    std::string path;
    std::string parent;
    bool directory;
    bool is_protected;
    std::vector<Entry> entries;
  };
  const Entry staff_everywhere{kAllow, F | D | kGroupFlag, 0x21, NFS4_WHO_NAMED, 50};
  const Entry alice_files_only{kAllow, F, 0x3, NFS4_WHO_NAMED, 1000};
  const Entry bob_next_level{kDeny, D | N, 0x2, NFS4_WHO_NAMED, 1001};
  const Entry stale{kAllow, kInherited, 0x1, NFS4_WHO_EVERYONE};
  const Entry owner{kAllow, 0, 0x1f01ff, NFS4_WHO_OWNER};
  // Walk order: each directory before its contents.
  const std::vector<Object> tree = {
      {"top", "", true, false, {owner, staff_everywhere, alice_files_only, bob_next_level}},
      {"top/a", "top", true, false, {owner, stale}},
      {"top/a/file", "top/a", false, false, {stale, owner}},
      {"top/a/b", "top/a", true, false, {owner, {kAllow, F | I, 0x4, NFS4_WHO_NAMED, 1030}}},
      {"top/a/b/file", "top/a/b", false, false, {owner}},
      {"top/p", "top", true, true, {owner, {kAllow, F | D | kInherited, 0x1, NFS4_WHO_EVERYONE}}},
      {"top/p/file", "top/p", false, false, {owner, stale}},
      {"top/p/c", "top/p", true, false, {owner}},
      {"top/p/c/file", "top/p/c", false, false, {}},
      {"top/file", "top", false, false, {owner}},
  };

  std::map<std::string, AclPtr> current;  // what the first pass stored
  std::map<std::string, std::vector<Entry>> expected;
  for (const Object& object : tree) {
    AclPtr acl = acl_from_fields(object.directory, object.entries);
    if (object.is_protected) acl->acl_flags = ACL4_PROTECTED;
    if (object.parent.empty()) {
      expected[object.path] = object.entries;
      current[object.path] = std::move(acl);
      continue;
    }
    expected[object.path] = object.is_protected ? object.entries
                                                : expected_entries(expected[object.parent], object.entries,
                                                                   object.directory);
    current[object.path] = propagate(current[object.parent].get(), acl.get());
  }
  for (const Object& object : tree) {
    SCOPED_TRACE(object.path);
    ASSERT_NE(current[object.path], nullptr);
    expect_entries(current[object.path].get(), object.directory, expected[object.path]);
    // Explicit entries are never lost, and keep their order.
    std::vector<Entry> own;
    for (const Entry& e : object.entries)
      if (!(e.flags & kInherited)) own.push_back(e);
    const AclPtr own_acl = acl_from_fields(object.directory, own);
    const nfs4_ace* got = acl_nfs4_first_ace(current[object.path].get());
    for (const nfs4_ace& e : aces(own_acl.get())) {
      ASSERT_NE(got, nullptr) << describe(current[object.path].get());
      EXPECT_TRUE(acl_nfs4_ace_equal(got, &e)) << describe(current[object.path].get());
      got = got->next;
    }
  }
  // Spot checks of the rules the tree shows: the files below top/a get
  // alice's file entry, top/a holds it inherit-only, bob's deny stops at the
  // first level, and below the protected top/p nothing comes from top.
  expect_entries(current["top/a"].get(), 1,
                 {owner,
                  {kAllow, F | D | kGroupFlag | kInherited, 0x21, NFS4_WHO_NAMED, 50},
                  {kAllow, F | I | kInherited, 0x3, NFS4_WHO_NAMED, 1000},
                  {kDeny, kInherited, 0x2, NFS4_WHO_NAMED, 1001}});
  expect_entries(current["top/a/file"].get(), 0,
                 {owner,
                  {kAllow, kGroupFlag | kInherited, 0x21, NFS4_WHO_NAMED, 50},
                  {kAllow, kInherited, 0x3, NFS4_WHO_NAMED, 1000}});
  expect_entries(current["top/p/c/file"].get(), 0, {{kAllow, kInherited, 0x1, NFS4_WHO_EVERYONE}});

  // A second propagation over the tree changes nothing.
  for (const Object& object : tree) {
    if (object.parent.empty()) continue;
    SCOPED_TRACE(object.path + " again");
    const AclPtr again = propagate(current[object.parent].get(), current[object.path].get());
    ASSERT_NE(again, nullptr);
    testsupport::expect_same_entries(again.get(), current[object.path].get());
    EXPECT_EQ(again->acl_flags, current[object.path]->acl_flags);
  }
}

// An entry that an edit gave every object of a chain (the directories in
// its inheritable form, the files in the form it takes there) and copies
// that earlier propagations piled up: each object ends with the entry once,
// as its own, and a chain that lacks it in the middle passes it on once.
TEST(AclPropagation, NoEntryIsEverDoubledByInheritance) {
  const Entry staff_dirs{kAllow, F | D | kGroupFlag, 0x21, NFS4_WHO_NAMED, 50};
  const Entry staff_files{kAllow, kGroupFlag, 0x21, NFS4_WHO_NAMED, 50};
  const Entry owner{kAllow, 0, 0x1f01ff, NFS4_WHO_OWNER};
  const Entry piled{kAllow, F | D | kGroupFlag | kInherited, 0x21, NFS4_WHO_NAMED, 50};
  const struct {
    const char* what;
    bool own_in_middle;  // level 10 holds the entry of its own
  } cases[] = {{"every level holds it", true}, {"one level lacks it", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AclPtr parent = acl_from_fields(1, {owner, staff_dirs});
    std::vector<Entry> parent_expected{owner, staff_dirs};
    for (int level = 1; level <= 20; ++level) {
      SCOPED_TRACE(level);
      std::vector<Entry> entries{owner, piled, piled};
      if (level != 10 || c.own_in_middle) entries.insert(entries.begin() + 1, staff_dirs);
      const AclPtr directory = acl_from_fields(1, entries);
      AclPtr result = propagate(parent.get(), directory.get());
      ASSERT_NE(result, nullptr);
      const std::vector<Entry> expected = expected_entries(parent_expected, entries, true);
      ASSERT_EQ(expected.size(), 2u);
      expect_entries(result.get(), 1, expected);

      const AclPtr file = acl_from_fields(0, {staff_files, owner, {kAllow, kGroupFlag | kInherited, 0x21,
                                                                    NFS4_WHO_NAMED, 50}});
      const AclPtr file_result = propagate(result.get(), file.get());
      ASSERT_NE(file_result, nullptr);
      expect_entries(file_result.get(), 0, {staff_files, owner});
      // A second pass changes nothing.
      const AclPtr again = propagate(parent.get(), result.get());
      ASSERT_NE(again, nullptr);
      testsupport::expect_same_entries(again.get(), result.get());
      parent = std::move(result);
      parent_expected = expected;
    }
  }
}

}  // namespace
