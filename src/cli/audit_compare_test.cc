#include "cli/audit_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/nfs4_acl.h"

namespace {

// An ACL of one entry granting mask to everyone@ (none at all for mask 0).
AclPtr acl_granting(uint32_t mask) {
  AclPtr acl(nfs4_new_acl(1));
  if (mask != 0) {
    nfs4_ace* ace = nfs4_new_ace(1, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, mask, NFS4_WHO_EVERYONE, -1);
    EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), ace, 0), 0);
  }
  return acl;
}

std::vector<DumpObject> dump_of(const std::vector<std::pair<std::string, uint32_t>>& objects) {
  std::vector<DumpObject> dump;
  int line = 0;
  for (const auto& [path, mask] : objects) dump.push_back({++line, path, acl_granting(mask)});
  return dump;
}

// One tree compared: each walked path with the mask its ACL grants now.
// What the audit printed, objects and end of tree alike.
std::string compare_tree(ObjectAudit& audit, const char* operand, const char* canonical,
                         const std::vector<std::pair<std::string, uint32_t>>& walked) {
  std::string out;
  audit.begin_tree(operand, canonical);
  for (const auto& [path, mask] : walked) {
    AclRead read;
    read.acl = acl_granting(mask);
    std::string report;
    EXPECT_TRUE(audit.audit({path.c_str(), nullptr}, read, &report)) << path;
    out += report;
  }
  std::string rest;
  EXPECT_TRUE(audit.end_tree(&rest));
  return out + rest;
}

// What the audit prints after the last tree.
std::string end_run(ObjectAudit& audit) {
  std::string rest;
  EXPECT_TRUE(audit.end_run(&rest));
  return rest;
}

