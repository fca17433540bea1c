// The ravlen-get binary on the emulated NFSv4 mount: what it prints with each
// option, how a path that cannot be shown is reported among good ones, the
// tree walk, and that what it prints goes back in: the JSON through
// ravlen -j, the text through ravlen -S.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::XattrOp;
using Entry = std::array<uint32_t, 5>;  // type, flags, special, access_mask, who

constexpr uint32_t kSpecial = 1, kNamed = 0;
constexpr uint32_t kOwner = 1, kGroupAt = 2, kEveryone = 3;
constexpr uint32_t kIdGroup = 0x40;

using testsupport::ravlen_get_binary;
using testsupport::run_binary;
RunResult ravlen_get(std::vector<std::string> args, const RunOptions& options = {}) {
  return run_binary(ravlen_get_binary(), std::move(args), options);
}
RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}) {
  return run_binary(testsupport::ravlen_binary(), std::move(args), options);
}

std::string warning(const std::string& text) { return "ravlen-get: " + text + "\n"; }

using testsupport::lines_of;

// The paths of the "# file: " headers, or of the JSON documents' "path"
// members (which the tests' paths need no escapes in), in the order printed.
std::vector<std::string> listed_paths(const std::string& out) {
  const std::string header = "# file: ";
  const std::string document = R"({"path": ")";
  std::vector<std::string> paths;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind(header, 0) == 0) paths.push_back(line.substr(header.size()));
    if (line.rfind(document, 0) == 0) {
      paths.push_back(line.substr(document.size(), line.find('"', document.size()) - document.size()));
    }
  }
  return paths;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

const std::vector<uint8_t> kPlain = encode_acl(0, {{0, 0, kSpecial, 0x23, kOwner}});
const std::string kOwnerRwxLine = "            owner@:rwx-----------:-------:allow\n";

class RavlenGetTest : public testsupport::Nfs4MountTest {
 protected:
  std::string p(const std::string& rel) const { return mount_->path(rel); }
  std::string stored_hex(const std::string& rel) const { return mount_->stored_hex(rel); }
  std::string plain_listing(const std::string& rel) const { return "# file: " + p(rel) + "\n" + kOwnerRwxLine + "\n"; }
};

// Protected, with a special principal, a named user and a named group.
const std::vector<uint8_t> kSample = encode_acl(0x2, {
    {0, 0, kSpecial, 0x23, kOwner},
    {1, 0, kNamed, 0x2, 1000},
    {0, kIdGroup, kNamed, 0x1, 50},
    {0, kIdGroup, kSpecial, 0x1, kGroupAt},
});

struct PrintCase {
  std::vector<std::string> options;
  std::string listing;  // after "# file: f\n"
};

