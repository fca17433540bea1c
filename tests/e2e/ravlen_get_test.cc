// The ravlen-get binary on the emulated NFSv4 mount: what it prints with each
// option, how a path that cannot be shown is reported among good ones, the
// tree walk, and that what it prints goes back in: the JSON through
// ravlen -j, the text through ravlen -S.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "support/acl_forms.h"
#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

// Held as a std::string so that it can be joined to literals with +; the help and version checks
// therefore follow the RAVLEN_VERSION macro instead of repeating a number.
const std::string kVersion = RAVLEN_VERSION;

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::XattrOp;
using Entry = std::array<uint32_t, 5>;  // type, flags, special, access_mask, who

// The third word of an Entry tells how to read the fifth. With kNamed, 1000 is a numeric user id;
// with kSpecial, 1 is owner@, so the same number means different principals in the two cases.
constexpr uint32_t kSpecial = 1, kNamed = 0;
// Codes for the fifth word when the third is kSpecial. The failure table uses 4, the next number
// up, as a code that the decoder rejects.
constexpr uint32_t kOwner = 1, kGroupAt = 2, kEveryone = 3;
// The flag that makes a named id a group: {0, kIdGroup, kNamed, 0x1, 50} prints as group:staff,
// while a named entry without it prints as user:.
constexpr uint32_t kIdGroup = 0x40;

using testsupport::ravlen_get_binary;
using testsupport::run_binary;
RunResult ravlen_get(std::vector<std::string> args, const RunOptions& options = {}) {
  return run_binary(ravlen_get_binary(), std::move(args), options);
}
RunResult ravlen(std::vector<std::string> args, const RunOptions& options = {}) {
  return run_binary(testsupport::ravlen_binary(), std::move(args), options);
}

// The whole line expected on stderr. Most tests compare it with EXPECT_EQ, so a second message or
// a different prefix fails them just as a wrong reason does.
std::string warning(const std::string& text) { return "ravlen-get: " + text + "\n"; }

using testsupport::lines_of;
using testsupport::replace_all;

// The paths of the "# file: " headers, or of the JSON documents' "path"
// members (which the tests' paths need no escapes in), in the order printed.
std::vector<std::string> listed_paths(const std::string& out) {
  // rfind with position 0 is a prefix test. The "# owner:" and "# group:" lines and the indented
  // entry lines do not match it, so each text listing gives one path.
  const std::string header = "# file: ";
  // This works because "path" is the first member and each JSON document takes one line of its
  // own.
  const std::string document = R"({"path": ")";
  std::vector<std::string> paths;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind(header, 0) == 0) paths.push_back(line.substr(header.size()));
    if (line.rfind(document, 0) == 0) {
      // The prefix is 10 characters long. For {"path": "d/a", the closing quote is found at 13,
      // and substr(10, 13 - 10) gives d/a.
      paths.push_back(line.substr(document.size(), line.find('"', document.size()) - document.size()));
    }
  }
  return paths;
}

// Used where siblings may come in any order. Duplicates stay, so a path printed twice does not
// compare equal to one printed once; the -L test relies on that.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One allow entry for owner@. The mask 0x23 is read_data 0x1, write_data 0x2 and execute 0x20,
// which the compact form shows as rwx. The ACL flags are 0, so no "# flags:" line is expected for
// it.
const std::vector<uint8_t> kPlain = encode_acl(0, {{0, 0, kSpecial, 0x23, kOwner}});
const std::string kOwnerRwxLine = "            owner@:rwx-----------:-------:allow\n";
// The tests run as root, so the mount's objects are root's.
const std::string kRootLines = "# owner: root\n# group: root\n";

// Base of the fixtures here. Tests name objects relative to the mount; these helpers turn the
// names into the paths given to the binaries and into the text expected back.
class RavlenGetTest : public testsupport::Nfs4MountTest {
 protected:
  // An empty name gives the mount itself, which the tests use as a working directory or as a path
  // that exists.
  std::string p(const std::string& rel) const { return mount_->path(rel); }
  // Reads the attribute through the mount helper, not through ravlen-get, so a check of what
  // ravlen stored does not depend on the other binary under test.
  std::string stored_hex(const std::string& rel) const { return mount_->stored_hex(rel); }
  // Holds only for an object owned by root that carries kPlain, printed without options. The
  // closing blank line is part of each listing, so the listings of several paths can simply be
  // joined.
  std::string plain_listing(const std::string& rel) const {
    return "# file: " + p(rel) + "\n" + kRootLines + kOwnerRwxLine + "\n";
  }
};

// Protected, with a special principal, a named user and a named group.
const std::vector<uint8_t> kSample = encode_acl(0x2, {
    {0, 0, kSpecial, 0x23, kOwner},
    {1, 0, kNamed, 0x2, 1000},
    {0, kIdGroup, kNamed, 0x1, 50},
    {0, kIdGroup, kSpecial, 0x1, kGroupAt},
});

