#include "xattr/acl_encoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/test_idmap_domain.h"
#include "xattr/nfs4_wire_acl.h"

namespace {

std::vector<uint8_t> wire_bytes(std::optional<uint32_t> flags, std::vector<WireAce> aces) {
  std::vector<uint8_t> out;
  EXPECT_GE(nfs4_wire_acl_encode(WireAcl{flags, std::move(aces)}, &out), 0);
  return out;
}

std::vector<uint8_t> held_41(const std::vector<WireAce>& dacl, const std::vector<WireAce>& sacl, uint32_t flags = 0,
                             uint32_t sacl_flags = 0) {
  return held_of_pair(wire_bytes(flags, dacl), wire_bytes(sacl_flags, sacl));
}

// Set up before any test runs: every encoding may ask for the domain.
const std::string kDomain = testsupport::test_idmap_domain();

std::string in_domain(const char* name) { return std::string(name) + "@" + kDomain; }

// Every kind of who the client shows: the special three, a local name in the
// domain, a decimal id (of a user with a name, and of none), names of
// another domain and another special name.
std::vector<WireAce> every_who() {
  return {
      {0, 0, 0x1, "OWNER@"},
      {0, 0x40, 0x1, "GROUP@"},
      {1, 0, 0x2, "EVERYONE@"},
      {0, 0, 0x3, in_domain("root")},
      {0, 0, 0x1, "0"},
      {1, 0x40, 0x1, "4242"},
      {0, 0, 0x1, "bob@other.example"},
      {0, 0x40, 0x1, "eng@other.example"},
      {0, 0, 0x1, "INTERACTIVE@"},
      {0, 0x1, 0x1, "Root@" + std::string("OTHER.example")},
  };
}

TEST(AclEncoding, DecodesPrincipalsAndEncodesEveryByteBack) {
  const std::vector<WireAce> dacl = every_who();
  const std::vector<WireAce> sacl = {{2, 0x10, 0x1, "bob@other.example"}, {3, 0x20, 0x2, in_domain("root")}};
  struct Case {
    const char* name;
    AclEncoding encoding;
    std::vector<uint8_t> held;
  };
  const Case cases[] = {
      {"40", AclEncoding::nfs40, wire_bytes(std::nullopt, dacl)},
      {"41", AclEncoding::nfs41, held_41(dacl, sacl, 0x3, 0x4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl(acl_encoding_decode(c.encoding, c.held, 1, false));
    ASSERT_NE(acl, nullptr);
    const nfs4_ace* ace = acl->first;
    EXPECT_EQ(ace->whotype, NFS4_WHO_OWNER);
    ace = ace->next->next->next;
    EXPECT_EQ(ace->whotype, NFS4_WHO_NAMED);
    EXPECT_EQ(ace->who_id, 0);  // root in the domain
    EXPECT_TRUE(ace->who_name.empty());
    ace = ace->next;
    EXPECT_EQ(ace->who_id, 0);  // "0"
    ace = ace->next;
    EXPECT_EQ(ace->who_id, 4242);
    ace = ace->next;
    EXPECT_EQ(ace->who_name, "bob@other.example");
    EXPECT_EQ(ace->who_id, -1);
    if (c.encoding == AclEncoding::nfs41) {
      EXPECT_EQ(acl->acl_flags, 0x3u);
      EXPECT_EQ(acl->naces, dacl.size() + sacl.size());
    }
    std::vector<uint8_t> again;
    ASSERT_GE(acl_encoding_encode(c.encoding, acl.get(), c.held, &again), 0);
    EXPECT_EQ(again, c.held);
  }
}

// Without held bytes a named id is written as its name in the domain, an id
// without a name in decimal; with them, as the object wrote it before.
TEST(AclEncoding, WhoOfANamedIdFollowsWhatTheObjectHeld) {
  AclPtr acl(nfs4_new_acl(0));
  for (const int32_t id : {0, 4242}) {
    nfs4_ace* ace = nfs4_new_ace(0, 0, 0, 0x1, NFS4_WHO_NAMED, id);
    ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), ace, acl->naces), 0);
  }
  std::vector<uint8_t> fresh;
  ASSERT_GE(acl_encoding_encode(AclEncoding::nfs40, acl.get(), {}, &fresh), 0);
  EXPECT_EQ(fresh, wire_bytes(std::nullopt, {{0, 0, 0x1, in_domain("root")}, {0, 0, 0x1, "4242"}}));