TEST_F(RavlenGetTest, PrintsEachPathWithTheChosenOptions) {
  mount_->make_file("f");
  mount_->set_stored_acl("f", kSample);
  const std::string text_flags = "# flags: protected:\n";
  const std::string names =
      text_flags +
      "            owner@:rwx-----------:-------:allow\n"
      "        user:alice:-w------------:-------:deny\n"
      "       group:staff:r-------------:-------:allow\n"
      "            group@:r-------------:-------:allow\n\n";
  const std::string numeric =
      text_flags +
      "            owner@:rwx-----------:-------:allow\n"
      "         user:1000:-w------------:-------:deny\n"
      "          group:50:r-------------:-------:allow\n"
      "            group@:r-------------:-------:allow\n\n";
  const std::string verbose =
      text_flags +
      "            owner@:read_data/write_data/execute::allow\n"
      "        user:alice:write_data::deny\n"
      "       group:staff:read_data::allow\n"
      "            group@:read_data::allow\n\n";
  const std::string appended =
      text_flags +
      "            owner@:rwx-----------:-------:allow\n"
      "        user:alice:-w------------:-------:deny:1000\n"
      "       group:staff:r-------------:-------:allow:50\n"
      "            group@:r-------------:-------:allow\n\n";
  const std::string json_head =
      R"({"path": "f", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, "EXECUTE": true}, )"
      R"("flags": {}, "tag": "owner@"}, {"type": "DENY", "perms": {"WRITE_DATA": true}, "flags": {}, "tag": "USER", )";
  const std::string json_tail =
      R"(}, {"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "group@"}], )"
      R"("nfs41_flags": {"PROTECTED": true}})"
      "\n";
  const std::string json = json_head + R"("who": "alice"}, {"type": "ALLOW", "perms": {"READ_DATA": true}, )" +
                           R"("flags": {}, "tag": "GROUP", "who": "staff")" + json_tail;
  const std::string json_ids = json_head + R"("id": 1000}, {"type": "ALLOW", "perms": {"READ_DATA": true}, )" +
                               R"("flags": {}, "tag": "GROUP", "id": 50)" + json_tail;
  const PrintCase cases[] = {
      {{}, "# file: f\n" + names},
      {{"-n"}, "# file: f\n" + numeric},
      {{"--numeric"}, "# file: f\n" + numeric},
      {{"-v"}, "# file: f\n" + verbose},
      {{"--verbose"}, "# file: f\n" + verbose},
      {{"-i"}, "# file: f\n" + appended},
      {{"--append-id"}, "# file: f\n" + appended},
      {{"-j"}, json},
      {{"--json"}, json},
      {{"-j", "-n"}, json_ids},
  };
  RunOptions in_mount;
  in_mount.cwd = p("");
  for (const PrintCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("f");  // shown as typed
    const RunResult r = ravlen_get(args, in_mount);
    const std::string what = c.options.empty() ? "(none)" : c.options[0];
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out, c.listing) << what;
  }
}

TEST_F(RavlenGetTest, DirectoriesAndLinksShowTheirOwnOrTheirTargetsAcl) {
  mount_->make_dir("d");
  mount_->set_stored_acl("d", encode_acl(0, {{0, 0x3, kSpecial, 0x23, kOwner}}));
  mount_->make_file("f");
  mount_->set_stored_acl("f", kPlain);
  mount_->make_symlink("f", "link");

  const RunResult r = ravlen_get({p("d"), p("link")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "# file: " + p("d") + "\n            owner@:rwx-----------:fd-----:allow\n\n" +
                       "# file: " + p("link") + "\n" + kOwnerRwxLine + "\n");
}

TEST_F(RavlenGetTest, PathThatCannotBeShownIsOneLineAndTheOthersArePrinted) {
  for (const char* rel : {"a", "none", "c"}) mount_->make_file(rel);
  mount_->set_stored_acl("a", kPlain);
  mount_->remove_stored_acl("none");
  mount_->set_stored_acl("c", kPlain);

  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j"}, {"-R"}}) {
    std::vector<std::string> args = options;
    for (const char* rel : {"a", "none", "c"}) args.push_back(p(rel));
    const RunResult r = ravlen_get(args);
    const std::string what = options.empty() ? "(none)" : options[0];
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, warning(p("none") + ": No data available")) << what;
    EXPECT_EQ(listed_paths(r.out), std::vector<std::string>({p("a"), p("c")})) << what;
    if (options.empty()) {
      EXPECT_EQ(r.out, plain_listing("a") + plain_listing("c"));
    }
  }
}

struct FailureCase {
  const char* what;
  void (*prepare)(testsupport::Nfs4Mount&);
  std::vector<std::string> options;
  std::string reason;
  std::string decoder_line = "";  // the one message the decoder still prints itself
};