// The listing is compared with all of stdout. The text cases put the "# file: f" header in front
// themselves, because a JSON document carries the path as a member and has no such line.
struct PrintCase {
  std::vector<std::string> options;
  std::string listing;  // after "# file: f\n"
};

TEST_F(RavlenGetTest, PrintsEachPathWithTheChosenOptions) {
  mount_->make_file("f");
  mount_->set_stored_acl("f", kSample);
  const std::string text_flags = kRootLines + "# flags: protected:\n";
  // The principal is right-aligned so that it ends at column 18: owner@ gets 12 spaces, user:alice
  // 8 and user:1000 9. A longer or shorter name moves only its own padding.
  const std::string names =
      text_flags +
      "            owner@:rwx-----------:-------:allow\n"
      "        user:alice:-w------------:-------:deny\n"
      "       group:staff:r-------------:-------:allow\n"
      "            group@:r-------------:-------:allow\n\n";
  // -n turns the owner and group lines into numbers as well as the principals of the entries.
  const std::string numeric =
      "# owner: 0\n# group: 0\n# flags: protected:\n"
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
  // -i adds the id as a further field on the entries with a named principal; owner@ and group@
  // have no id and keep four fields.
  const std::string appended =
      text_flags +
      "            owner@:rwx-----------:-------:allow\n"
      "        user:alice:-w------------:-------:deny:1000\n"
      "       group:staff:r-------------:-------:allow:50\n"
      "            group@:r-------------:-------:allow\n\n";
  // The name and the id form of the document differ only in the member that follows "tag" in the
  // two named entries, so the common head and tail are written once.
  const std::string json_head =
      R"({"path": "f", "owner": "root", "group": "root", "acl": [{"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, "EXECUTE": true}, )"
      R"("flags": {}, "tag": "owner@"}, {"type": "DENY", "perms": {"WRITE_DATA": true}, "flags": {}, "tag": "USER", )";
  const std::string json_tail =
      R"(}, {"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "group@"}], )"
      R"("nfs41_flags": {"PROTECTED": true}})"
      "\n";
  const std::string json = json_head + R"("who": "alice"}, {"type": "ALLOW", "perms": {"READ_DATA": true}, )" +
                           R"("flags": {}, "tag": "GROUP", "who": "staff")" + json_tail;
  // Still carries the owner and group as names; the "-j -n" case swaps those two for the number 0
  // with replace_all, since -n changes them too.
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
      {{"-j", "-n"}, replace_all(json_ids, R"("owner": "root", "group": "root")", R"("owner": 0, "group": 0)")},
  };
  RunOptions in_mount;
  // Running inside the mount lets the path be given as plain "f", so the expected text needs no
  // mount path and shows that the path is printed as typed.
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
  // Flags 0x3 are file inherit and directory inherit, printed as "fd". Only a directory may carry
  // them: the failure table shows that 0x1 on a file is not decoded.
  mount_->set_stored_acl("d", encode_acl(0, {{0, 0x3, kSpecial, 0x23, kOwner}}));
  mount_->make_file("f");
  mount_->set_stored_acl("f", kPlain);
  mount_->make_symlink("f", "link");

  // The link is followed for its ACL but the header keeps the name of the link, so the second
  // listing has f's entry under the path of "link".
  const RunResult r = ravlen_get({p("d"), p("link")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "# file: " + p("d") + "\n" + kRootLines + "            owner@:rwx-----------:fd-----:allow\n\n" +
                       plain_listing("link"));
}

TEST_F(RavlenGetTest, PathThatCannotBeShownIsOneLineAndTheOthersArePrinted) {
  // The failing path stands between two good ones, so the test sees both that output already due
  // is printed and that the run continues after the failure.
  for (const char* rel : {"a", "none", "c"}) mount_->make_file(rel);
  mount_->set_stored_acl("a", kPlain);
  // With the attribute gone the read ends in ENODATA, whose text is "No data available".
  mount_->remove_stored_acl("none");
  mount_->set_stored_acl("c", kPlain);

  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j"}, {"-R"}}) {
    std::vector<std::string> args = options;
    for (const char* rel : {"a", "none", "c"}) args.push_back(p(rel));
    const RunResult r = ravlen_get(args);
    const std::string what = options.empty() ? "(none)" : options[0];
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, warning(p("none") + ": No data available")) << what;
    // Compared without sorting: the operands must come out in the order they were given, also with
    // -R, where each of them is a tree of one file.
    EXPECT_EQ(listed_paths(r.out), std::vector<std::string>({p("a"), p("c")})) << what;
    if (options.empty()) {
      EXPECT_EQ(r.out, plain_listing("a") + plain_listing("c"));
    }
  }
}