  const std::vector<uint8_t> held = wire_bytes(std::nullopt, {{0, 0, 0x1, "0"}});
  std::vector<uint8_t> kept;
  ASSERT_GE(acl_encoding_encode(AclEncoding::nfs40, acl.get(), held, &kept), 0);
  EXPECT_EQ(kept, wire_bytes(std::nullopt, {{0, 0, 0x1, "0"}, {0, 0, 0x1, "4242"}}));
}

// The entries an edit leaves alone keep the bytes of their who, whatever
// the edit takes away or puts before them: a form goes first to the entry
// that is still as it was held, and never crosses from one part of the pair
// to the other.
TEST(AclEncoding, UntouchedEntriesKeepTheirOwnWho) {
  const WireAce owner{0, 0, 0x1, "OWNER@"};
  const WireAce everyone{0, 0, 0x1, "EVERYONE@"};
  const WireAce by_name{0, 0, 0x1, in_domain("root")};
  const WireAce by_id{0, 0, 0x2, "0"};
  const WireAce audit_by_id{2, 0x10, 0x1, "0"};
  const WireAce audit_by_name{2, 0x10, 0x1, in_domain("root")};
  struct Case {
    const char* name;
    AclEncoding encoding;
    std::vector<uint8_t> held;
    uint32_t removed;  // the position of the entry the edit takes away
    std::vector<uint8_t> after;
  };
  const Case cases[] = {
      {"a dacl entry removed, the sacl's form stays", AclEncoding::nfs41,
       held_41({owner, by_name, everyone}, {audit_by_id}), 1, held_41({owner, everyone}, {audit_by_id})},
      {"a sacl entry removed, the dacl's form stays", AclEncoding::nfs41,
       held_41({by_id, everyone}, {audit_by_name, {3, 0x20, 0x1, "EVERYONE@"}}), 2,
       held_41({by_id, everyone}, {{3, 0x20, 0x1, "EVERYONE@"}})},
      {"the first of two forms removed, 40", AclEncoding::nfs40, wire_bytes(std::nullopt, {by_id, by_name, everyone}),
       0, wire_bytes(std::nullopt, {by_name, everyone})},
      {"the first of two forms removed, 41", AclEncoding::nfs41, held_41({by_id, owner, by_name}, {audit_by_name}), 0,
       held_41({owner, by_name}, {audit_by_name})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl(acl_encoding_decode(c.encoding, c.held, 0, false));
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl_nfs4_remove_ace(acl.get(), acl_nfs4_get_ace(acl.get(), c.removed)), 0);
    std::vector<uint8_t> out;
    ASSERT_GE(acl_encoding_encode(c.encoding, acl.get(), c.held, &out), 0);
    EXPECT_EQ(out, c.after);
  }
}

// A new entry put before the held ones takes a form of its principal only
// after they have taken theirs.
TEST(AclEncoding, ANewEntryTakesNoFormFromAnUntouchedOne) {
  const std::vector<uint8_t> held = wire_bytes(std::nullopt, {{0, 0, 0x2, "0"}, {0, 0, 0x1, in_domain("root")}});
  AclPtr acl(acl_encoding_decode(AclEncoding::nfs40, held, 0, false));
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), nfs4_new_ace(0, 1, 0, 0x20, NFS4_WHO_NAMED, 0), 0), 0);
  std::vector<uint8_t> out;
  ASSERT_GE(acl_encoding_encode(AclEncoding::nfs40, acl.get(), held, &out), 0);
  EXPECT_EQ(out, wire_bytes(std::nullopt, {{1, 0, 0x20, "0"}, {0, 0, 0x2, "0"}, {0, 0, 0x1, in_domain("root")}}));
}

// Audit and alarm entries go to the sacl, in their order among themselves,
// wherever they stand in the list; the sacl's flag word stays.
TEST(AclEncoding, Nfs41SplitsTheListByType) {
  const std::vector<uint8_t> held = held_41({{0, 0, 0x1, "OWNER@"}}, {{2, 0x10, 0x1, "EVERYONE@"}}, 0, 0x4);
  AclPtr acl(acl_encoding_decode(AclEncoding::nfs41, held, 0, false));
  ASSERT_NE(acl, nullptr);
  nfs4_ace* audit = nfs4_new_ace(0, ACE4_SYSTEM_AUDIT_ACE_TYPE, 0x20, 0x2, NFS4_WHO_GROUP, -1);
  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), audit, 0), 0);
  acl->acl_flags = ACL4_PROTECTED;
  std::vector<uint8_t> out;
  ASSERT_GE(acl_encoding_encode(AclEncoding::nfs41, acl.get(), held, &out), 0);
  EXPECT_EQ(out, held_41({{0, 0, 0x1, "OWNER@"}}, {{2, 0x20, 0x2, "GROUP@"}, {2, 0x10, 0x1, "EVERYONE@"}},
                         ACL4_PROTECTED, 0x4));
}