TEST_F(RavlenGetTest, EachFailureNamesThePathAndTheReason) {
  const FailureCase cases[] = {
      {"no such file", [](testsupport::Nfs4Mount& m) { m.remove_stored_acl("f"); }, {}, ""},
      {"the read fails with EIO", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Read, EIO); }, {},
       "Input/output error"},
      {"the read fails", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Read, EACCES); }, {},
       "Permission denied"},
      {"the attribute keeps growing", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Grow); }, {},
       "Numerical result out of range"},
      {"a size the decoder refuses",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", std::vector<uint8_t>(29, 0)); }, {},
       "ACL cannot be decoded: Invalid argument"},
      {"an empty attribute", [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", {}); }, {},
       "ACL cannot be decoded: Invalid argument"},
      {"more than 128 entries",
       [](testsupport::Nfs4Mount& m) {
         m.set_stored_acl("f", encode_acl(0, std::vector<Entry>(129, Entry{0, 0, kSpecial, 1, kOwner})));
       },
       {}, "ACL cannot be decoded: Argument list too long"},
      {"inheritance on a file",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", encode_acl(0, {{0, 0x1, kSpecial, 1, kOwner}})); }, {},
       "ACL cannot be decoded: Invalid argument"},
      {"a special principal code the decoder does not know",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", encode_acl(0, {{0, 0, kSpecial, 1, 4}})); }, {},
       "ACL cannot be decoded: Invalid argument", "Unknown id: 0x00000004\n"},
      {"a type without a word",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", encode_acl(0, {{4, 0, kSpecial, 1, kOwner}})); }, {},
       "ACL cannot be written as text: Invalid argument"},
      {"a type without a JSON name",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", encode_acl(0, {{4, 0, kSpecial, 1, kOwner}})); },
       {"-j"}, "ACL cannot be written as JSON: Invalid argument"},
      {"an ACL flag without a JSON name",
       [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", encode_acl(0x10, {{0, 0, kSpecial, 1, kOwner}})); },
       {"-j"}, "ACL cannot be written as JSON: Invalid argument"},
  };
  mount_->make_file("f");
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    mount_->clear_injections("f");
    mount_->set_stored_acl("f", kPlain);
    c.prepare(*mount_);
    std::vector<std::string> args = c.options;
    const bool missing = c.reason.empty();
    const std::string path = missing ? p("missing") : p("f");
    args.push_back(path);
    const RunResult r = ravlen_get(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.decoder_line + warning(path + ": " + (missing ? "No such file or directory" : c.reason)));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RavlenGetTest, HelpVersionAndMisuse) {
  const RunResult help = ravlen_get({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("ravlen-get 0.3.3 -- print NFSv4 file/directory access control lists\n"
                           "Usage: ravlen-get [OPTIONS] PATH ...\n", 0), 0u) << help.out;
  EXPECT_EQ(ravlen_get({"-h"}).out, help.out);

  const RunResult version = ravlen_get({"--version", p("")});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ravlen-get 0.3.3\n");
  EXPECT_EQ(version.err, "");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-q", p("")}, {"--no-such", p("")}, {"-L", "-P", "-R", p("")}}) {
    const RunResult r = ravlen_get(args);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, help.out);
  }

  EXPECT_NE(help.out.find("\n   -J, --jobs=N\t\t walk the trees with N workers at once (DEFAULT: 1)\n"),
            std::string::npos)
      << help.out;
  for (const char* jobs : {"0", "257", "x", "-1", ""}) {
    const RunResult r = ravlen_get({std::string("--jobs=") + jobs, "-R", p("")});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, warning(std::string("-J needs a number of workers from 1 to 256, not \"") + jobs + "\""));
  }
  const RunResult no_jobs = ravlen_get({p(""), "-J"});
  EXPECT_EQ(no_jobs.status, 1);
  EXPECT_EQ(no_jobs.err, help.out) << "a missing argument is misuse, as for any option";

  const RunResult no_path = ravlen_get({"-n", "-R"});
  EXPECT_EQ(no_path.status, 1);
  EXPECT_EQ(no_path.out, "");
  EXPECT_EQ(no_path.err, warning("no path given"));
}

// d holds a file, a subdirectory with a file, a link to the file and a link
// to nothing, all with the same one-entry ACL.
class RavlenGetWalkTest : public RavlenGetTest {
 protected:
  void SetUp() override {
    RavlenGetTest::SetUp();
    if (mount_ == nullptr) return;
    mount_->make_walk_tree(kPlain);
  }
  void expect_before(const std::vector<std::string>& order, const std::string& first,
                     const std::string& second) const {
    auto at = [&](const std::string& rel) { return std::find(order.begin(), order.end(), p(rel)) - order.begin(); };
    EXPECT_LT(at(first), at(second)) << first << " must come before " << second;
  }
};