// One way to make ravlen-get fail on one path. An empty reason marks the case where the path
// itself does not exist; every other case goes through "f".
struct FailureCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture and get the mount as
  // their argument.
  void (*prepare)(testsupport::Nfs4Mount&);
  std::vector<std::string> options;
  std::string reason;
  // Expected in front of the ravlen-get line on stderr, because the decoder writes it before the
  // caller can report the failure.
  std::string decoder_line = "";  // the one message the decoder still prints itself
};

TEST_F(RavlenGetTest, EachFailureNamesThePathAndTheReason) {
  // The cases go from the read, through decoding, to output. 29 bytes is no valid size: an ACL
  // with no entries takes 8 bytes and each entry five 32-bit words, so 28 and 48 would be. ACE
  // type 4 and ACL flag 0x10 do decode; they fail later, when no word or JSON name is found, hence
  // the different wording.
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
      {"a file system without the attribute",
       [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Read, ENOTSUP); }, {},
       "the file system keeps no NFSv4 ACL in \"system.nfs4_acl_xdr\""},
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
    // Both the injected fault and the stored bytes of the previous case must go, or a case could
    // pass on the error of the one before it.
    mount_->clear_injections("f");
    mount_->set_stored_acl("f", kPlain);
    c.prepare(*mount_);
    std::vector<std::string> args = c.options;
    const bool missing = c.reason.empty();
    // "missing" is never created, so this case fails for want of the file, whatever prepare did to
    // "f".
    const std::string path = missing ? p("missing") : p("f");
    args.push_back(path);
    const RunResult r = ravlen_get(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.decoder_line + warning(path + ": " + (missing ? "No such file or directory" : c.reason)));
    // A path that fails leaves nothing on stdout, not even its "# file:" header, even when the
    // failure comes only while the ACL is being written as text or JSON.
    EXPECT_EQ(r.out, "");
  }
}

// What other writers store and ravlen's own loader refuses (no entries, or
// more than 128) is shown in full; ravlen refuses to edit it and the actions
// that do not read the stored ACL replace it.
TEST_F(RavlenGetTest, AclsOfOtherWritersBeyondRavlensLimitsArePrinted) {
  const std::string alice = "        user:alice:r-------------:-------:allow\n";
  const std::string alice_json = R"({"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )"
                                 R"("tag": "USER", "who": "alice"})";
  RunOptions in_mount;
  in_mount.cwd = p("");
  mount_->make_file("f");
  // 0 and 130 lie on the two sides of ravlen's range of 1 to 128 entries. 3276 is the most that
  // fits in a Linux extended attribute of 65536 bytes: 8 + 3276 * 20 = 65528, and one more entry
  // would need 65548.
  for (const size_t count : {size_t{0}, size_t{130}, size_t{3276}}) {
    SCOPED_TRACE(count);
    mount_->set_stored_acl("f", encode_acl(0x2, std::vector<Entry>(count, {0, 0, kNamed, 0x1, 1000})));
    std::string text = "# file: f\n# owner: root\n# group: root\n# flags: protected:\n";
    std::string json = R"({"path": "f", "owner": "root", "group": "root", "acl": [)";
    for (size_t k = 0; k < count; ++k) {
      text += alice;
      // The separator goes before each entry but the first, so a count of 0 gives "acl": [].
      json += (k == 0 ? "" : ", ") + alice_json;
    }
    text += "\n";
    json += R"(], "nfs41_flags": {"PROTECTED": true}})" "\n";

    const RunResult listed = ravlen_get({"f"}, in_mount);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, text);
    const RunResult exported = ravlen_get({"-j", "f"}, in_mount);
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.err, "");
    EXPECT_EQ(exported.out, json);

    // Changing an ACL flag means reading the stored ACL first, so this is refused. With no entries
    // the decoder rejects the 8-byte value and prints its own line; with more than 128 the message
    // names the limit.
    const RunResult edited = ravlen({"--test", "-p", "protected", p("f")});
    EXPECT_EQ(edited.status, 1);
    EXPECT_EQ(edited.err, std::string(count == 0 ? "xattr size: 8 is invalid\n" : "") + "ravlen: " + p("f") +
                              ": stored ACL cannot be read: " +
                              (count == 0 ? "Invalid argument" : "an ACL holds at most 128 entries") +
                              "\nravlen: acl_nfs4_xattr_load() failed\nFailed to instantiate ACL.\n");
    EXPECT_EQ(edited.out, "");
    // -s supplies the whole list and does not need the stored one, so it succeeds where the edit
    // failed.
    const RunResult repaired = ravlen({"-s", "owner@:rwx::allow", p("f")});
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    // Equal to kPlain in every byte, so the protected flag stored before is gone too: -s leaves
    // the ACL flags at 0.
    EXPECT_EQ(stored_hex("f"), hex(kPlain));
  }
}

