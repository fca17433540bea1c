// File names that hold control characters or a backslash, in every message
// and header of both programs: written with escapes, so that no name can
// put a control byte on the terminal or break a line in two, while other
// names (UTF-8 included) are written byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;

const std::vector<uint8_t> kAcl = encode_acl(0, {{0, 0, 1, 0x23, 1}, {0, 0, 1, 0x1, 3}});

// Names with an ACL each: the ones that need escapes, then two that do not.
const std::vector<std::string> kEscapedNames = {
    "evil\033]0;title\007\033[2J", "bel\007", "new\nline", "cr\rx", "del\177", "back\\slash", "tab\there",
};
const std::vector<std::string> kPlainNames = {"plain", "caf\xc3\xa9"};
const std::string kNoAcl = "none\033[1m";
const std::string kUndecodable = "bad\033[0m";

// The escapes as the manual page gives them, written here independently of
// the program's routine.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    } else {
      out += c;
    }
  }
  return out;
}

// The first control byte other than the newline that ends each line, or
// none; DEL is allowed where JSON may leave it.
std::string control_byte_in(const std::string& text, bool del_allowed = false) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || (del_allowed && byte == 0x7f)) continue;
    if (byte < 0x20 || byte == 0x7f) return "byte " + std::to_string(byte);
  }
  return "";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class EscapedNamesTest : public testsupport::Nfs4MountTest {
 protected:
  // top holds every name with an ACL; with_failures adds the one without an
  // ACL and the one whose value cannot be decoded.
  void make_tree(const std::string& top, bool with_failures) {
    mount_->make_dir(top);
    mount_->set_stored_acl(top, kAcl);
    for (const auto* names : {&kEscapedNames, &kPlainNames}) {
      for (const std::string& name : *names) {
        mount_->make_file(top + "/" + name);
        mount_->set_stored_acl(top + "/" + name, kAcl);
      }
    }
    if (!with_failures) return;
    mount_->make_file(top + "/" + kNoAcl);
    mount_->remove_stored_acl(top + "/" + kNoAcl);
    mount_->make_file(top + "/" + kUndecodable);
    mount_->set_stored_acl(top + "/" + kUndecodable, std::vector<uint8_t>(29, 0));
  }
  std::vector<std::string> all_names() const {
    std::vector<std::string> names = kEscapedNames;
    names.insert(names.end(), kPlainNames.begin(), kPlainNames.end());
    return names;
  }
  static std::string header(const std::string& path) {
    return "## Test mode only - the resulting ACL for \"" + escaped(path) + "\": \n";
  }
};

struct ActionCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

TEST_F(EscapedNamesTest, EveryActionOfATreeWalkShowsTheNamesEscaped) {
  const std::string spec = mount_->backing_dir() + "/../spec";
  std::ofstream(spec) << "everyone@:r::allow\n";
  const std::vector<ActionCase> actions = {
      {"set", {"-s", "owner@:rwx::allow"}, {}},
      {"set_file", {"-S", spec}, {}},
      {"add", {"-a", "group@:r::allow"}, {}},
      {"add_file", {"-A", spec}, {}},
      {"remove", {"-x", "everyone@:r::allow"}, {}},
      {"remove_file", {"-X", spec}, {}},
      {"modify", {"-m", "everyone@:r::allow", "everyone@:rx::allow"}, {}},
      {"strip", {"-b"}, {}},
      {"aclflags", {"-p", "protected"}, {}},
      {"json", {"-j", R"({"acl": [{"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {}, "tag": "owner@"}]})"}, {}},
      {"edit", {"-e"}, {"EDITOR=/bin/true"}},
  };
  for (const ActionCase& action : actions) {
    for (const bool test_mode : {true, false}) {
      SCOPED_TRACE(std::string(action.name) + (test_mode ? " in test mode" : ""));
      const std::string top = std::string(action.name) + (test_mode ? "_t" : "");
      make_tree(top, false);
      std::vector<std::string> args = {"-R"};
      if (test_mode) args.push_back("-t");
      args.insert(args.end(), action.args.begin(), action.args.end());
      args.push_back(mount_->path(top));
      RunOptions options;
      options.env = action.env;

      const RunResult r = testsupport::run_ravlen(args, options);

      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(control_byte_in(r.out), "");
      EXPECT_EQ(control_byte_in(r.err), "") << r.err;
      if (!test_mode) continue;
      EXPECT_EQ(count(r.err, "## Test mode only"), 1 + all_names().size());
      EXPECT_NE(r.err.find(header(mount_->path(top))), std::string::npos) << r.err;
      for (const std::string& name : all_names()) {
        EXPECT_NE(r.err.find(header(mount_->path(top + "/" + name))), std::string::npos) << escaped(name);
      }
      // Names without escapes stand as they are.
      EXPECT_NE(r.err.find(mount_->path(top + "/caf\xc3\xa9") + "\": \n"), std::string::npos);
    }
  }
}

