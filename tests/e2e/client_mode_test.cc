// ravlen and ravlen-get on the emulated mount in client mode, where the ACL
// is in the Linux NFS client's attributes with principals as strings:
// "system.nfs4_acl" (40) or "system.nfs4_dacl" with "system.nfs4_sacl" (41).
// The id-mapping domain is example.com, from a configuration file of the
// test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::MountOptions;
using testsupport::Nfs4Mount;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::StoredAcl;

constexpr uint32_t kAllow = 0;
constexpr uint32_t kDeny = 1;
constexpr uint32_t kAudit = 2;
constexpr uint32_t kGroupFlag = 0x40;
constexpr uint32_t kRead = 0x1;
constexpr uint32_t kReadWrite = 0x3;

// One entry as the client's attributes hold it.
struct Wire {
  uint32_t type;
  uint32_t flag;
  uint32_t mask;
  std::string who;
};

void put_word(std::vector<uint8_t>* out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(word >> shift));
}

// The value written for the tests, independent of the tool's codec: the
// flag word (41 only), the count, then type, flag, mask and the who as an
// XDR string.
std::vector<uint8_t> wire_value(std::optional<uint32_t> acl_flags, const std::vector<Wire>& entries) {
  std::vector<uint8_t> out;
  if (acl_flags) put_word(&out, *acl_flags);
  put_word(&out, static_cast<uint32_t>(entries.size()));
  for (const Wire& e : entries) {
    put_word(&out, e.type);
    put_word(&out, e.flag);
    put_word(&out, e.mask);
    put_word(&out, static_cast<uint32_t>(e.who.size()));
    out.insert(out.end(), e.who.begin(), e.who.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

std::string idmapd_conf() {
  static const std::string path = [] {
    // One per test process: the tests of this file run in parallel.
    const std::string file = testing::TempDir() + "ravlen_client_mode_idmapd." + std::to_string(getpid()) + ".conf";
    std::ofstream(file) << "[General]\nDomain = example.com\n";
    return file;
  }();
  return path;
}

RunOptions in_domain() {
  RunOptions options;
  options.env = {"RAVLEN_IDMAPD_CONF=" + idmapd_conf()};
  return options;
}

RunResult ravlen(std::vector<std::string> args) {
  return testsupport::run_binary(testsupport::ravlen_binary(), std::move(args), in_domain());
}

RunResult ravlen_get(std::vector<std::string> args) {
  return testsupport::run_binary(testsupport::ravlen_get_binary(), std::move(args), in_domain());
}

// A mount in the given mode, or NULL after saying why: a failure under CI
// (CI=true), where the mount is needed; elsewhere the caller skips.
std::unique_ptr<Nfs4Mount> start_mount(unsigned client) {
  MountOptions options;
  options.client = client;
  std::string why;
  std::unique_ptr<Nfs4Mount> mount = Nfs4Mount::start(options, &why);
  if (mount) return mount;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") ADD_FAILURE() << "the emulated NFSv4 mount is needed: " << why;
  std::fprintf(stderr, "no usable FUSE: %s\n", why.c_str());
  return nullptr;
}

constexpr char kNoFuse[] = "no usable FUSE (the reason is on standard error)";

uint64_t count_of(const std::map<std::string, uint64_t>& counters, const std::string& kind) {
  const auto it = counters.find(kind);
  return it == counters.end() ? 0 : it->second;
}

// Mode 40 keeps the whole list in one value; 41 the allow and deny entries
// in the dacl, after the ACL's flag word.
class ClientModeTest : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    mount_ = start_mount(GetParam());
    if (!mount_) GTEST_SKIP() << kNoFuse;
  }
  bool v41() const { return GetParam() == 41; }
  std::optional<uint32_t> flag_word(uint32_t flags = 0) const {
    return v41() ? std::optional<uint32_t>(flags) : std::nullopt;
  }
  void store(const std::string& rel, const std::vector<Wire>& entries, uint32_t flags = 0) {
    mount_->set_stored_acl(rel, wire_value(flag_word(flags), entries));
  }
  std::string stored(const std::string& rel, StoredAcl which = StoredAcl::Main) const {
    return mount_->stored_hex(rel, which);
  }
  std::string expected(const std::vector<Wire>& entries, uint32_t flags = 0) const {
    return testsupport::hex(wire_value(flag_word(flags), entries));
  }
  std::unique_ptr<Nfs4Mount> mount_;
};

const std::vector<Wire> kMixed = {
    {kAllow, 0, kRead, "OWNER@"},
    {kAllow, 0, kRead, "alice@example.com"},
    {kAllow, 0, kRead, "1001"},
    {kAllow, 0, kRead, "bob@other.example"},
    {kAllow, kGroupFlag, kRead, "eng@other.example"},
    {kAllow, 0, kRead, "INTERACTIVE@"},
    {kAllow, kGroupFlag, kRead, "GROUP@"},
};

TEST_P(ClientModeTest, ListsNamesOfTheDomainAsLocalAndOthersAsWritten) {
  mount_->make_file("f");
  store("f", kMixed);
  const RunResult listed = ravlen_get({mount_->path("f")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  for (const char* principal : {"owner@:", " user:alice:", " user:bob:", "user:bob@other.example:",
                                "group:eng@other.example:", " INTERACTIVE@:", " group@:"}) {
    EXPECT_NE(listed.out.find(principal), std::string::npos) << principal << " in\n" << listed.out;
  }
  const RunResult numeric = ravlen_get({"-n", mount_->path("f")});
  EXPECT_NE(numeric.out.find("user:1000:"), std::string::npos) << numeric.out;
  EXPECT_NE(numeric.out.find("user:bob@other.example:"), std::string::npos) << numeric.out;
}

// An edit writes its own entry in the domain and leaves every other entry's
// bytes as they were: "1001" stays a decimal id though bob has a name.
TEST_P(ClientModeTest, EditsWriteNamesInTheDomainAndKeepEveryOtherEntry) {
  mount_->make_file("f");
  store("f", kMixed);
  struct EditCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Wire> after;
  };
  std::vector<Wire> added = kMixed;
  added.insert(added.begin(), {kAllow, 0, kReadWrite, "carol@example.com"});
  std::vector<Wire> removed = kMixed;
  removed.erase(removed.begin() + 3);
  std::vector<Wire> by_id = kMixed;
  by_id.insert(by_id.begin(), {kDeny, 0, kRead, "4242"});
  std::vector<Wire> foreign = kMixed;
  foreign.insert(foreign.begin(), {kDeny, kGroupFlag, kRead, "ops@third.example"});
  std::vector<Wire> alice_removed = kMixed;
  alice_removed.erase(alice_removed.begin() + 1);
  std::vector<Wire> qualified = kMixed;
  qualified.insert(qualified.begin(), {kAllow, 0, kRead, "sam@ad.example@example.com"});
  const EditCase cases[] = {
      {"a user of the domain", {"-a", "user:carol:rw::allow"}, added},
      {"a foreign entry removed", {"-x", "user:bob@other.example:r::allow"}, removed},
      {"an id without a name", {"-a", "user:4242:r::deny"}, by_id},
      {"a name of another domain", {"-a", "group:ops@third.example:r::deny"}, foreign},
      // Named in the domain, in any case, alice is the local alice.
      {"a name of the domain in text", {"-x", "user:alice@EXAMPLE.COM:r::allow"}, alice_removed},
      // A local account whose name holds "@" (a fully qualified name).
      {"an account named with @", {"-a", "user:sam@ad.example:r::allow"}, qualified},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    store("f", kMixed);
    std::vector<std::string> args = c.args;
    args.push_back(mount_->path("f"));
    const RunResult run = ravlen(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stored("f"), expected(c.after));
  }
}

TEST_P(ClientModeTest, RecursiveEditReachesEveryObject) {
  mount_->make_dir("d");
  mount_->make_file("d/a");
  mount_->make_dir("d/sub");
  mount_->make_file("d/sub/b");
  const RunResult run = ravlen({"-R", "-a", "user:alice:rw::allow", mount_->path("d")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* rel : {"d", "d/a", "d/sub", "d/sub/b"}) {
    SCOPED_TRACE(rel);
    const RunResult listed = ravlen_get({mount_->path(rel)});
    EXPECT_NE(listed.out.find("user:alice:rw"), std::string::npos) << listed.out;
    const std::vector<uint8_t> bytes = mount_->stored_acl(rel).value_or(std::vector<uint8_t>{});
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("alice@example.com"), std::string::npos);
  }
}

// Without ACL flags in "system.nfs4_acl", -p is refused there by name; in
// the dacl the flags are its flag word.
TEST_P(ClientModeTest, AclFlagsOnlyWhereTheAttributeHasThem) {
  mount_->make_dir("d");
  const std::vector<Wire> trivial = {{kAllow, 0, kReadWrite, "OWNER@"}};
  store("d", trivial);
  const RunResult run = ravlen({"-p", "protected", mount_->path("d")});
  if (v41()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stored("d"), expected(trivial, 0x2));
    const RunResult listed = ravlen_get({mount_->path("d")});
    EXPECT_NE(listed.out.find("# flags: protected"), std::string::npos) << listed.out;
    return;
  }
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find(mount_->path("d") + ": ACL flags cannot be stored in system.nfs4_acl, which has none"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(stored("d"), expected(trivial));
  // -p none asks for nothing the attribute lacks.
  EXPECT_EQ(ravlen({"-p", "none", mount_->path("d")}).status, 0);
  const RunResult listed = ravlen_get({mount_->path("d")});
  EXPECT_EQ(listed.out.find("# flags"), std::string::npos) << listed.out;
}

// Propagation on "system.nfs4_acl" sets no flag; the children get the
// inherited entries all the same.
TEST_P(ClientModeTest, PropagateWithoutFlags) {
  mount_->make_dir("d");
  mount_->make_file("d/a");
  store("d", {{kAllow, 0x3, kRead, "alice@example.com"}, {kAllow, 0, kReadWrite, "OWNER@"}});
  const RunResult run = ravlen({"-R", "--propagate", mount_->path("d")});
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult listed = ravlen_get({mount_->path("d/a")});
  EXPECT_NE(listed.out.find("user:alice:r-------------:------I:allow"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("# flags") != std::string::npos, v41()) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, ClientModeTest, testing::Values(40u, 41u),
                         [](const testing::TestParamInfo<unsigned>& mode) { return "v" + std::to_string(mode.param); });

// In 41 an audit entry goes into the sacl at its place there, and only the
// attribute that changes is written.
TEST(ClientMode41, AuditEntriesGoToTheSaclAndOnlyItIsWritten) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(41);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  const std::vector<Wire> dacl = {{kAllow, 0, kReadWrite, "OWNER@"}, {kAllow, 0, kRead, "EVERYONE@"}};
  mount->set_stored_acl("f", wire_value(0u, dacl));
  mount->set_stored_acl("f", wire_value(0x4u, {{kAudit, 0x10, kRead, "bob@other.example"}}), StoredAcl::Sacl);
  const std::string dacl_before = mount->stored_hex("f");
  mount->reset_counters();
  // Position 0 is inside the dacl's part: the entry comes first in the sacl.
  const RunResult run = ravlen({"-a", "user:alice:r:S:audit", mount->path("f")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_of(mount->counters(), "setxattr"), 1u);
  EXPECT_EQ(mount->stored_hex("f"), dacl_before);
  EXPECT_EQ(mount->stored_hex("f", StoredAcl::Sacl),
            testsupport::hex(wire_value(0x4u, {{kAudit, 0x10, kRead, "alice@example.com"},
                                               {kAudit, 0x10, kRead, "bob@other.example"}})));
  const RunResult listed = ravlen_get({mount->path("f")});
  const size_t everyone = listed.out.find("everyone@");
  const size_t audit = listed.out.find("user:alice:r-------------:----S--:audit");
  ASSERT_NE(audit, std::string::npos) << listed.out;
  EXPECT_LT(everyone, audit) << "the dacl's entries come first:\n" << listed.out;
}

// A store that changes both attributes of the pair and whose second write
// fails leaves the first as it was: the object keeps its whole ACL, also
// after -s, which reads the pair for it. The sacl's own flag word stays.
TEST(ClientMode41, AFailedSaclWriteLeavesTheDaclAsItWas) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(41);
  if (!mount) GTEST_SKIP() << kNoFuse;
  const std::vector<std::vector<std::string>> edits = {
      {"-a", "user:1000:r::allow,user:1000:r:S:audit"},
      {"-s", "owner@:rw::allow,user:1000:r:S:audit"},
  };
  for (const std::vector<std::string>& edit : edits) {
    SCOPED_TRACE(edit[0]);
    mount->make_file("f" + edit[0]);
    const std::string f = "f" + edit[0];
    mount->set_stored_acl(f, wire_value(0, {{kAllow, 0, kReadWrite, "OWNER@"}}));
    mount->set_stored_acl(f, wire_value(0x10, {{kAudit, 0x10, kRead, "EVERYONE@"}}), StoredAcl::Sacl);
    const std::string dacl = mount->stored_hex(f);
    const std::string sacl = mount->stored_hex(f, StoredAcl::Sacl);
    mount->inject(f, testsupport::XattrOp::SaclWrite, ENOSPC);
    const RunResult run = ravlen({edit[0], edit[1], mount->path(f)});
    mount->clear_injections(f);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(mount->path(f) + ": No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(mount->stored_hex(f), dacl);
    EXPECT_EQ(mount->stored_hex(f, StoredAcl::Sacl), sacl);

    // Without the fault the edit is stored, the sacl's flag word kept.
    const RunResult stored = ravlen({edit[0], edit[1], mount->path(f)});
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_TRUE(mount->stored_hex(f, StoredAcl::Sacl).starts_with("00000010")) << mount->stored_hex(f, StoredAcl::Sacl);
  }
}

// The ids-only attribute cannot hold a principal kept by name: the object
// fails with a message naming it, nothing is written.
TEST(ClientModeXdr, ForeignNamesAreRefusedOnTheIdsOnlyAttribute) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(0);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  const std::string before = mount->stored_hex("f");
  const RunResult run = ravlen({"-a", "user:bob@other.example:r::allow", mount->path("f")});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find(mount->path("f") +
                         ": entry 0 (user:bob@other.example) cannot be stored in system.nfs4_acl_xdr, which holds only ids"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(mount->stored_hex("f"), before);
}

// Text naming an account whose name holds "@" names that account, which the
// ids-only attribute stores by its uid; and a name kept as written may not
// spell a special principal, which it would become once stored.
TEST(ClientModeXdr, NamesWithAtAreLocalAccountsWhereThereAreAny) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(0);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  const RunResult added =
      ravlen({"-a", "user:sam@ad.example:r::allow,user:alice@example.com:w::deny", mount->path("f")});
  ASSERT_EQ(added.status, 0) << added.err;
  const RunResult listed = ravlen_get({"-n", mount->path("f")});
  EXPECT_NE(listed.out.find("user:1070:r-"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("user:1000:-w"), std::string::npos) << listed.out;
  const RunResult removed = ravlen({"-x", "user:sam@ad.example:r::allow", mount->path("f")});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(ravlen_get({"-n", mount->path("f")}).out.find("user:1070:"), std::string::npos);

  const std::string before = mount->stored_hex("f");
  const RunResult special = ravlen({"-s", "owner@:rw::allow,user:EVERYONE@:w::deny", mount->path("f")});
  EXPECT_NE(special.status, 0);
  EXPECT_NE(special.err.find("name [EVERYONE@] is invalid"), std::string::npos) << special.err;
  EXPECT_EQ(mount->stored_hex("f"), before);
}

// A who longer than the client's attributes hold is told by test mode as a
// refusal, after its text, and a real run names the entry and the reason.
TEST(ClientMode41, AWhoBeyondTheWireLimitIsRefusedByName) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(41);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  const std::string before = mount->stored_hex("f");
  const std::string who = std::string(1020, 'n') + "@other.example";
  const std::string refusal = "entry 0 (user:" + who +
                              ") cannot be stored in system.nfs4_dacl, whose principals are at most 1024 bytes long";
  const RunResult shown = ravlen({"--test", "-a", "user:" + who + ":r::allow", mount->path("f")});
  EXPECT_NE(shown.out.find("user:" + who + ":r-"), std::string::npos) << shown.out.substr(0, 200);
  EXPECT_NE(shown.err.find(mount->path("f") + ": would not be stored: " + refusal), std::string::npos) << shown.err;
  const RunResult run = ravlen({"-a", "user:" + who + ":r::allow", mount->path("f")});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find(mount->path("f") + ": " + refusal), std::string::npos) << run.err;
  EXPECT_EQ(mount->stored_hex("f"), before);
}

// A server that keeps a dacl but no sacl answers EOPNOTSUPP for the sacl:
// the object has no audit entries, and its ACL is the dacl's, whether the
// attribute is found or named.
TEST(ClientMode41, NoSaclSupportReadsAsNoSacl) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(41);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  const std::vector<Wire> dacl = {{kAllow, 0, kReadWrite, "OWNER@"}, {kAllow, 0, kRead, "alice@example.com"}};
  mount->set_stored_acl("f", wire_value(0u, dacl));
  mount->inject("f", testsupport::XattrOp::SaclRead, EOPNOTSUPP);
  for (const std::vector<std::string>& how : {std::vector<std::string>{}, {"--xattr=system.nfs4_dacl"}}) {
    SCOPED_TRACE(how.empty() ? "found" : how[0]);
    std::vector<std::string> args = how;
    args.push_back(mount->path("f"));
    const RunResult listed = ravlen_get(args);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("user:alice:r-"), std::string::npos) << listed.out << listed.err;
    args = how;
    args.insert(args.end(), {"-x", "user:alice:r::allow", mount->path("f")});
    const RunResult removed = ravlen(args);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(mount->stored_hex("f"), testsupport::hex(wire_value(0u, {{kAllow, 0, kReadWrite, "OWNER@"}})));
    mount->set_stored_acl("f", wire_value(0u, dacl));
  }
  mount->clear_injections("f");
}