TEST_F(RavlenGetTest, HelpVersionAndMisuse) {
  const RunResult help = ravlen_get({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // A prefix check: only the title and usage lines are fixed here, and the option list after them
  // may change.
  EXPECT_EQ(help.out.rfind("ravlen-get " + kVersion + " -- print NFSv4 file/directory access control lists\n"
                           "Usage: ravlen-get [OPTIONS] PATH ...\n", 0), 0u) << help.out;
  EXPECT_EQ(ravlen_get({"-h"}).out, help.out);

  // A path given along with --version is not listed; only the version line may appear.
  const RunResult version = ravlen_get({"--version", p("")});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ravlen-get " + kVersion + "\n");
  EXPECT_EQ(version.err, "");

  // No arguments, a short and a long option that do not exist, and -L together with -P. Each puts
  // the full help on stderr with status 1 and leaves stdout empty, so a pipe does not receive help
  // text as if it were a listing.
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
  // 0 and 257 lie just outside the range of 1 to 256; the others are not numbers, are negative or
  // are empty. The --jobs= form lets even the empty value arrive as an argument, so it gets the
  // one-line message and not the help.
  for (const char* jobs : {"0", "257", "x", "-1", ""}) {
    const RunResult r = ravlen_get({std::string("--jobs=") + jobs, "-R", p("")});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, warning(std::string("-J needs a number of workers from 1 to 256, not \"") + jobs + "\""));
  }
  // -J stands last so that nothing is left to serve as its argument.
  const RunResult no_jobs = ravlen_get({p(""), "-J"});
  EXPECT_EQ(no_jobs.status, 1);
  EXPECT_EQ(no_jobs.err, help.out) << "a missing argument is misuse, as for any option";

  // Valid options without a path give a one-line warning, unlike a call with no arguments at all,
  // which gives the help.
  const RunResult no_path = ravlen_get({"-n", "-R"});
  EXPECT_EQ(no_path.status, 1);
  EXPECT_EQ(no_path.out, "");
  EXPECT_EQ(no_path.err, warning("no path given"));
}

TEST_F(RavlenGetTest, OwnerAndGroupLinesNameWhoOwnsTheObject) {
  mount_->make_file("named");
  mount_->make_file("bare");
  // Giving a file to another user needs root, hence the assertion: if chown fails, the name checks
  // below would say nothing about ravlen-get.
  ASSERT_EQ(chown(p("named").c_str(), 1000, 50), 0);  // alice, staff
  ASSERT_EQ(chown(p("bare").c_str(), 4242, 7777), 0);  // no such user or group
  for (const char* rel : {"named", "bare"}) mount_->set_stored_acl(rel, kPlain);
  // An id without a name falls back to its number even without -n. In JSON it is then a bare
  // number, 4242, while a known one is a string, "alice", so a reader can tell them apart by type.
  const struct {
    std::vector<std::string> options;
    std::string named, bare;  // the lines after "# file:", or the members after "path"
  } cases[] = {
      {{}, "# owner: alice\n# group: staff\n", "# owner: 4242\n# group: 7777\n"},
      {{"-n"}, "# owner: 1000\n# group: 50\n", "# owner: 4242\n# group: 7777\n"},
      {{"-j"}, R"("owner": "alice", "group": "staff", )", R"("owner": 4242, "group": 7777, )"},
      {{"-j", "-n"}, R"("owner": 1000, "group": 50, )", R"("owner": 4242, "group": 7777, )"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {p("named"), p("bare")});
    const RunResult r = ravlen_get(args);
    const std::string what = c.options.empty() ? "(none)" : c.options.back();
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.err, "") << what;
    // The text cases end here with their own check; what follows the loop's continue is for the
    // JSON cases, told by -j as their first option.
    if (c.options.empty() || c.options[0] != "-j") {
      EXPECT_EQ(r.out, "# file: " + p("named") + "\n" + c.named + kOwnerRwxLine + "\n" + "# file: " + p("bare") +
                           "\n" + c.bare + kOwnerRwxLine + "\n")
          << what;
      continue;
    }
    // With ACL flags of 0 the document ends after "acl" and has no "nfs41_flags" member.
    const std::string entries = R"("acl": [{"type": "ALLOW", "perms": {"READ_DATA": true, "WRITE_DATA": true, )"
                                R"("EXECUTE": true}, "flags": {}, "tag": "owner@"}]})";
    EXPECT_EQ(r.out, R"({"path": ")" + p("named") + R"(", )" + c.named + entries + "\n" + R"({"path": ")" +
                         p("bare") + R"(", )" + c.bare + entries + "\n")
        << what;
  }
}