TEST_F(RavlenGetWalkTest, RecursiveListingShowsDirectoriesBeforeContentsAndSkipsLinks) {
  for (const char* walk : {"-R", "-P"}) {
    std::vector<std::string> args = {"-R", p("d")};
    if (std::string(walk) == "-P") args.insert(args.begin(), "-P");
    const RunResult r = ravlen_get(args);
    EXPECT_EQ(r.status, 0) << walk;
    EXPECT_EQ(r.err, "") << walk;
    const std::vector<std::string> order = listed_paths(r.out);
    EXPECT_EQ(sorted(order), sorted({p("d"), p("d/a"), p("d/sub"), p("d/sub/b")})) << walk;
    expect_before(order, "d", "d/a");
    expect_before(order, "d", "d/sub");
    expect_before(order, "d/sub", "d/sub/b");
    std::string expected;
    for (const std::string& path : order) expected += "# file: " + path + "\n" + kOwnerRwxLine + "\n";
    EXPECT_EQ(r.out, expected) << walk;
  }
}

TEST_F(RavlenGetWalkTest, LogicalWalkShowsLinkedObjectsUnderTheirTargets) {
  const RunResult r = ravlen_get({"-R", "-L", "--json", p("d")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out).size(), 5u) << r.out;
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("d"), p("d/a"), p("d/a"), p("d/sub"), p("d/sub/b")}));
}

TEST_F(RavlenGetWalkTest, LinkedTopIsWalkedUnlessTheWalkIsPhysical) {
  mount_->make_symlink("d", "top");

  const RunResult resolved = ravlen_get({"-R", p("top")});
  EXPECT_EQ(resolved.status, 0);
  EXPECT_EQ(sorted(listed_paths(resolved.out)), sorted({p("d"), p("d/a"), p("d/sub"), p("d/sub/b")}));

  const RunResult physical = ravlen_get({"-R", "-P", p("top")});
  EXPECT_EQ(physical.status, 0);
  EXPECT_EQ(physical.out, "");
  EXPECT_EQ(physical.err, "");
}

TEST_F(RavlenGetWalkTest, FailuresInsideTheTreeAreReportedAndTheWalkGoesOn) {
  mount_->remove_stored_acl("d/sub");

  const RunResult r = ravlen_get({"-R", p("d"), p("d/nothing-here"), p("d/a")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, warning(p("d/sub") + ": No data available") +
                       warning(p("d/nothing-here") + ": No such file or directory"));
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("d"), p("d/a"), p("d/a"), p("d/sub/b")}));
}

TEST_F(RavlenGetWalkTest, UnreadableDirectoryShowsItsOwnAclAndTheWalkGoesOn) {
  mount_->make_dir("open", 0755);
  mount_->make_dir("open/locked", 0000);
  mount_->make_file("open/locked-not", 0644);
  for (const char* rel : {"open", "open/locked", "open/locked-not"}) mount_->set_stored_acl(rel, kPlain);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen_get({"-R", p("open")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, warning(p("open/locked") + ": directory cannot be read: Permission denied"));
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("open"), p("open/locked"), p("open/locked-not")}));
}

TEST_F(RavlenGetWalkTest, ListingThatFailsPartWayIsReported) {
  mount_->fail_listing("d", EIO, 1);

  const RunResult r = ravlen_get({"-R", p("d")});

  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(testsupport::has_line_naming(r.err, p("d"), std::strerror(EIO))) << r.err;
  EXPECT_EQ(listed_paths(r.out).front(), p("d")) << r.out;
}