TEST(ComparePaths, DumpPathsFromTheCurrentDirectory) {
  const struct {
    const char* directory;
    const char* path;
    const char* absolute;
  } cases[] = {
      {"/srv", "proj/a", "/srv/proj/a"},
      {"/srv", "./proj//a/.", "/srv/proj/a"},
      {"/srv", "/other/b", "/other/b"},
      {"/", "proj", "/proj"},
      {"/srv", ".", "/srv"},
      {"/", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_path_from(c.directory, c.path), c.absolute) << c.path;
}

TEST(ComparePaths, UnderTheTreeByWholeComponents) {
  EXPECT_TRUE(path_is_under("/srv/proj", "/srv/proj"));
  EXPECT_TRUE(path_is_under("/srv/proj/a", "/srv/proj"));
  EXPECT_FALSE(path_is_under("/srv/projx", "/srv/proj"));
  EXPECT_FALSE(path_is_under("/srv", "/srv/proj"));
  EXPECT_TRUE(path_is_under("/anything", "/"));
}

// The walk shows the operand as typed, so a tree reached through a
// symbolic link matches the dump made through it; the canonical top plays
// no part.
TEST(CompareAudit, KeysWalkedPathsAsTheDumpNamesThem) {
  const auto dump = [] { return dump_of({{"link", 1}, {"link/a", 1}, {"/srv/abs/b", 2}}); };
  std::unique_ptr<ObjectAudit> audit = make_compare_audit(dump(), "/srv", false, 0);
  EXPECT_EQ(compare_tree(*audit, "link", "/srv/real", {{"link", 1}, {"link/a", 1}}), "");
  EXPECT_EQ(compare_tree(*audit, "/srv/abs", "/srv/abs", {{"/srv/abs/b", 2}}), "");
  EXPECT_EQ(end_run(*audit), "");
  EXPECT_FALSE(audit->found_difference());

  // From another directory the same names are other paths; "./" and an
  // absolute operand name the same ones.
  audit = make_compare_audit(dump(), "/srv", false, 0);
  EXPECT_EQ(compare_tree(*audit, "./link/", "/srv/real", {{"./link/", 1}, {"./link//a", 1}}), "");
  EXPECT_EQ(compare_tree(*audit, "/srv/link", "/srv/real", {{"/srv/link/a", 1}}), "");
  EXPECT_EQ(end_run(*audit), "");
  EXPECT_FALSE(audit->found_difference());
  // The target's name is another path: none of the dump's lies under it.
  audit = make_compare_audit(dump(), "/srv", false, 0);
  EXPECT_EQ(compare_tree(*audit, "real", "/srv/real", {{"real", 1}}), "# file: real\nmissing from the dump\n\n");
  EXPECT_EQ(end_run(*audit), "");
  EXPECT_TRUE(audit->found_difference());
}

// Overlapping operands: the dump holds the inner tree twice, the walk meets
// it twice; an object gone from it is told once, after the last tree. An
// inner operand the outer walk does not enter (a symbolic link) is not
// missing before its own walk.
TEST(CompareAudit, OverlappingTreesTellEachMissingObjectOnce) {
  const std::vector<std::pair<std::string, uint32_t>> made = {
      {"t", 1}, {"t/s", 1}, {"t/s/x", 1}, {"t/s/gone", 1}, {"t/s", 1}, {"t/s/x", 1}, {"t/s/gone", 1}};
  std::unique_ptr<ObjectAudit> audit = make_compare_audit(dump_of(made), "/w", false, 0);
  EXPECT_EQ(compare_tree(*audit, "t", "/w/t", {{"t", 1}, {"t/s", 1}, {"t/s/x", 1}, {"t/s/gone", 1}}), "");
  EXPECT_EQ(compare_tree(*audit, "t/s", "/w/t/s", {{"t/s", 1}, {"t/s/x", 1}, {"t/s/gone", 1}}), "");
  EXPECT_EQ(end_run(*audit), "");
  EXPECT_FALSE(audit->found_difference());

  for (const bool outer_first : {true, false}) {
    audit = make_compare_audit(dump_of(made), "/w", false, 0);
    const auto outer = [&] { return compare_tree(*audit, "t", "/w/t", {{"t", 1}, {"t/s", 1}, {"t/s/x", 1}}); };
    const auto inner = [&] { return compare_tree(*audit, "t/s", "/w/t/s", {{"t/s", 1}, {"t/s/x", 1}}); };
    EXPECT_EQ(outer_first ? outer() : inner(), "");
    EXPECT_EQ(outer_first ? inner() : outer(), "");
    EXPECT_EQ(end_run(*audit), "# file: t/s/gone\nmissing from the tree\n\n") << outer_first;
    EXPECT_TRUE(audit->found_difference());
  }

  audit = make_compare_audit(dump_of({{"t", 1}, {"t/s", 1}, {"t/s/x", 1}}), "/w", false, 0);
  EXPECT_EQ(compare_tree(*audit, "t", "/w/t", {{"t", 1}}), "");
  EXPECT_EQ(compare_tree(*audit, "t/s", "/w/elsewhere", {{"t/s", 1}, {"t/s/x", 1}}), "");
  EXPECT_EQ(end_run(*audit), "");
  EXPECT_FALSE(audit->found_difference());
}

// A path named twice with other ACLs differs when either does; an ACL
// without entries compares like any other.
TEST(CompareAudit, EveryCopyOfAPathIsCompared) {
  std::unique_ptr<ObjectAudit> audit =
      make_compare_audit(dump_of({{"p", 1}, {"p", 2}, {"e", 0}}), "/w", false, 0);
  const std::string out = compare_tree(*audit, "p", "/w/p", {{"p", 1}});
  EXPECT_NE(out.find("# file: p\nACL differs from the dump\n"), std::string::npos) << out;
  EXPECT_EQ(compare_tree(*audit, "e", "/w/e", {{"e", 0}}), "");
  EXPECT_NE(compare_tree(*audit, "e", "/w/e", {{"e", 1}}), "");
}

}  // namespace