TEST(AclEncoding, RefusalsNameWhatTheAttributeCannotHold) {
  AclPtr acl(nfs4_new_acl(0));
  nfs4_ace* owner = nfs4_new_ace(0, 0, 0, 0x1, NFS4_WHO_OWNER, -1);
  nfs4_ace* foreign = nfs4_new_ace(0, 0, ACE4_IDENTIFIER_GROUP, 0x1, NFS4_WHO_NAMED, -1);
  foreign->who_name = "eng@other.example";
  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), owner, 0), 0);
  ASSERT_EQ(acl_nfs4_insert_ace(acl.get(), foreign, 1), 0);
  EXPECT_EQ(acl_encoding_refusal(AclEncoding::xdr, acl.get()),
            "entry 1 (group:eng@other.example) cannot be stored in system.nfs4_acl_xdr, which holds only ids");
  EXPECT_EQ(acl_encoding_refusal(AclEncoding::nfs40, acl.get()), "");
  acl->acl_flags = ACL4_AUTO_INHERIT;
  EXPECT_EQ(acl_encoding_refusal(AclEncoding::nfs40, acl.get()),
            "ACL flags cannot be stored in system.nfs4_acl, which has none");
  EXPECT_EQ(acl_encoding_refusal(AclEncoding::nfs41, acl.get()), "");
  acl->acl_flags = 0;

  // A kept name the wire cannot carry, or one that would come back as a
  // special principal, is refused by the client's attributes too.
  struct KeptCase {
    std::string who;
    std::string tail;
  };
  const KeptCase kept[] = {
      {std::string(WIRE_WHO_MAX, 'x'), ""},
      {std::string(WIRE_WHO_MAX + 1, 'x'), ", whose principals are at most 1024 bytes long"},
      {"EVERYONE@", ", where it names a special principal"},
      {"OWNER@", ", where it names a special principal"},
      {"GROUP@", ", where it names a special principal"},
      {"everyone@", ""},  // no special principal: the wire's names are in capitals
  };
  for (const KeptCase& c : kept) {
    SCOPED_TRACE(c.who.substr(0, 20));
    foreign->who_name = c.who;
    for (const AclEncoding encoding : {AclEncoding::nfs40, AclEncoding::nfs41}) {
      const std::string refusal = acl_encoding_refusal(encoding, acl.get());
      std::vector<uint8_t> bytes;
      errno = 0;
      const ssize_t length = acl_encoding_encode(encoding, acl.get(), {}, &bytes);
      if (c.tail.empty()) {
        EXPECT_EQ(refusal, "");
        EXPECT_GT(length, 0);
        continue;
      }
      EXPECT_EQ(refusal, "entry 1 (group:" + c.who + ") cannot be stored in " + acl_encoding_name(encoding) + c.tail);
      EXPECT_EQ(length, -1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
  foreign->who_name = "eng@other.example";
  acl->acl_flags = ACL4_AUTO_INHERIT;
  std::vector<uint8_t> out{1};
  errno = 0;
  EXPECT_EQ(acl_encoding_encode(AclEncoding::nfs40, acl.get(), {}, &out), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(out.empty());
}

TEST(AclEncoding, HeldBytesThatDoNotSplitAreRefused) {
  const std::vector<uint8_t> short_held = {1, 0};
  std::vector<uint8_t> too_long = held_41({{0, 0, 0x1, "OWNER@"}}, {});
  too_long[0] = 0xff;
  for (const std::vector<uint8_t>& held : {short_held, too_long}) {
    errno = 0;
    EXPECT_EQ(acl_encoding_decode(AclEncoding::nfs41, held, 0, true), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(AclEncoding, NamesOfTheAttributes) {
  for (const AclEncoding encoding : {AclEncoding::xdr, AclEncoding::nfs40, AclEncoding::nfs41})
    EXPECT_EQ(acl_encoding_of_name(acl_encoding_name(encoding)), encoding);
  EXPECT_EQ(acl_encoding_of_name("system.nfs4_sacl"), std::nullopt);
  EXPECT_FALSE(acl_encoding_has_flags(AclEncoding::nfs40));
}

}  // namespace