// A directory service's large group: its record is far over the 64 KiB that
// a first lookup gives the C library, which then answers ERANGE.
TEST_F(RavlenGetTest, AGroupOfEightThousandMembersIsNamedBothWays) {
  // Written beside the mount's backing directory, not inside it, so it does not show up as an
  // object on the mount.
  const std::string group_file = mount_->backing_dir() + "/../group";
  {
    // The streams live in their own block, so the file is flushed and closed before a binary reads
    // it.
    std::ifstream base(testsupport::test_data_dir() + "/group");
    std::ofstream out(group_file);
    // The ordinary groups are copied first, because the new file replaces the usual one for the
    // child process and root and staff must still resolve.
    out << base.rdbuf() << "bigg:x:3100:";
    // The names run from member10001 to member18000, 11 characters each. With 7999 commas that is
    // 88000 + 7999 = 95999 bytes, well over 65536.
    for (int i = 1; i <= 8000; ++i) out << (i > 1 ? "," : "") << "member" << 10000 + i;
    out << "\n";
  }
  RunOptions options;
  // nss_wrapper takes the group database from this variable, so only the programs started with
  // these options see the large group.
  options.env = {"NSS_WRAPPER_GROUP=" + group_file};
  mount_->make_file("f");
  mount_->set_stored_acl("f", kPlain);
  ASSERT_EQ(chown(p("f").c_str(), 0, 3100), 0);

  // The name-to-id direction: ravlen has to find 3100 for "bigg" before it can store the entry.
  const RunResult add = ravlen({"-a", "group:bigg:r::allow", p("f")}, options);
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.err.find("invalid"), std::string::npos) << add.err;
  // An added entry goes in front of the existing ones and carries the group flag, which comes from
  // the "group:" word.
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, {{0, kIdGroup, kNamed, 0x1, 3100}, {0, 0, kSpecial, 0x23, kOwner}})));

  // The id-to-name direction, needed twice: for the file's group, set by chown, and for the group
  // entry.
  const RunResult shown = ravlen_get({p("f")}, options);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("# group: bigg\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" group:bigg:r"), std::string::npos) << shown.out;
}

TEST_F(RavlenGetTest, SkipTrivialListsOnlyAclsThatStrippingWouldChange) {
  // New objects get the trivial ACL of their mode from the mount.
  mount_->make_dir("t", 0755);
  mount_->make_file("t/plain", 0644);
  mount_->make_file("t/granted", 0644);
  mount_->make_dir("t/sub", 0750);
  mount_->make_dir("t/sub/inheriting", 0755);
  mount_->make_file("t/sub/protected", 0600);
  mount_->make_file("t/sub/audited", 0600);
  mount_->make_file("t/sub/plain", 0600);
  // ASSERT_EQ returns from this lambda only, so the test goes on after a failed setup command and
  // the lists below fail as well.
  const auto add_entry = [&](const std::string& rel, const std::vector<std::string>& args) {
    std::vector<std::string> command = args;
    command.push_back(p(rel));
    ASSERT_EQ(ravlen(command).status, 0) << rel;
  };
  // Each of the four differs from a trivial ACL in one respect: an entry for a named user, an
  // inheritable entry, only an ACL flag, and an audit entry.
  add_entry("t/granted", {"-a", "user:alice:r::allow"});
  add_entry("t/sub/inheriting", {"-a", "owner@:rwx:fd:allow"});
  add_entry("t/sub/protected", {"-p", "protected"});
  add_entry("t/sub/audited", {"-a", "everyone@:r:S:audit"});
  // Four of the eight objects under t. t and t/sub are trivial and must not be listed, yet the
  // walk has to go into them to find these.
  const std::vector<std::string> extra = {p("t/granted"), p("t/sub/inheriting"), p("t/sub/protected"),
                                          p("t/sub/audited")};

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-s"}, {"--skip-trivial"}, {"-s", "-j"}, {"-s", "-n", "-v"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-R", p("t")});
    const RunResult r = ravlen_get(args);
    EXPECT_EQ(r.status, 0) << options.back();
    EXPECT_EQ(r.err, "") << options.back();
    EXPECT_EQ(sorted(listed_paths(r.out)), sorted(extra)) << options.back() << "\n" << r.out;
  }
  // The same objects without -s, and a trivial path named alone prints nothing.
  EXPECT_EQ(listed_paths(ravlen_get({"-R", p("t")}).out).size(), 8u);
  // Being skipped is not a failure: the status stays 0 and nothing is said on stderr.
  const RunResult alone = ravlen_get({"-s", p("t/plain")});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, "");
}