TEST_F(RavlenGetWalkTest, EntryThatCannotBeStatedIsReportedAndTheWalkGoesOn) {
  // Listable but not searchable: the walk reads the names but cannot stat them.
  mount_->make_dir("listed", 0755);
  mount_->make_file("listed/x");
  mount_->make_file("listed/y");
  for (const char* rel : {"listed", "listed/x", "listed/y"}) mount_->set_stored_acl(rel, kPlain);
  ASSERT_EQ(testsupport::run_program({"/bin/chmod", "0644", p("listed")}).status, 0);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen_get({"-R", p("listed")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(sorted(lines_of(r.err)), sorted({"ravlen-get: " + p("listed/x") + ": Permission denied",
                                             "ravlen-get: " + p("listed/y") + ": Permission denied"}));
  EXPECT_EQ(r.out, plain_listing("listed"));
}

// ACLs as the attribute holds them, for files and directories: every type,
// every mask bit and every flag that storage keeps, the special principals,
// named users and groups (by name, digit-only names, ids without a name,
// negative ids, a name longer than the text form prints) and the ACL flags.
std::vector<Entry> every_bit_entries(bool directory) {
  std::vector<Entry> entries;
  for (uint32_t type = 0; type < 4; ++type) entries.push_back({type, 0, kSpecial, 0x1, kOwner});
  for (const uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x40u, 0x80u, 0x100u, 0x10000u, 0x20000u,
                             0x40000u, 0x80000u, 0x100000u}) {
    entries.push_back({0, 0, kSpecial, bit, kEveryone});
  }
  std::vector<uint32_t> flags = {0x10, 0x20, 0x80, 0x10 | 0x20 | 0x80};
  if (directory) flags.insert(flags.end(), {0x1, 0x2, 0x4, 0x8, 0x8 | 0x2, 0x8f});
  for (const uint32_t flag : flags) entries.push_back({2, flag, kSpecial, 0x1, kOwner});
  return entries;
}

std::vector<Entry> principal_entries(bool for_text) {
  std::vector<Entry> entries = {
      {0, 0, kSpecial, 0x1, kOwner},
      {0, kIdGroup, kSpecial, 0x1, kGroupAt},
      {0, 0, kSpecial, 0x1, kEveryone},
      {1, 0, kNamed, 0x2, 1000},            // alice
      {0, kIdGroup, kNamed, 0x2, 1000},     // the group alice
      {0, 0, kNamed, 0x4, 1020},            // the user shared
      {0, kIdGroup, kNamed, 0x4, 1030},     // the group shared
      {0, kIdGroup, kNamed, 0x8, 2000},     // devs
      {0, 0, kNamed, 0x10, 4242},           // no such user
      {0, kIdGroup, kNamed, 0x10, 7777},    // no such group
      {0, 0, kNamed, 0x20, 0xfffffffe},     // -2
      {0, 0, kNamed, 0x20, 1050},           // a 386-character name
  };
  if (!for_text) {
    // The text form has no way to tell these from ids: "user:2000" reads as
    // uid 2000, and a 387-character name does not fit its name buffer.
    entries.push_back({0, 0, kNamed, 0x40, 1060});  // the user named "2000"
    entries.push_back({0, 0, kNamed, 0x40, 1051});  // a 387-character name
  }
  return entries;
}

struct RoundTripCase {
  const char* what;
  bool directory;
  uint32_t acl_flags;
  std::vector<Entry> entries;
};

std::vector<RoundTripCase> round_trip_cases(bool for_text) {
  std::vector<RoundTripCase> cases;
  for (const bool directory : {false, true}) {
    std::vector<Entry> entries = every_bit_entries(directory);
    const std::vector<Entry> principals = principal_entries(for_text);
    entries.insert(entries.end(), principals.begin(), principals.end());
    cases.push_back({directory ? "directory, everything" : "file, everything", directory, 0x7, entries});
  }
  for (const uint32_t acl_flags : {0x0u, 0x1u, 0x2u, 0x4u}) {
    cases.push_back({"one ACL flag", acl_flags == 0x2, acl_flags, {{0, 0, kSpecial, 0x23, kOwner}}});
  }
  return cases;
}

class RavlenGetRoundTripTest : public RavlenGetTest {
 protected:
  // a and b of the case's kind, a holding the case's ACL.
  void prepare(const RoundTripCase& c, const std::vector<uint8_t>& bytes) {
    for (const char* rel : {"a", "b"}) {
      const std::string name = std::string(rel) + std::to_string(serial_);
      if (c.directory) {
        mount_->make_dir(name);
      } else {
        mount_->make_file(name);
      }
    }
    a_ = "a" + std::to_string(serial_);
    b_ = "b" + std::to_string(serial_);
    ++serial_;
    mount_->set_stored_acl(a_, bytes);
  }
  std::string a_, b_;
  int serial_ = 0;
};

TEST_F(RavlenGetRoundTripTest, JsonExportAppliedWithRavlenJGivesTheSameAcl) {
  for (const RoundTripCase& c : round_trip_cases(false)) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--json"}, {"-j", "-n"}}) {
      SCOPED_TRACE(std::string(c.what) + " " + options.back());
      const std::vector<uint8_t> bytes = encode_acl(c.acl_flags, c.entries);
      prepare(c, bytes);
      std::vector<std::string> args = options;
      args.push_back(p(a_));
      const RunResult exported = ravlen_get(args);
      ASSERT_EQ(exported.status, 0) << exported.err;
      ASSERT_EQ(exported.err, "");
      ASSERT_EQ(lines_of(exported.out).size(), 1u) << exported.out;

      const RunResult applied = ravlen({"-j", exported.out, p(b_)});
      EXPECT_EQ(applied.status, 0) << applied.err;
      EXPECT_EQ(applied.err, "");
      EXPECT_EQ(stored_hex(b_), hex(bytes)) << exported.out;
    }
  }
}