// A dump taken in one mode restores in the other: principals go by name.
TEST(ClientModeDump, RestoresAcrossEncodings) {
  const std::unique_ptr<Nfs4Mount> client = start_mount(40);
  const std::unique_ptr<Nfs4Mount> server = start_mount(0);
  if (!client || !server) GTEST_SKIP() << kNoFuse;
  for (Nfs4Mount* mount : {client.get(), server.get()}) {
    mount->make_dir("t");
    mount->make_file("t/f");
  }
  client->set_stored_acl("t/f", wire_value(std::nullopt, {{kAllow, 0, kReadWrite, "alice@example.com"},
                                                          {kDeny, kGroupFlag, kRead, "staff@example.com"},
                                                          {kAllow, 0, kRead, "EVERYONE@"}}));
  const RunResult saved = ravlen_get({"-R", client->path("t")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string dump = testsupport::replace_all(saved.out, client->mount_dir(), server->mount_dir());
  RunOptions options = in_domain();
  options.stdin_text = dump;
  const RunResult restored = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  const RunResult listed = ravlen_get({"-n", server->path("t/f")});
  EXPECT_NE(listed.out.find("user:1000:rw"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("group:50:r"), std::string::npos) << listed.out;

  // And back: the server's ids become names in the domain.
  const RunResult again = ravlen_get({"-R", server->path("t")});
  options.stdin_text = testsupport::replace_all(again.out, server->mount_dir(), client->mount_dir());
  client->set_stored_acl("t/f", wire_value(std::nullopt, {{kAllow, 0, kRead, "OWNER@"}}));
  const RunResult back = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(client->stored_hex("t/f"),
            testsupport::hex(wire_value(std::nullopt, {{kAllow, 0, kReadWrite, "alice@example.com"},
                                                       {kDeny, kGroupFlag, kRead, "staff@example.com"},
                                                       {kAllow, 0, kRead, "EVERYONE@"}})));
  // Restored again, the tree holds it all already: nothing is written.
  client->reset_counters();
  const RunResult unchanged = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(unchanged.status, 0) << unchanged.err;
  EXPECT_EQ(count_of(client->counters(), "setxattr"), 0u);
}

// A principal the client hands over in bytes that are not UTF-8 is dumped
// as JSON with its bytes beside the readable name, and a restore of the dump
// stores those bytes again.
TEST(ClientModeDump, JsonDumpKeepsAPrincipalThatIsNotUtf8) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(40);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_dir("t");
  mount->make_file("t/f");
  const std::vector<Wire> entries = {{kAllow, 0, kRead, "b\377b@other.example"},
                                     {kDeny, kGroupFlag, kRead, "\xc3\xa9q\xe9@other.example"},
                                     {kAllow, 0, kRead, "EVERYONE@"}};
  mount->set_stored_acl("t/f", wire_value(std::nullopt, entries));
  const RunResult listed = ravlen_get({"--json", mount->path("t/f")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"who\": \"b\xef\xbf\xbd" "b@other.example\", \"who_hex\": \"62ff62406f746865722e6578616d706c65\""),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("\"who_hex\": \"c3a971e9406f746865722e6578616d706c65\""), std::string::npos)
      << listed.out;

  const RunResult saved = ravlen_get({"-R", "--json", mount->path("t")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  ASSERT_EQ(std::count(saved.out.begin(), saved.out.end(), '\n'), 2) << saved.out;
  mount->set_stored_acl("t/f", wire_value(std::nullopt, {{kAllow, 0, kRead, "OWNER@"}}));
  RunOptions options = in_domain();
  options.stdin_text = saved.out;
  const RunResult restored = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(mount->stored_hex("t/f"), testsupport::hex(wire_value(std::nullopt, entries)));
  const RunResult compared = testsupport::run_binary(testsupport::ravlen_binary(), {"--test", "--restore=-"}, options);
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(compared.out, "");
}

// What an object's attribute cannot hold is told before the first write:
// the ids-only attribute gets a dump with a foreign name on its last
// object; that object is reported before the first object's (failed) write
// and left as it is, and the others are restored.
TEST(ClientModeDump, RefusalsAreToldBeforeTheFirstWrite) {
  const std::unique_ptr<Nfs4Mount> server = start_mount(0);
  if (!server) GTEST_SKIP() << kNoFuse;
  server->make_dir("t");
  for (const char* name : {"t/a", "t/b", "t/c"}) server->make_file(name);
  const std::string a_before = server->stored_hex("t/a");
  const std::string c_before = server->stored_hex("t/c");
  server->inject("t/a", testsupport::XattrOp::Write, ENOSPC);
  const std::string dump = "# file: " + server->path("t/a") + "\nuser:1000:rw::allow\n\n# file: " +
                           server->path("t/b") + "\nuser:1000:r::allow\n\n# file: " + server->path("t/c") +
                           "\nuser:bob@other.example:r::allow\nowner@:rw::allow\n";
  RunOptions options = in_domain();
  options.stdin_text = dump;
  const RunResult run = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  server->clear_injections("t/a");
  EXPECT_EQ(run.status, 1) << run.err;
  const size_t refused = run.err.find(server->path("t/c") + ": entry 0 (user:bob@other.example) cannot be stored");
  const size_t failed = run.err.find(server->path("t/a") + ": ACL cannot be stored");
  ASSERT_NE(refused, std::string::npos) << run.err;
  ASSERT_NE(failed, std::string::npos) << run.err;
  EXPECT_LT(refused, failed) << run.err;
  EXPECT_EQ(server->stored_hex("t/a"), a_before);
  EXPECT_NE(ravlen_get({"-n", server->path("t/b")}).out.find("user:1000:r"), std::string::npos);
  EXPECT_EQ(server->stored_hex("t/c"), c_before);
}

// The pair reads an ACL back as the dacl's entries, then the sacl's: a dump
// whose audit entry stands between allow entries, once restored, shows no
// difference in test mode, and a restore again stores nothing.
TEST(ClientModeDump, TestModeComparesWhatWouldBeStored) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(41);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  RunOptions options = in_domain();
  options.stdin_text = "# file: " + mount->path("f") +
                       "\nowner@:rw::allow\nuser:1000:r:S:audit\neveryone@:r::allow\n";
  const RunResult restored = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(restored.status, 0) << restored.err;
  const RunResult compared = testsupport::run_binary(testsupport::ravlen_binary(), {"--test", "--restore=-"}, options);
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(compared.out, "");
  mount->reset_counters();
  const RunResult again = testsupport::run_binary(testsupport::ravlen_binary(), {"--restore=-"}, options);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(count_of(mount->counters(), "setxattr"), 0u);
}

// A foreign-domain entry is not the local user of the same name.
TEST(ClientModeAccess, ForeignDomainEntryIsNotTheLocalUser) {
  const std::unique_ptr<Nfs4Mount> mount = start_mount(40);
  if (!mount) GTEST_SKIP() << kNoFuse;
  mount->make_file("f");
  mount->set_stored_acl("f", wire_value(std::nullopt, {{kDeny, 0, kRead, "alice@other.example"},
                                                       {kDeny, 0, 0x2, "alice@example.com"},
                                                       {kAllow, 0, kReadWrite, "EVERYONE@"}}));
  const RunResult run = ravlen_get({"--access=alice", mount->path("f")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("read_data         allowed  entry 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("write_data        denied   entry 1"), std::string::npos) << run.out;
}

// The requests per object of a walk: in 40 as many as on the ids-only
// attribute, in 41 one getxattr more (the sacl); the search for the
// attribute costs only its first object.
TEST(ClientModeCost, RequestsPerObjectMatchTheServerSide) {
  struct Walk {
    const char* name;
    bool get;
    std::vector<std::string> args;
  };
  const Walk walks[] = {{"ravlen -R -a", false, {"-R", "-a", "user:alice:r::allow"}},
                        {"ravlen-get -R", true, {"-R"}}};
  constexpr size_t kSmall = 4;
  constexpr size_t kLarge = 12;
  std::map<unsigned, std::map<std::string, double>> per_object;  // by mode, by walk
  std::map<unsigned, std::map<std::string, double>> getxattr_per_object;
  for (const unsigned mode : {0u, 40u, 41u}) {
    const std::unique_ptr<Nfs4Mount> mount = start_mount(mode);
    if (!mount) GTEST_SKIP() << kNoFuse;
    for (const size_t files : {kSmall, kLarge}) {
      const std::string dir = "t" + std::to_string(files);
      mount->make_dir(dir);
      for (size_t i = 1; i < files; ++i) mount->make_file(dir + "/f" + std::to_string(i));
    }
    for (const Walk& walk : walks) {
      std::map<size_t, std::map<std::string, uint64_t>> counts;
      for (const size_t files : {kSmall, kLarge}) {
        std::vector<std::string> args = walk.args;
        args.push_back(mount->path("t" + std::to_string(files)));
        mount->reset_counters();
        const RunResult run = walk.get ? ravlen_get(args) : ravlen(args);
        EXPECT_EQ(run.status, 0) << walk.name << " in mode " << mode << ": " << run.err;
        counts[files] = mount->counters();
      }
      uint64_t small = 0;
      uint64_t large = 0;
      for (const auto& [kind, n] : counts[kSmall])
        if (kind != "forget") small += n;
      for (const auto& [kind, n] : counts[kLarge])
        if (kind != "forget") large += n;
      const double objects = static_cast<double>(kLarge - kSmall);
      per_object[mode][walk.name] = static_cast<double>(large - small) / objects;
      getxattr_per_object[mode][walk.name] =
          static_cast<double>(count_of(counts[kLarge], "getxattr") - count_of(counts[kSmall], "getxattr")) / objects;
    }
  }
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    EXPECT_DOUBLE_EQ(per_object[40][walk.name], per_object[0][walk.name]);
    EXPECT_DOUBLE_EQ(per_object[41][walk.name], per_object[0][walk.name] + 1.0);
    EXPECT_DOUBLE_EQ(getxattr_per_object[41][walk.name], getxattr_per_object[0][walk.name] + 1.0);
  }
}

}  // namespace