// d holds a file, a subdirectory with a file, a link to the file and a link
// to nothing, all with the same one-entry ACL.
class RavlenGetWalkTest : public RavlenGetTest {
 protected:
  // The base call comes first because it provides mount_. If it leaves none, the early return
  // avoids building a tree through a null pointer.
  void SetUp() override {
    RavlenGetTest::SetUp();
    if (mount_ == nullptr) return;
    mount_->make_walk_tree(kPlain);
  }
  // Takes names relative to the mount. A path that is absent gets the index past the end, so a
  // missing second would pass unnoticed; call it after a check that both paths are in the list.
  void expect_before(const std::vector<std::string>& order, const std::string& first,
                     const std::string& second) const {
    auto at = [&](const std::string& rel) { return std::find(order.begin(), order.end(), p(rel)) - order.begin(); };
    EXPECT_LT(at(first), at(second)) << first << " must come before " << second;
  }
};

TEST_F(RavlenGetWalkTest, RecursiveListingShowsDirectoriesBeforeContentsAndSkipsLinks) {
  // -R alone and -R with -P must give the same result here: the two only differ for an operand
  // that is itself a link.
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
    // Sibling order is not fixed, so the expected text is built in the order just read from the
    // output; the set of paths and the parent-first rule were checked above.
    for (const std::string& path : order) expected += "# file: " + path + "\n" + kRootLines + kOwnerRwxLine + "\n";
    EXPECT_EQ(r.out, expected) << walk;
  }
}

TEST_F(RavlenGetWalkTest, LogicalWalkShowsLinkedObjectsUnderTheirTargets) {
  const RunResult r = ravlen_get({"-R", "-L", "--json", p("d")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out).size(), 5u) << r.out;
  // d/a appears twice, once for the file and once for the link to it, which is listed under its
  // target's path. The link to nothing adds neither a document nor a warning.
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("d"), p("d/a"), p("d/a"), p("d/sub"), p("d/sub/b")}));
}

TEST_F(RavlenGetWalkTest, LinkedTopIsWalkedUnlessTheWalkIsPhysical) {
  mount_->make_symlink("d", "top");

  // Walked, and named as reached through the operand.
  const RunResult resolved = ravlen_get({"-R", p("top")});
  EXPECT_EQ(resolved.status, 0);
  EXPECT_EQ(sorted(listed_paths(resolved.out)), sorted({p("top"), p("top/a"), p("top/sub"), p("top/sub/b")}));

  // With -P the link itself is the top of the walk, and links are skipped, so there is nothing to
  // print and no error.
  const RunResult physical = ravlen_get({"-R", "-P", p("top")});
  EXPECT_EQ(physical.status, 0);
  EXPECT_EQ(physical.out, "");
  EXPECT_EQ(physical.err, "");
}

TEST_F(RavlenGetWalkTest, ObjectsAreNamedFromTheOperandAsTyped) {
  // The operand is printed unchanged and names below it are joined with one slash: "d/" stays "d/"
  // but its file is "d/a", not "d//a", and "." gives "./a".
  const struct {
    std::string cwd;  // below the mount
    std::string operand;
    std::vector<std::string> paths;
  } cases[] = {
      {"", "d", {"d", "d/a", "d/sub", "d/sub/b"}},
      {"", "./d", {"./d", "./d/a", "./d/sub", "./d/sub/b"}},
      {"", "d/", {"d/", "d/a", "d/sub", "d/sub/b"}},
      {"d", ".", {".", "./a", "./sub", "./sub/b"}},
      {"d/sub", "..", {"..", "../a", "../sub", "../sub/b"}},
      {"d", p("d"), {p("d"), p("d/a"), p("d/sub"), p("d/sub/b")}},
  };
  for (const auto& c : cases) {
    // The JSON and text forms print the path in separate places, so both are checked for each
    // operand.
    for (const char* format : {"--json", "-n"}) {
      RunOptions from;
      from.cwd = p(c.cwd);
      const RunResult r = ravlen_get({"-R", format, c.operand}, from);
      EXPECT_EQ(r.status, 0) << c.operand;
      EXPECT_EQ(r.err, "") << c.operand;
      EXPECT_EQ(sorted(listed_paths(r.out)), sorted(c.paths)) << c.cwd << " " << c.operand << " " << format;
    }
  }
}

TEST_F(RavlenGetWalkTest, FailuresInsideTheTreeAreReportedAndTheWalkGoesOn) {
  mount_->remove_stored_acl("d/sub");

  // The tree comes first, then a missing path, then d/a again by name. The warnings must keep that
  // order, and d/a is listed twice since operands are not merged.
  const RunResult r = ravlen_get({"-R", p("d"), p("d/nothing-here"), p("d/a")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, warning(p("d/sub") + ": No data available") +
                       warning(p("d/nothing-here") + ": No such file or directory"));
  // d/sub is left out as its ACL is gone, but d/sub/b is present: a failure on a directory does
  // not stop the walk from entering it.
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("d"), p("d/a"), p("d/a"), p("d/sub/b")}));
}