TEST_F(RavlenGetRoundTripTest, TextReadsBackThroughRavlenS) {
  for (const RoundTripCase& c : round_trip_cases(true)) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-n"}, {"-v"}, {"-i"}, {"-n", "-v", "-i"}}) {
      SCOPED_TRACE(std::string(c.what) + " " + (options.empty() ? "" : options.back()));
      prepare(c, encode_acl(c.acl_flags, c.entries));
      std::vector<std::string> args = options;
      args.push_back(p(a_));
      const RunResult printed = ravlen_get(args);
      ASSERT_EQ(printed.status, 0) << printed.err;

      RunOptions spec_on_stdin;
      spec_on_stdin.stdin_text = printed.out;
      const RunResult applied = ravlen({"-S", "-", p(b_)}, spec_on_stdin);
      EXPECT_EQ(applied.status, 0) << applied.err;
      // A spec sets entries only: the ACL flags are the "# flags:" comment.
      EXPECT_EQ(stored_hex(b_), hex(encode_acl(0, c.entries))) << printed.out;
    }
  }
}

TEST_F(RavlenGetRoundTripTest, SeveralPathsGiveOneDocumentEachThatRavlenJTakes) {
  mount_->make_file("x");
  mount_->make_dir("y");
  const std::vector<uint8_t> x_acl = encode_acl(0x1, {{1, 0, kNamed, 0x2, 1001}});
  const std::vector<uint8_t> y_acl = encode_acl(0x4, {{0, 0x3, kSpecial, 0x1, kOwner}});
  mount_->set_stored_acl("x", x_acl);
  mount_->set_stored_acl("y", y_acl);
  mount_->make_file("x2");
  mount_->make_dir("y2");

  const RunResult exported = ravlen_get({"-j", p("x"), p("y")});
  ASSERT_EQ(exported.status, 0);
  const std::vector<std::string> documents = lines_of(exported.out);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(ravlen({"-j", documents[0], p("x2")}).status, 0);
  EXPECT_EQ(ravlen({"-j", documents[1], p("y2")}).status, 0);
  EXPECT_EQ(stored_hex("x2"), hex(x_acl));
  EXPECT_EQ(stored_hex("y2"), hex(y_acl));
}

}  // namespace