TEST_F(EscapedNamesTest, SinglePathsFoundAndNotFoundAndSpecFilesAreNamedEscaped) {
  make_tree("d", false);
  const std::string gone = mount_->path("d/gone\033[2J\n");
  const std::string missing_spec = mount_->path("d/spec\033]0;x\007");
  // More than a spec file may hold, so that the reader returns nothing.
  const std::string oversized_spec = mount_->backing_dir() + "/../big\033[2J";
  std::ofstream(oversized_spec) << std::string(65537, ' ');
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"found", {"-t", "-p", "protected", mount_->path("d/new\nline")}, 0, header(mount_->path("d/new\nline"))},
      {"not found", {"-b", gone}, 1, "File/directory \"" + escaped(gone) + "\" could not be identified\n"},
      {"spec file that cannot be opened",
       {"-S", missing_spec, mount_->path("d")},
       1,
       "Error opening spec file " + escaped(missing_spec) + ": No such file or directory\n"},
      {"spec file that cannot be read",
       {"-A", oversized_spec, mount_->path("d")},
       1,
       "ERROR: maximum ACL buffer size exceeded (65537 > 65536).\n"
       "Failed to create ACL from contents of 'spec_file' " +
           escaped(oversized_spec) + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = testsupport::run_ravlen(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(control_byte_in(r.out), "");
  }
  unlink(oversized_spec.c_str());
}

std::string ravlen_get_binary() {
  const std::string ravlen = testsupport::ravlen_binary();
  return ravlen.substr(0, ravlen.rfind('/') + 1) + "ravlen-get";
}

TEST_F(EscapedNamesTest, RavlenGetReportsAndListsTheNamesEscaped) {
  make_tree("d", true);
  const std::string no_acl = "ravlen-get: " + escaped(mount_->path("d/" + kNoAcl)) + ": No data available\n";
  const std::string undecodable =
      "ravlen-get: " + escaped(mount_->path("d/" + kUndecodable)) + ": ACL cannot be decoded: Invalid argument\n";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON" : "text");
    std::vector<std::string> args = {"-R", mount_->path("d")};
    if (json) args.insert(args.begin(), "-j");

    const RunResult r = testsupport::run_binary(ravlen_get_binary(), args);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(control_byte_in(r.out, json), "");
    EXPECT_EQ(control_byte_in(r.err), "") << r.err;
    EXPECT_EQ(count(r.err, "\n"), 2u) << r.err;
    EXPECT_NE(r.err.find(no_acl), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(undecodable), std::string::npos) << r.err;
    // One header or one document per object with an ACL.
    const size_t listed = 1 + all_names().size();
    if (json) {
      EXPECT_EQ(count(r.out, "\n"), listed);
      EXPECT_NE(r.out.find(mount_->path("d/caf\xc3\xa9") + "\""), std::string::npos);
    } else {
      EXPECT_EQ(count(r.out, "# file: "), listed);
      for (const std::string& name : all_names()) {
        EXPECT_NE(r.out.find("# file: " + escaped(mount_->path("d/" + name)) + "\n"), std::string::npos)
            << escaped(name);
      }
    }
  }
}

