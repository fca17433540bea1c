#include "cli/orphan_removal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <set>
#include <utility>

#include "support/acl_builders.h"

// Orphan removal on parsed ACLs, with the databases a table: uids 4242
// and gid 7777 have no record, uid 9999 cannot be answered for, every other
// id has a record. The table calls any id it is asked for beyond those an
// orphan, so that an entry kept as another system wrote it (no local id)
// would be taken out if it were ever asked about.

namespace {

using testsupport::acl_from_texts;

IdRecord table_record(const nfs4_ace& ace) {
  const bool group = (ace.flags & ACE4_IDENTIFIER_GROUP) != 0;
  const auto id = static_cast<uint32_t>(ace.who_id);
  if (!group && id == 9999) {
    errno = EHOSTUNREACH;
    return IdRecord::unknown;
  }
  const std::set<std::pair<bool, uint32_t>> orphaned{{false, 4242}, {true, 7777}};
  if (id > 100000) return IdRecord::orphaned;
  return orphaned.count({group, id}) ? IdRecord::orphaned : IdRecord::held;
}

struct Case {
  const char* name;
  std::initializer_list<const char*> before;
  std::initializer_list<const char*> after;
  OrphanRemoval outcome;
};

TEST(OrphanRemoval, TakesOutExactlyTheOrphanedEntries) {
  const Case cases[] = {
      {"orphans among held ids, users and groups apart",
       {"user:4242:r::allow", "owner@:rw::allow", "group:4242:r::allow", "group:7777:w:fd:deny", "user:7777:r::allow"},
       {"owner@:rw::allow", "group:4242:r::allow", "user:7777:r::allow"},
       {2, false, false, 0}},
      {"no orphan", {"user:1000:r::allow", "everyone@:r::allow"}, {"user:1000:r::allow", "everyone@:r::allow"},
       {0, false, false, 0}},
      {"only orphans: kept whole", {"user:4242:r::allow", "group:7777:r::allow"},
       {"user:4242:r::allow", "group:7777:r::allow"}, {0, true, false, 0}},
      {"an id without an answer: nothing removed, its position told",
       {"user:4242:r::allow", "owner@:r::allow", "user:9999:r::allow"},
       {"user:4242:r::allow", "owner@:r::allow", "user:9999:r::allow"}, {0, false, true, 2}},
      {"principals kept as written have no local id to lose",
       {"user:bob@other.example:r::allow", "user:4242:r::allow", "group:staff@other.example:r::allow",
        "owner@:r::allow"},
       {"user:bob@other.example:r::allow", "group:staff@other.example:r::allow", "owner@:r::allow"},
       {1, false, false, 0}},
  };
  for (const Case& c : cases) {
    const AclPtr acl = acl_from_texts(c.before);
    const OrphanRemoval outcome = remove_orphaned_entries(acl.get(), table_record);
    EXPECT_EQ(outcome.removed, c.outcome.removed) << c.name;
    EXPECT_EQ(outcome.kept_whole, c.outcome.kept_whole) << c.name;
    EXPECT_EQ(outcome.unanswered, c.outcome.unanswered) << c.name;
    EXPECT_EQ(outcome.position, c.outcome.position) << c.name;
    const AclPtr expected = acl_from_texts(c.after);
    EXPECT_TRUE(acl_nfs4_acl_same(acl.get(), expected.get())) << c.name << "\n got: " << testsupport::describe(acl.get());
  }
}

}  // namespace