TEST_F(RavlenGetWalkTest, UnreadableDirectoryShowsItsOwnAclAndTheWalkGoesOn) {
  mount_->make_dir("open", 0755);
  // Mode 0000 stops a reader only if he is not root, so the walk below runs as uid 65534.
  mount_->make_dir("open/locked", 0000);
  mount_->make_file("open/locked-not", 0644);
  for (const char* rel : {"open", "open/locked", "open/locked-not"}) mount_->set_stored_acl(rel, kPlain);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen_get({"-R", p("open")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, warning(p("open/locked") + ": directory cannot be read: Permission denied"));
  // "locked" is listed and also reported: its own ACL can be read, and the warning concerns only
  // its contents. "locked-not" is there because the walk goes on to the siblings.
  EXPECT_EQ(sorted(listed_paths(r.out)), sorted({p("open"), p("open/locked"), p("open/locked-not")}));
}

TEST_F(RavlenGetWalkTest, ListingThatFailsPartWayIsReported) {
  mount_->fail_listing("d", EIO, 1);

  const RunResult r = ravlen_get({"-R", p("d")});

  EXPECT_EQ(r.status, 1);
  // Looks for one line with both the directory and the error, and leaves open what else is on
  // stderr and which entries were read before the failure.
  EXPECT_TRUE(testsupport::has_line_naming(r.err, p("d"), std::strerror(EIO))) << r.err;
  // The directory's own ACL is printed before its entries are read, so it is there although the
  // listing broke off.
  EXPECT_EQ(listed_paths(r.out).front(), p("d")) << r.out;
}

TEST_F(RavlenGetWalkTest, EntryThatCannotBeStatedIsReportedAndTheWalkGoesOn) {
  // Listable but not searchable: the walk reads the names but cannot stat them.
  mount_->make_dir("listed", 0755);
  mount_->make_file("listed/x");
  mount_->make_file("listed/y");
  for (const char* rel : {"listed", "listed/x", "listed/y"}) mount_->set_stored_acl(rel, kPlain);
  // Done last, once the files and ACLs are in place. 0644 leaves other users the read bit, which
  // shows the names, without the execute bit that reaching an entry needs.
  ASSERT_EQ(testsupport::run_program({"/bin/chmod", "0644", p("listed")}).status, 0);
  RunOptions as_nobody;
  as_nobody.uid = 65534;

  const RunResult r = ravlen_get({"-R", p("listed")}, as_nobody);

  EXPECT_EQ(r.status, 1);
  // One warning for each entry; sorted because the order in which the directory returns its names
  // is not fixed.
  EXPECT_EQ(sorted(lines_of(r.err)), sorted({"ravlen-get: " + p("listed/x") + ": Permission denied",
                                             "ravlen-get: " + p("listed/y") + ": Permission denied"}));
  EXPECT_EQ(r.out, plain_listing("listed"));
}

using testsupport::every_bit_entries;
using testsupport::principal_entries;

// An ACL to be carried from one object to another. The kind of object is part of the case because
// entries with inheritance flags are valid only on a directory.
struct RoundTripCase {
  const char* what;
  bool directory;
  uint32_t acl_flags;
  std::vector<Entry> entries;
};

std::vector<RoundTripCase> round_trip_cases(bool for_text) {
  std::vector<RoundTripCase> cases;
  for (const bool directory : {false, true}) {
    // The entries depend on the kind of object: inheritance flags on a file would be refused by
    // the decoder before the round trip began.
    std::vector<Entry> entries = every_bit_entries(directory);
    const std::vector<Entry> principals = principal_entries(for_text);
    entries.insert(entries.end(), principals.begin(), principals.end());
    // 0x7 sets the three ACL flags 0x1, 0x2 and 0x4 together; the loop below then takes none and
    // each one alone, so a mix-up between two flags shows.
    cases.push_back({directory ? "directory, everything" : "file, everything", directory, 0x7, entries});
  }
  for (const uint32_t acl_flags : {0x0u, 0x1u, 0x2u, 0x4u}) {
    // Only the 0x2 case is a directory, so the single flags are tried on both kinds without
    // doubling the cases.
    cases.push_back({"one ACL flag", acl_flags == 0x2, acl_flags, {{0, 0, kSpecial, 0x23, kOwner}}});
  }
  return cases;
}

class RavlenGetRoundTripTest : public RavlenGetTest {
 protected:
  // a and b of the case's kind, a holding the case's ACL.
  void prepare(const RoundTripCase& c, const std::vector<uint8_t>& bytes) {
    // Each call makes a new pair, a0 and b0, then a1 and b1. Reusing b would let the ACL of an
    // earlier round pass for the result of this one.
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
    // Only a gets the ACL; b keeps what it was created with, so the bytes found there later come
    // from ravlen.
    mount_->set_stored_acl(a_, bytes);
  }
  // The current pair, set by prepare and replaced at its next call.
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
      // One document, one line: the output can be handed whole to ravlen -j as a single argument.
      ASSERT_EQ(lines_of(exported.out).size(), 1u) << exported.out;

      const RunResult applied = ravlen({"-j", exported.out, p(b_)});
      EXPECT_EQ(applied.status, 0) << applied.err;
      EXPECT_EQ(applied.err, "");
      // The comparison covers the ACL flags too, since JSON carries them in "nfs41_flags". The
      // path, owner and group members in the document do not hinder ravlen.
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
      // The listing goes in unedited, with its "#" lines and blank line, so this also shows that
      // the reader passes over them.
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
  // The two ACLs differ in type, principal, ACL flag and kind of object, so swapped documents
  // could not go unnoticed.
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
  // The documents come in the order of the operands: the first belongs to the file, the second,
  // with its inheritance flags, needs a directory.
  EXPECT_EQ(ravlen({"-j", documents[0], p("x2")}).status, 0);
  EXPECT_EQ(ravlen({"-j", documents[1], p("y2")}).status, 0);
  EXPECT_EQ(stored_hex("x2"), hex(x_acl));
  EXPECT_EQ(stored_hex("y2"), hex(y_acl));
}

// Other writers set the identifier-group flag on special principals as they
// please (Samba's inheritable group@ lacks it), and servers may set mask
// bits beyond the named ones. A copy through JSON and one through the text
// listing given to -s both store the very same bytes.
TEST_F(RavlenGetTest, CopiesOfAnotherWritersAclKeepEveryByte) {
  // Each entry holds something that a copy by names alone would lose: group@ without the group
  // flag, owner@ and everyone@ with it, mask bits 0x200 and 0x80000000, and entry flag 0x100. The
  // object is a directory because some entries are inheritable.
  const std::vector<uint8_t> original = encode_acl(0x2, {
                                                            {0, 0x0b, kSpecial, 0x21, kGroupAt},
                                                            {0, kIdGroup | 0x3, kSpecial, 0x201, kOwner},
                                                            {1, kIdGroup, kSpecial, 0x80000002, kEveryone},
                                                            {0, kIdGroup | 0x80, kNamed, 0x1, 50},
                                                            {0, 0x100, kSpecial, 0x1, kOwner},
                                                        });
  mount_->make_dir("a");
  mount_->set_stored_acl("a", original);
  mount_->make_dir("json_copy");
  mount_->make_dir("text_copy");

  const RunResult exported = ravlen_get({"--json", p("a")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const RunResult applied = ravlen({"-j", exported.out, p("json_copy")});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(stored_hex("json_copy"), hex(original));

  const RunResult listed = ravlen_get({p("a")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // A mask bit without a letter is added to the permission field as a hex number, which lets -s
  // read it back.
  EXPECT_NE(listed.out.find("+0x200:"), std::string::npos) << listed.out;
  const std::string flags_line = "# flags: protected:\n";
  const size_t entries = listed.out.find(flags_line);
  ASSERT_NE(entries, std::string::npos) << listed.out;
  // Everything after the flags line, thus the entries only; the ACL flags are set separately
  // below.
  const std::string entry_text = listed.out.substr(entries + flags_line.size());
  const RunResult set = ravlen({"-s", entry_text, p("text_copy")});
  EXPECT_EQ(set.status, 0) << set.err;
  // This has to follow -s, which stores its entries with ACL flags of 0 and would clear a flag set
  // earlier.
  const RunResult flagged = ravlen({"-p", "protected:", p("text_copy")});
  EXPECT_EQ(flagged.status, 0) << flagged.err;
  EXPECT_EQ(stored_hex("text_copy"), hex(original));
}


// An edit of one entry stores every other entry as it was: mask bits beyond
// the named ones and the group flag on special principals, set or not.
TEST_F(RavlenGetTest, AnEditKeepsWhatNoNameShowsInOtherEntries) {
  // The two group@ entries differ in the group flag, so code that set or cleared it by principal
  // would change one of them.
  const std::vector<std::array<uint32_t, 5>> stored = {
      {0, kIdGroup, kSpecial, 0x201, kOwner},
      {0, 0, kSpecial, 0x80000001, kGroupAt},
      {1, kIdGroup | 0x100, kSpecial, 0x2, kEveryone},
      {0, kIdGroup, kSpecial, 0x1, kGroupAt},
  };
  mount_->make_file("f");
  mount_->set_stored_acl("f", encode_acl(0, stored));
  const RunResult added = ravlen({"-a", "user:alice:r::allow", p("f")});
  EXPECT_EQ(added.status, 0) << added.err;
  // The new entry is expected in front and the stored ones after it in their old order, which
  // leaves their bytes as the only thing that could differ.
  std::vector<std::array<uint32_t, 5>> expected = {{0, 0, kNamed, 0x1, 1000}};
  expected.insert(expected.end(), stored.begin(), stored.end());
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, expected)));
}

}  // namespace