// Bytes outside valid UTF-8 and the C1 controls are written byte by byte
// as "\xhh", in messages and in the listing's header alike.
TEST_F(EscapedNamesTest, BytesThatAreNotUtf8AndC1ControlsAreEscaped) {
  mount_->make_dir("u");
  const std::string invalid = "u/bad\xfe\xc3";
  const std::string c1 = "u/csi\xc2\x9b" "2J";
  for (const std::string& name : {invalid, c1}) {
    mount_->make_file(name);
    mount_->set_stored_acl(name, kAcl);
  }
  mount_->make_file("u/nodata\xff");
  mount_->remove_stored_acl("u/nodata\xff");

  const RunResult listed = testsupport::run_binary(ravlen_get_binary(), {mount_->path(invalid), mount_->path(c1)});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("# file: " + mount_->path("u/bad") + "\\xfe\\xc3\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("# file: " + mount_->path("u/csi") + "\\xc2\\x9b2J\n"), std::string::npos) << listed.out;

  const RunResult missing = testsupport::run_binary(ravlen_get_binary(), {mount_->path("u/nodata\xff")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "ravlen-get: " + mount_->path("u/nodata") + "\\xff: No data available\n");

  const RunResult edited = testsupport::run_ravlen({"-t", "-p", "protected", mount_->path(c1)});
  EXPECT_NE(edited.err.find(mount_->path("u/csi") + "\\xc2\\x9b2J"), std::string::npos) << edited.err;
  EXPECT_EQ(edited.err.find("\xc2\x9b"), std::string::npos);
}

// Principals whose names the entry text cannot hold as they stand: the
// line ravlen-get lists is given back to -a, -x and -s and names the same
// principal. A name with a backslash that starts no escape stands as it is.
struct EscapedGroup {
  const char* name;
  uint32_t gid;
  const char* listed;  // how the listing writes the name
};
const EscapedGroup kEscapedGroups[] = {
    {"Domain Users", 3000, "Domain\\040Users"}, {"sales,eu", 3001, "sales\\054eu"},
    {"lab#1", 3002, "lab\\0431"},               {"DOM\\admins", 3003, "DOM\\admins"},
    {"tab\tgroup", 3004, "tab\\011group"},      {"oct\\101x", 3005, "oct\\134101x"},
};

TEST_F(EscapedNamesTest, EscapedPrincipalNamesReadBack) {
  const std::vector<uint8_t> base = encode_acl(0, {{0, 0, 1, 0x23, 1}});
  for (const EscapedGroup& g : kEscapedGroups) {
    SCOPED_TRACE(g.name);
    const std::vector<uint8_t> with_group = encode_acl(0, {{0, 0, 1, 0x23, 1}, {0, 0x40, 0, 0x1, g.gid}});
    const std::string file = std::string("g") + std::to_string(g.gid);
    mount_->make_file(file);
    mount_->set_stored_acl(file, with_group);

    const RunResult listed = testsupport::run_binary(ravlen_get_binary(), {mount_->path(file)});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string line = std::string("group:") + g.listed + ":r-------------:-------:allow";
    ASSERT_NE(listed.out.find(line + "\n"), std::string::npos) << listed.out;

    // -a of the listed line puts the entry first; -x takes it away again,
    // and -s of the listing's entry lines sets them all.
    mount_->set_stored_acl(file, base);
    RunResult r = testsupport::run_ravlen({"-a", line, mount_->path(file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mount_->stored_acl(file), encode_acl(0, {{0, 0x40, 0, 0x1, g.gid}, {0, 0, 1, 0x23, 1}}));
    r = testsupport::run_ravlen({"-x", line, mount_->path(file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mount_->stored_acl(file), base);
    const std::string entries = listed.out.substr(listed.out.find("\n", listed.out.rfind("# ")) + 1);
    r = testsupport::run_ravlen({"-s", entries, mount_->path(file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mount_->stored_acl(file), with_group);
  }
}

// One file naming every such group: an editor that changes nothing stores
// nothing; each listed line given back to -a at its own place adds nothing,
// to -x takes that entry alone away, and the listing's entries given to -s
// set the same bytes again.
TEST_F(EscapedNamesTest, ListedLinesOfEscapedNamesChangeNothingOrExactlyTheirEntry) {
  const std::array<uint32_t, 5> owner{0, 0, 1, 0x23, 1};
  std::vector<std::array<uint32_t, 5>> entries{owner};
  for (const EscapedGroup& g : kEscapedGroups) entries.push_back({0, 0x40, 0, 0x1, g.gid});
  const std::vector<uint8_t> all = encode_acl(0, entries);
  mount_->make_file("f");
  mount_->set_stored_acl("f", all);
  const std::string file = mount_->path("f");

  mount_->reset_counters();
  RunOptions unchanged_edit;
  unchanged_edit.env = {"EDITOR=true"};
  RunResult r = testsupport::run_ravlen({"-e", file}, unchanged_edit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mount_->counters()["setxattr"], 0u) << "an unchanged edit was stored";
  EXPECT_EQ(mount_->stored_acl("f"), all);

  const RunResult listed = testsupport::run_binary(ravlen_get_binary(), {file});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (size_t i = 0; i < std::size(kEscapedGroups); ++i) {
    const EscapedGroup& g = kEscapedGroups[i];
    SCOPED_TRACE(g.name);
    const std::string line = std::string("group:") + g.listed + ":r-------------:-------:allow";
    ASSERT_NE(listed.out.find(line + "\n"), std::string::npos) << listed.out;
    const std::string position = std::to_string(i + 1);

    mount_->reset_counters();
    r = testsupport::run_ravlen({"-a", line, position, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mount_->counters()["setxattr"], 0u) << "a second, identical entry was added at " << position;
    EXPECT_EQ(mount_->stored_acl("f"), all);

    r = testsupport::run_ravlen({"-x", line, file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::array<uint32_t, 5>> without = entries;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i + 1));
    EXPECT_EQ(mount_->stored_acl("f"), encode_acl(0, without));
    mount_->set_stored_acl("f", all);
  }

  const std::string listing_entries = listed.out.substr(listed.out.find("\n", listed.out.rfind("# ")) + 1);
  mount_->set_stored_acl("f", encode_acl(0, {owner}));
  r = testsupport::run_ravlen({"-s", listing_entries, file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mount_->stored_acl("f"), all);
}

}  // namespace
