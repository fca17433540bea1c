// A listing is a spec file: what ravlen -S reads back from ravlen-get's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/spec_file.h"
#include "listing/get_listing.h"
#include "support/acl_builders.h"
#include "text/ace_from_text.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

using Ace = testsupport::AceFields;

// Marks an entry's principal as a group; on a named entry it alone tells group 1030 from a user
// with the same number.
constexpr uint32_t kGroup = ACE4_IDENTIFIER_GROUP;
// Appears as "rwx" followed by dashes in the text listing, and as READ_DATA, WRITE_DATA and
// EXECUTE in the JSON.
constexpr uint32_t kRwx = ACE4_READ_DATA | ACE4_WRITE_DATA | ACE4_EXECUTE;

// What ravlen -S does with a listing: the spec reader, then the parser into
// a new ACL of the same kind.
AclPtr read_back(const std::string& listing, int is_directory) {
  // The stream reads straight from the listing's own buffer, so the listing must stay alive until
  // fclose. Mode "r" writes nothing, which is what makes the const_cast acceptable.
  FILE* stream = fmemopen(const_cast<char*>(listing.data()), listing.size(), "r");
  EXPECT_NE(stream, nullptr);
  const std::unique_ptr<char[]> text = spec_from_file(stream);
  std::fclose(stream);
  AclPtr acl(nfs4_new_acl(is_directory));
  // The text is tested first, so the parser never gets a null pointer. Null is returned both when
  // the reader yields nothing and when the parser refuses an entry.
  if (!text || acl_nfs4_add_from_text(acl.get(), text.get(), 0) != 0) return nullptr;
  return acl;
}

TEST(GetListingTest, ListingReadsBackThroughTheSpecReaderWithEveryOption) {
  // Named principals whose names print as they resolve: no digit-only names.
  constexpr uint32_t kAudited = ACE4_SUCCESSFUL_ACCESS_ACE_FLAG | ACE4_FAILED_ACCESS_ACE_FLAG;
  // Used on an entry that has neither file nor directory inheritance, so the flags must come back
  // as they were set, even in a combination that inherits nothing.
  constexpr uint32_t kInheritOnly = ACE4_INHERIT_ONLY_ACE | ACE4_NO_PROPAGATE_INHERIT_ACE;
  // The leading 1 makes this a directory's ACL and has to agree with the 1 given to read_back
  // below. The entries cover the four types 0 to 3, the special principals, and users and groups
  // by id.
  const AclPtr acl = testsupport::acl_from_fields(1, ACL4_AUTO_INHERIT | ACL4_PROTECTED | ACL4_DEFAULTED,
                            {{0, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, ACE4_FULL_SET, NFS4_WHO_OWNER, -1},
                             {1, kGroup | kInheritOnly, kRwx, NFS4_WHO_GROUP, -1},
                             {2, kAudited, ACE4_DELETE, NFS4_WHO_EVERYONE, -1},
                             {3, ACE4_INHERITED_ACE, ACE4_WRITE_ACL, NFS4_WHO_NAMED, 1000},
                             {0, kGroup, ACE4_SYNCHRONIZE, NFS4_WHO_NAMED, 1030},
                             {0, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, 1050},
                             {1, kGroup, ACE4_WRITE_DATA, NFS4_WHO_NAMED, 4242}});
  ASSERT_NE(acl, nullptr);
  // In the last path the text that looks like an entry stands behind 1200 other characters, where
  // a reader that cut long lines into pieces would take the tail for an entry.
  const std::string paths[] = {
      "/m/f",
      "/m/x\nowner@:rwx::allow",  // a name that would be an entry, were it not escaped
      "/m/" + std::string(1200, 'p') + " everyone@:r::allow",
  };
  for (const std::string& path : paths) {
    for (const int options : {0, FORMAT_NUMERIC_IDS, FORMAT_VERBOSE, FORMAT_APPEND_ID,
                              FORMAT_NUMERIC_IDS | FORMAT_VERBOSE | FORMAT_APPEND_ID}) {
      const std::optional<std::string> listing = acl_text_listing(path.c_str(), acl.get(), options);
      ASSERT_TRUE(listing) << options;
      const AclPtr back = read_back(*listing, 1);
      ASSERT_NE(back, nullptr) << *listing;
      // Compares the ACLs and not their text, because one ACL prints differently under each set of
      // options but must always read back the same.
      EXPECT_TRUE(acl_nfs4_acl_equal(back.get(), acl.get())) << *listing;
    }
  }
}

TEST(GetListingTest, OwnerAndGroupFollowTheFileLineByNameOrById) {
  const AclPtr acl = testsupport::acl_from_fields(0, ACL4_PROTECTED, {{0, 0, kRwx, NFS4_WHO_OWNER, -1}});
  const std::string entry = "            owner@:rwx-----------:-------:allow\n\n";
  // A name is quoted in the JSON and an id is a bare number. User 1060 is shown by id because the
  // name "2000" would read back as a different user. The same row gives 1000 as the group, which
  // must be looked up among groups and not users.
  const struct {
    const char* what;
    ObjectOwner owner;
    int options;
    const char* text_lines;  // between "# file:" and "# flags:"
    const char* json_members;
  } cases[] = {
      {"names", {1000, 50}, 0, "# owner: alice\n# group: staff\n", R"("owner": "alice", "group": "staff")"},
      {"ids without a name", {4242, 7777}, 0, "# owner: 4242\n# group: 7777\n", R"("owner": 4242, "group": 7777)"},
      {"numeric ids asked for", {1000, 50}, FORMAT_NUMERIC_IDS, "# owner: 1000\n# group: 50\n",
       R"("owner": 1000, "group": 50)"},
      // The user named "2000" and the group named "alice" beside the user alice.
      {"a name that reads as a number", {1060, 1000}, 0, "# owner: 1060\n# group: alice\n",
       R"("owner": 1060, "group": "alice")"},
      {"root", {0, 0}, 0, "# owner: root\n# group: root\n", R"("owner": "root", "group": "root")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> text = acl_text_listing("/m/f", acl.get(), c.options, &c.owner);
    // A missing listing compares unequal and is reported without ending the loop, hence the test
    // of text before it is read back.
    EXPECT_EQ(text, std::string("# file: /m/f\n") + c.text_lines + "# flags: protected:\n" + entry);
    if (text) {
      // The owner and group lines must be passed over by the spec reader; taken as entries, they
      // would make the parse fail or the ACLs differ.
      const AclPtr back = read_back(*text, 0);  // still a spec file
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(acl_nfs4_acl_equal(back.get(), acl.get()));
    }
    // The same choice that listing_of makes from the format options, so that text and JSON are
    // checked for one and the same request.
    const JsonPrincipals principals =
        (c.options & FORMAT_NUMERIC_IDS) != 0 ? JsonPrincipals::ids : JsonPrincipals::names;
    EXPECT_EQ(acl_json_listing("/m/f", acl.get(), principals, &c.owner),
              std::string(R"({"path": "/m/f", )") + c.json_members +
                  R"(, "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, )"
                  R"("EXECUTE": true}, "flags": {}, "tag": "owner@"}], "nfs41_flags": {"PROTECTED": true}})"
                  "\n");
  }
}

}  // namespace
