// ravlen --restore on the emulated mount: a tree saved with ravlen-get -R
// --json, changed, and put back byte for byte (also into a copy elsewhere);
// bad dumps that change nothing; failures among good lines; links where the
// dump has directories or files; and the test mode's list of differences.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/acl_forms.h"
#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::lines_of;
using testsupport::replace_all;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Swap;
using testsupport::XattrOp;
using Entry = std::array<uint32_t, 5>;  // type, flags, special, access_mask, who
using namespace testsupport::acl_forms;

// Takes ravlen-get from the directory ravlen is in: "/x/ravlen" gives "/x/ravlen-get". A path
// without a slash also works, since rfind then returns npos, npos + 1 wraps to 0 and the bare name
// is left.
std::string ravlen_get_binary() {
  const std::string ravlen = testsupport::ravlen_binary();
  return ravlen.substr(0, ravlen.rfind('/') + 1) + "ravlen-get";
}

// Builds a full line of standard error, prefix and newline included. Tests join several and
// compare the whole of err, so an extra line or another order fails them too.
std::string warning(const std::string& text) { return "ravlen: " + text + "\n"; }

// A one-entry ACL that each object can tell apart by its mask.
std::vector<uint8_t> simple_acl(uint32_t mask, uint32_t acl_flags = 0) {
  // The members of the entry are type, flags, special, mask and who. Type 0 is what dump_line
  // writes as ALLOW, so simple_acl(0x23) is the stored form of dump_line(rel, 0x23) with its
  // default flags.
  return encode_acl(acl_flags, {{0, 0, kSpecial, mask, kOwner}});
}

// A dump line for rel with simple_acl(mask) in the form ravlen-get writes.
std::string dump_line(const std::string& rel, uint32_t mask, const std::string& flags = "{}") {
  // Only the three bits in the map are turned into names, and any other bit is dropped without a
  // word. Callers must keep to masks made of 0x1, 0x2 and 0x20: 0x23 gives all three names, 0x3
  // gives READ_DATA and WRITE_DATA.
  std::string perms;
  for (const auto& [bit, name] : std::map<uint32_t, std::string>{{0x1, "READ_DATA"}, {0x2, "WRITE_DATA"},
                                                                  {0x20, "EXECUTE"}}) {
    if ((mask & bit) == 0) continue;
    if (!perms.empty()) perms += ", ";
    perms += "\"" + name + "\": true";
  }
  // rel goes into the JSON unescaped, so it must hold no quote, backslash or control byte. The
  // flags argument is raw JSON for the entry's own flags; the line carries no flags for the ACL as
  // a whole, which the test-mode test relies on.
  return R"({"path": ")" + rel + R"(", "acl": [{"type": "ALLOW", "perms": {)" + perms + R"(}, "flags": )" + flags +
         R"(, "tag": "owner@"}]})";
}

// Every line gets its newline, the last one as well. The line numbers in the expected messages are
// the index in this list plus one.
std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// Each test builds objects on the mount, runs the real programs on them and then reads the stored
// bytes back through mount_. The helpers take names relative to the mount; p makes them absolute.
class RestoreTest : public testsupport::Nfs4MountTest {
 protected:
  std::string p(const std::string& rel) const { return mount_->path(rel); }
  std::string stored_hex(const std::string& rel) const { return mount_->stored_hex(rel); }

  // ravlen run in the mount's directory, the dump on standard input.
  RunResult restore(const std::string& dump, std::vector<std::string> options = {},
                    const std::string& cwd = "") const {
    // Relative names in the dump are resolved against cwd, which is why one dump can be put back
    // into another tree by passing that tree's parent. The default is the top of the mount.
    RunOptions run;
    run.stdin_text = dump;
    run.cwd = p(cwd);
    // Put ahead of the caller's options, so restore(dump, {"--test"}) runs ravlen --restore=-
    // --test.
    options.insert(options.begin(), "--restore=-");
    return testsupport::run_ravlen(std::move(options), run);
  }
  // Runs from the top of the mount, so the argument "t" yields a dump with relative names and
  // p("t") one with absolute names.
  RunResult ravlen_get(std::vector<std::string> args) const {
    RunOptions run;
    run.cwd = p("");
    return testsupport::run_binary(ravlen_get_binary(), std::move(args), run);
  }

  // A snapshot by name, so that one comparison of two maps covers a whole set of objects and a
  // failure shows which one differs. Both snapshots must be taken with the same names.
  std::map<std::string, std::string> stored(const std::vector<std::string>& rels) const {
    std::map<std::string, std::string> bytes;
    for (const std::string& rel : rels) bytes[rel] = stored_hex(rel);
    return bytes;
  }

  // The tree t: directories and files holding every storable form of ACL
  // (every type, mask bit and flag, named and special principals, ACL flags,
  // one entry and the most a store takes), and a link that walks skip.
  std::vector<std::string> make_every_form_tree() {
    // Parents stand before their children, because the directories are made in this order.
    const std::vector<std::string> dirs = {"t", "t/sub", "t/sub/deep"};
    const std::vector<std::string> files = {"t/f", "t/sub/g", "t/sub/deep/h", "t/one"};
    for (const std::string& rel : dirs) mount_->make_dir(rel);
    for (const std::string& rel : files) mount_->make_file(rel);
    // The link is left out of the returned names. A dump with one line per returned name therefore
    // also shows that the walk passed the link by.
    mount_->make_symlink("f", "t/link");
    // The directory and the file get separate lists because a file's ACL cannot carry inheritance
    // flags. The ACL flags 0x7 are 0x1, 0x2 and 0x4 together; three of the smaller ACLs below
    // carry one of them each.
    for (const bool directory : {true, false}) {
      std::vector<Entry> entries = testsupport::every_bit_entries(directory);
      const std::vector<Entry> principals = testsupport::principal_entries(false);
      entries.insert(entries.end(), principals.begin(), principals.end());
      mount_->set_stored_acl(directory ? "t" : "t/f", encode_acl(0x7, entries));
    }
    mount_->set_stored_acl("t/sub", simple_acl(0x21, 0x1));
    mount_->set_stored_acl("t/sub/g", simple_acl(0x3, 0x2));
    // 128 entries is the most that can be stored; 129 are refused in
    // AclsNoObjectCanStoreAreToldFirstAndSkipped. The entries are all alike, so a restore that
    // merged duplicates would lose bytes here.
    mount_->set_stored_acl("t/sub/deep", encode_acl(0x4, std::vector<Entry>(128, Entry{1, 0x3, kSpecial, 2, kOwner})));
    mount_->set_stored_acl("t/sub/deep/h", encode_acl(0, std::vector<Entry>(128, Entry{0, 0, kNamed, 1, 1000})));
    mount_->set_stored_acl("t/one", simple_acl(0x1));
    // Directories first, then files, which need not be the order of a walk. Callers use the list
    // as a set of names, and those that recreate the tree depend on parents coming first.
    std::vector<std::string> all = dirs;
    all.insert(all.end(), files.begin(), files.end());
    return all;
  }
};

// Goes through a save, a strip and a restore, comparing raw stored bytes rather than printed ACLs,
// so a form that prints alike but is encoded differently is caught.
TEST_F(RestoreTest, TreeSavedStrippedAndRestoredHasEveryByteBack) {
  const std::vector<std::string> objects = make_every_form_tree();
  const std::map<std::string, std::string> before = stored(objects);

  const RunResult saved = ravlen_get({"-R", "--json", p("t")});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Seven objects, seven lines: the symbolic link in the tree adds none.
  ASSERT_EQ(lines_of(saved.out).size(), objects.size()) << saved.out;
  const RunResult stripped = testsupport::run_ravlen({"-R", "-b", p("t")});
  ASSERT_EQ(stripped.status, 0) << stripped.err;
  // Every object must really have lost its ACL. One that the strip left as it was would match at
  // the end even if the restore had skipped it.
  for (const std::string& rel : objects) ASSERT_NE(stored_hex(rel), before.at(rel)) << rel;

  const RunResult restored = restore(saved.out);
  EXPECT_EQ(restored.status, 0);
  EXPECT_EQ(restored.err, "");
  // A restore without failures prints nothing at all, not even the count line that runs with
  // failures end with.
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(stored(objects), before);
}

TEST_F(RestoreTest, RelativeDumpRestoresIntoACopyElsewhere) {
  const std::vector<std::string> objects = make_every_form_tree();
  const std::map<std::string, std::string> originals = stored(objects);
  mount_->make_dir("copy");
  for (const std::string& rel : objects) {
    // The copy needs the same kinds of object, since ACLs with inheritance flags fit only
    // directories. These three names are the directories of make_every_form_tree and must be
    // changed along with it.
    if (rel == "t" || rel == "t/sub" || rel == "t/sub/deep") {
      mount_->make_dir("copy/" + rel);
    } else {
      mount_->make_file("copy/" + rel);
    }
  }
  // Saved from the mount's directory: the dump names t/f, t/sub, ...
  const RunResult saved = ravlen_get({"-R", "--json", "t"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Guards the premise. With absolute names the restore would reach the originals instead of the
  // copy, whatever directory it runs in.
  ASSERT_NE(saved.out.find(R"({"path": "t/sub/g", )"), std::string::npos) << saved.out;

  // Run in copy, the name t/sub/g reaches copy/t/sub/g.
  const RunResult restored = restore(saved.out, {}, "copy");
  EXPECT_EQ(restored.status, 0);
  EXPECT_EQ(restored.err, "");
  for (const std::string& rel : objects) EXPECT_EQ(stored_hex("copy/" + rel), originals.at(rel)) << rel;
  EXPECT_EQ(stored(objects), originals);
}

// Each dump but the two empty ones mixes good lines with bad, so the test also shows that a good
// line is not applied before the whole dump has been read.
TEST_F(RestoreTest, BadDumpIsReportedLineByLineAndChangesNothing) {
  mount_->make_file("a");
  mount_->make_file("b");
  mount_->set_stored_acl("a", simple_acl(0x1));
  mount_->set_stored_acl("b", simple_acl(0x1));
  // Mask 0x23 differs from the 0x1 that both files hold, so applying even one good line would
  // change the stored bytes.
  const std::string good = dump_line("a", 0x23);
  // The type is matched by exact case: only the letters of ALLOW are lowered, the rest of the line
  // stays valid.
  const std::string bad_type = replace_all(dump_line("b", 0x23), "\"ALLOW\"", "\"allow\"");
  const std::string bad_type_problem = R"(dump:5: [{"acl.0.type": "Invalid ACE type: allow"}])";
  // Status 65 stands for a dump that is wrong, 71 for a failure inside the import itself. The row
  // with both errors shows that reading goes on past the first bad line, and the last two that a
  // dump naming nothing is an error without a line number.
  const struct {
    const char* what;
    std::string dump;
    std::string err;
    int status;
  } cases[] = {
      {"a syntax error on line 3", lines({good, good, "{\"path\": \"b\"", good}),
       warning("dump:3: JSON error: '}' expected near end of file"), 65},
      {"an import problem on line 5", lines({good, good, good, good, bad_type}), warning(bad_type_problem), 65},
      {"both at once", lines({good, good, "{\"path\": \"b\"", good, bad_type}),
       warning("dump:3: JSON error: '}' expected near end of file") + warning(bad_type_problem), 65},
      {"a missing path", lines({good, R"({"acl": []})"}), warning("dump:2: no \"path\" member"), 65},
      {"a .. component", lines({R"({"path": "a/../b", "acl": []})", good}),
       warning("dump:1: \"path\" has a \"..\" component: a/../b"), 65},
      {"an internal failure of the import", lines({good, R"({"path": "a", "acl": [1]})"}),
       warning("dump:2: json_array_get() failed for idx 0"), 71},
      {"an empty file", "", warning("dump: the dump names no object"), 65},
      {"a file of blank lines", "\n\n \n", warning("dump: the dump names no object"), 65},
  };
  // Taken once before the loop. No case may change anything, so the same value serves all of them.
  const std::string before = stored_hex("a") + stored_hex("b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Mode "w" empties the file left by the case before. The run below starts in this directory
    // and names the file "dump", which is the prefix the expected messages carry.
    FILE* file = std::fopen(p("dump").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(c.dump.c_str(), file);
    std::fclose(file);
    RunOptions in_mount;
    in_mount.cwd = p("");
    const RunResult r = testsupport::run_ravlen({"--restore=dump"}, in_mount);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(stored_hex("a") + stored_hex("b"), before);
  }
}

TEST_F(RestoreTest, ObjectsThatCannotBeRestoredAreReportedAndTheOthersAreRestored) {
  // "missing" is in the dump but is not made here. The other names each stand for one way to fail
  // or to succeed, and c comes last in the dump to show that the run gets past every failure.
  for (const char* rel : {"a", "unwritable", "without", "inheriting", "c"}) mount_->make_file(rel);
  mount_->make_dir("d");
  for (const char* rel : {"a", "unwritable", "inheriting", "c", "d"}) mount_->set_stored_acl(rel, simple_acl(0x1));
  // With no stored ACL to replace, the write is answered with "No data available", and the object
  // must still have none at the end.
  mount_->remove_stored_acl("without");
  mount_->inject("unwritable", XattrOp::Write, EIO);
  // The same flag is given to the file "inheriting" and to the directory d: refused on the first,
  // stored on the second as entry flag 0x1.
  const std::string inherit = R"({"FILE_INHERIT": true})";
  const std::string dump = lines({dump_line("a", 0x23), dump_line("missing", 0x23), dump_line("unwritable", 0x23),
                                  dump_line("without", 0x23), dump_line("inheriting", 0x23, inherit),
                                  dump_line("d", 0x23, inherit), dump_line("c", 0x2)});

  const RunResult r = restore(dump);

  // Some objects were restored, yet one failure is enough for status 1. The three restored are a,
  // d and c.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // What only reaching an object tells it cannot hold (inheritance flags on
  // a file) is told before the first write; the rest as each comes.
  EXPECT_EQ(r.err, warning("inheriting: a file's ACL cannot carry inheritance flags") +
                       warning("missing: No such file or directory") +
                       warning("unwritable: ACL cannot be stored: Input/output error") +
                       warning("without: ACL cannot be stored: No data available") +
                       warning("restored 3 of 7 objects, 4 failed"));
  EXPECT_EQ(stored_hex("a"), hex(simple_acl(0x23)));
  EXPECT_EQ(stored_hex("c"), hex(simple_acl(0x2)));
  EXPECT_EQ(stored_hex("d"), hex(encode_acl(0, {{0, 0x1, kSpecial, 0x23, kOwner}})));
  // A refused object keeps the ACL it had; it is not left stripped or half written.
  for (const char* rel : {"unwritable", "inheriting"}) EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x1))) << rel;
  EXPECT_EQ(stored_hex("without"), "(none)");
}

// Both places a link can stand are covered: as the object itself (t/d and t/y) and as a directory
// on the way to it (t/d/x).
TEST_F(RestoreTest, LinksWhereTheDumpHasDirectoriesOrFilesAreNotFollowed) {
  mount_->make_dir("t");
  mount_->make_dir("t/d");
  mount_->make_file("t/d/x");
  mount_->make_file("t/y");
  mount_->make_dir("out");
  // The names below out repeat those below t, so a followed link would find a real object there
  // and change it, instead of failing for want of one.
  mount_->make_file("out/x");
  mount_->make_file("out/y");
  for (const char* rel : {"t", "t/d", "t/d/x", "t/y", "out", "out/x", "out/y"}) {
    mount_->set_stored_acl(rel, simple_acl(0x1));
  }
  // The last line names t/d/x by its absolute path, so the check is shown to cover absolute names
  // as well.
  const std::string dump = lines({dump_line("t", 0x23), dump_line("t/d", 0x23), dump_line("t/d/x", 0x23),
                                  dump_line("t/y", 0x23), dump_line(p("t/d/x"), 0x23)});
  // Someone who can write in t swaps its directory and its file for links to
  // the objects outside it.
  ASSERT_EQ(std::rename(p("t/d").c_str(), p("t/d-moved").c_str()), 0);
  ASSERT_EQ(std::rename(p("t/y").c_str(), p("t/y-moved").c_str()), 0);
  // One link has an absolute target and the other a relative one; "../out/y" is taken from t and
  // leads to out/y.
  mount_->make_symlink(p("out"), "t/d");
  mount_->make_symlink("../out/y", "t/y");
  const std::map<std::string, std::string> outside = stored({"out", "out/x", "out/y"});

  // Test mode must refuse the same four lines as a real restore. Only the verb of the count line
  // differs, and t is the one object reached.
  for (const bool test_mode : {true, false}) {
    SCOPED_TRACE(test_mode ? "--test" : "restore");
    const RunResult r = restore(dump, test_mode ? std::vector<std::string>{"--test"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 1);
    // The message tells the two cases apart: "t/d: is a symbolic link" for the object itself,
    // "t/d/x: t/d is a symbolic link" for a directory above it, written in the form the dump used.
    EXPECT_EQ(r.err, warning("t/d: is a symbolic link") + warning("t/d/x: t/d is a symbolic link") +
                         warning("t/y: is a symbolic link") +
                         warning(p("t/d/x") + ": " + p("t/d") + " is a symbolic link") +
                         warning(std::string(test_mode ? "compared" : "restored") + " 1 of 5 objects, 4 failed"));
    EXPECT_EQ(stored(std::vector<std::string>{"out", "out/x", "out/y"}), outside);
  }
  EXPECT_EQ(stored_hex("t"), hex(simple_acl(0x23)));
  // The moved originals keep their ACLs too: the restore goes by the names in the dump and does
  // not look for where an object went.
  for (const char* rel : {"t/d-moved", "t/d-moved/x", "t/y-moved"}) {
    EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x1))) << rel;
  }
}

// The same swap made while the restore runs, by the mount, at the request
// that reaches an object. A path resolved after the swap meets the link; a
// directory the restore already holds for the lines below it is still the
// tree's own, wherever it has been moved.
TEST_F(RestoreTest, DirectorySwappedForALinkDuringTheRestoreChangesNothingOutside) {
  // t/d/x and t/d/y follow t/d directly, so the restore can go on using the directory it holds.
  // The last row below breaks this order with t/z in between.
  const std::vector<std::string> in_order = {"t", "t/d", "t/d/x", "t/d/y", "t/z"};
  // In the first row the swap comes with the write on t/d itself, so both files below it are
  // refused. In the next two it comes once the directory is held, and nothing is refused. In the
  // last, t/z lies between the files, so t/d is resolved again for t/d/y and the link is met. The
  // ".aside" names are where the swap leaves the real directory.
  const struct {
    const char* moment;
    const char* carrier;  // the object whose request fires the swap
    Swap swap;            // dir and target filled in below
    std::vector<std::string> dump;
    std::vector<std::string> refused;
    std::vector<std::string> restored;  // where the objects are afterwards
  } moments[] = {
      {"when the directory's own ACL is written", "t/d", {"setxattr", 1, "", ""}, in_order, {"t/d/x", "t/d/y"},
       {"t", "t/d.aside", "t/z"}},
      {"when an object below it is looked up", "t/d/x", {"lookup", 1, "", ""}, in_order, {},
       {"t", "t/d.aside", "t/d.aside/x", "t/d.aside/y", "t/z"}},
      {"when that object's ACL is written", "t/d/x", {"setxattr", 1, "", ""}, in_order, {},
       {"t", "t/d.aside", "t/d.aside/x", "t/d.aside/y", "t/z"}},
      {"and the dump comes back to the directory later", "t/d/x", {"setxattr", 1, "", ""},
       {"t", "t/d/x", "t/z", "t/d/y"}, {"t/d/y"}, {"t", "t/d.aside/x", "t/z"}},
  };
  int row = 0;
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    // A tree of its own for every row (r0, r1, ...), since a swap leaves the old one rearranged.
    const std::string r = "r" + std::to_string(row++);
    for (const std::string& rel : {r, r + "/t", r + "/t/d", r + "/out"}) mount_->make_dir(rel);
    for (const std::string& rel : {r + "/t/d/x", r + "/t/d/y", r + "/t/z", r + "/out/x", r + "/out/y"}) {
      mount_->make_file(rel);
    }
    for (const std::string& rel : {r + "/t", r + "/t/d", r + "/t/d/x", r + "/t/d/y", r + "/t/z", r + "/out",
                                   r + "/out/x", r + "/out/y"}) {
      mount_->set_stored_acl(rel, simple_acl(0x1));
    }
    const std::map<std::string, std::string> outside = stored({r + "/out", r + "/out/x", r + "/out/y"});
    // The table is const and its rows hold no paths, so a copy is filled in. dir is relative to
    // the mount, while target is the text of the link and is absolute.
    Swap swap = m.swap;
    swap.dir = r + "/t/d";
    swap.target = p(r + "/out");
    mount_->arm_swap(r + "/" + m.carrier, swap);
    std::vector<std::string> dump;
    for (const std::string& rel : m.dump) dump.push_back(dump_line(rel, 0x23));

    // Run inside the row's own tree, so the dump can say t/d/x without the row's prefix.
    const RunResult restored = restore(lines(dump), {}, r);

    ASSERT_TRUE(mount_->swapped(r + "/t/d")) << "no swap, so this row shows nothing\n" << restored.err;
    EXPECT_EQ(stored({r + "/out", r + "/out/x", r + "/out/y"}), outside);
    std::string expected;
    for (const std::string& rel : m.refused) expected += warning(rel + ": t/d is a symbolic link");
    // The count line is expected only when something failed. The first row refuses 2 of 5 lines
    // and so ends with "restored 3 of 5 objects, 2 failed"; the last gives 3 of 4.
    if (!m.refused.empty()) {
      expected += warning("restored " + std::to_string(m.dump.size() - m.refused.size()) + " of " +
                          std::to_string(m.dump.size()) + " objects, " + std::to_string(m.refused.size()) +
                          " failed");
    }
    EXPECT_EQ(restored.err, expected);
    EXPECT_EQ(restored.status, m.refused.empty() ? 0 : 1);
    // Looked up under the names after the swap, which shows that the writes reached the tree's own
    // objects and were not merely kept from the outside ones.
    for (const std::string& rel : m.restored) EXPECT_EQ(stored_hex(r + "/" + rel), hex(simple_acl(0x23))) << rel;
  }
}

// Four objects, two of them equal to the dump: t and t/same must not appear. t/other differs in
// its mask, t/flags only in the flags of the ACL.
TEST_F(RestoreTest, TestModeListsExactlyTheObjectsThatDifferAndStoresNothing) {
  mount_->make_dir("t");
  for (const char* rel : {"t/same", "t/other", "t/flags"}) mount_->make_file(rel);
  mount_->set_stored_acl("t", simple_acl(0x23));
  mount_->set_stored_acl("t/same", simple_acl(0x3));
  mount_->set_stored_acl("t/other", simple_acl(0x1));
  mount_->set_stored_acl("t/flags", simple_acl(0x1, 0x2));  // the same entries, but protected
  const std::map<std::string, std::string> before = stored({"t", "t/same", "t/other", "t/flags"});
  const std::string dump = lines({dump_line("t", 0x23), dump_line("t/same", 0x3), dump_line("t/other", 0x3),
                                  dump_line("t/flags", 0x1)});

  const RunResult r = restore(dump, {"--test"});

  // Differences are not failures: the status stays 0 as long as every object could be compared.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The list goes to standard output and is compared whole. For t/flags both entry lines are the
  // same; the "# flags: protected:" line, present only under "# current:", is what tells the two
  // apart.
  EXPECT_EQ(r.out,
            "# file: t/other\n"
            "# current:\n"
            "            owner@:r-------------:-------:allow\n"
            "# new:\n"
            "            owner@:rw------------:-------:allow\n"
            "\n"
            "# file: t/flags\n"
            "# current:\n"
            "# flags: protected:\n"
            "            owner@:r-------------:-------:allow\n"
            "# new:\n"
            "            owner@:r-------------:-------:allow\n"
            "\n");
  EXPECT_EQ(stored({"t", "t/same", "t/other", "t/flags"}), before);
}

TEST_F(RestoreTest, CommandLineMistakesEndTheRunBeforeAnything) {
  mount_->make_file("f");
  mount_->set_stored_acl("f", simple_acl(0x1));
  // Only the start of the error output is compared, so text that follows the message does not
  // matter here.
  const struct {
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {{"--restore=-", "f"}, "Sorry, --restore takes no path, -R, -L or -P: the dump names every object.\n"},
      {{"-R", "--restore=-"}, "Sorry, --restore takes no path, -R, -L or -P: the dump names every object.\n"},
      {{"--restore"}, "Sorry, --restore requires a 'dump_file' argument.\n"},
      {{"-b", "--restore=-", "f"}, "More than one action specified.\n"},
      {{"--restore=no-such-dump"}, "Error opening dump file no-such-dump: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    RunOptions run;
    run.cwd = p("");
    // A valid dump that would change f from 0x1 to 0x23 waits on standard input, so a mistake that
    // was let through would show in the stored bytes.
    run.stdin_text = lines({dump_line("f", 0x23)});
    const RunResult r = testsupport::run_ravlen(c.args, run);
    // Status 1, not the 65 of a bad dump: the run ends before any dump is read.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(stored_hex("f"), hex(simple_acl(0x1)));
  }
}

// Names of every byte but "/" (one name per byte value) and invalid UTF-8
// sequences: ravlen-get's dumps, JSON and text, give every name back to
// --restore, which puts each ACL back byte for byte; the JSON dump is read
// by Python's json module.
TEST_F(RestoreTest, NamesOfAnyBytesComeBackFromEitherDump) {
  mount_->make_dir("names");
  std::vector<std::string> names;
  // Starts at 1 because a file name cannot hold a zero byte. The byte stands between two letters,
  // so "." and ".." cannot arise. The range takes in the newline, which both line-based formats
  // must escape to keep a name on its line.
  for (int byte = 1; byte <= 255; ++byte) {
    if (byte != '/') names.push_back("n" + std::string(1, static_cast<char>(byte)) + "e");
  }
  for (const char* invalid : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "x\xe2\x82", "\xff\xfe", "\x80"})
    names.push_back(invalid);
  std::map<std::string, std::string> saved;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string rel = "names/" + names[i];
    mount_->make_file(rel);
    // Neighbouring names always get different masks, and every third one also ACL flags: i = 0
    // gives 0x21 with flags 0x3, i = 1 gives 0x3 with none. An ACL that landed on the next name
    // would be noticed.
    mount_->set_stored_acl(rel, simple_acl(i % 2 ? 0x3 : 0x21, i % 3 ? 0u : 0x3u));
    saved[rel] = stored_hex(rel);
  }
  // No option tells the restore which format it gets; it has to recognise both. The text pass
  // dumps what the JSON pass put back.
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "JSON" : "text");
    const RunResult dumped = ravlen_get(json ? std::vector<std::string>{"-R", "--json", "names"}
                                             : std::vector<std::string>{"-R", "names"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    if (json) {
      // The script reads raw bytes line by line and json.loads raises on the first line it cannot
      // parse, which makes the status non-zero.
      RunOptions python;
      python.stdin_text = dumped.out;
      const RunResult parsed = testsupport::run_program(
          {"/usr/bin/python3", "-c", "import json, sys\nfor line in sys.stdin.buffer: json.loads(line)"}, python);
      EXPECT_EQ(parsed.status, 0) << parsed.err;
    }
    // Mask 0x1 was given to none of these names, so each one has to be written again for its bytes
    // to match.
    for (const auto& [rel, bytes] : saved) mount_->set_stored_acl(rel, simple_acl(0x1));
    const RunResult restored = restore(dumped.out);
    EXPECT_EQ(restored.status, 0) << restored.err;
    // One of the names holds a newline; it is shown as \n so that a failure message stays on one
    // line.
    for (const auto& [rel, bytes] : saved) EXPECT_EQ(stored_hex(rel), bytes) << testsupport::replace_all(rel, "\n", "\\n");
  }
}

// A dump whose third line holds an empty ACL and whose fifth 129 entries:
// both told with their lines before anything is stored, the others
// restored, status 1.
TEST_F(RestoreTest, AclsNoObjectCanStoreAreToldFirstAndSkipped) {
  std::string many = R"({"path": "e", "acl": [)";
  // The ids run from 3000 to 3128, all different, so the entries cannot be merged into fewer: the
  // count is 129, one above the limit. The whole ACL is a single line of the dump.
  for (int i = 0; i < 129; ++i) {
    many += std::string(i ? ", " : "") + R"({"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, )" +
            R"("tag": "USER", "id": )" + std::to_string(3000 + i) + "}";
  }
  many += "]}";
  for (const char* rel : {"a", "b", "c", "d", "e", "f"}) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, simple_acl(0x1));
  }
  const std::string dump = lines({dump_line("a", 0x3), dump_line("b", 0x3), R"({"path": "c", "acl": []})",
                                  dump_line("d", 0x3), many, dump_line("f", 0x3)});
  mount_->inject("a", XattrOp::Write, EIO);  // the first store fails: the skipped ones were told before it
  const RunResult result = restore(dump);
  mount_->clear_injections("a");
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> told = lines_of(result.err);
  // An assertion that stops the test, because told[0] to told[2] are read below.
  ASSERT_GE(told.size(), 3u) << result.err;
  EXPECT_EQ(told[0], "ravlen: (stdin):3: c: ACL cannot be stored: it holds no entry");
  EXPECT_EQ(told[1], "ravlen: (stdin):5: e: ACL cannot be stored: 129 entries, more than 128");
  EXPECT_TRUE(told[2].starts_with("ravlen: a: ")) << result.err;
  // The failures are a, whose write was made to fail, and c and e, which no object could store.
  // Unlike a malformed line, these do not hold back the good ones.
  EXPECT_EQ(told.back(), "ravlen: restored 3 of 6 objects, 3 failed");
  for (const char* rel : {"b", "d", "f"}) EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x3))) << rel;
  for (const char* rel : {"a", "c", "e"}) EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x1))) << rel;
}

// One malformed line anywhere, in either format: 65, and not one setxattr.
TEST_F(RestoreTest, AMalformedLineAnywhereRefusesTheWholeDump) {
  for (const char* rel : {"a", "b", "c"}) {
    mount_->make_file(rel);
    mount_->set_stored_acl(rel, simple_acl(0x1));
  }
  // Masks of 0x3 against the stored 0x1, so each good line has something to write and the count of
  // zero below means the dump was refused.
  std::vector<std::string> json{dump_line("a", 0x3), dump_line("b", 0x3), dump_line("c", 0x3)};
  // Three blocks of header, entry and blank line; the headers are at indexes 0, 3 and 6.
  std::vector<std::string> text{"# file: a", "owner@:rw::allow", "", "# file: b", "owner@:rw::allow", "",
                                "# file: c", "owner@:rw::allow", ""};
  // Two tables of the same type, one for each format. "# current:" is a line of test mode's own
  // list, so that output is not accepted as a dump. The unknown user relies on no user "zed"
  // existing where the tests run.
  const struct {
    const char* what;
    std::string bad;
  } json_bad[] = {{"not JSON", "not json"},
                  {"unknown type", R"({"path": "b", "acl": [{"type": "PERMIT", "perms": {}, "flags": {}, "tag": "owner@"}]})"},
                  {"bad flags", dump_line("b", 0x3, R"({"SOMETIMES": true})")}},
    text_bad[] = {{"test mode's label", "# current:"},
                  {"unknown user", "user:zed:r::allow"},
                  {"bad ACL flags", "# flags: sticky:"}};
  for (size_t at = 0; at < json.size(); ++at) {
    for (const auto& c : json_bad) {
      SCOPED_TRACE(std::string("JSON line ") + std::to_string(at + 1) + ": " + c.what);
      std::vector<std::string> each = json;
      each[at] = c.bad;
      // Clears the count just before the run, so that it covers this restore alone.
      mount_->reset_counters();
      EXPECT_EQ(restore(lines(each)).status, 65);
      EXPECT_EQ(mount_->counters()["setxattr"], 0u);
    }
  }
  for (size_t at : {1u, 4u, 7u}) {
    for (const auto& c : text_bad) {
      SCOPED_TRACE(std::string("text line ") + std::to_string(at + 1) + ": " + c.what);
      std::vector<std::string> each = text;
      each.insert(each.begin() + static_cast<long>(at), c.bad);
      mount_->reset_counters();
      EXPECT_EQ(restore(lines(each)).status, 65);
      EXPECT_EQ(mount_->counters()["setxattr"], 0u);
    }
  }
  for (const char* rel : {"a", "b", "c"}) EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x1))) << rel;
  // The same text without the bad lines restores.
  EXPECT_EQ(restore(lines(text)).status, 0);
  // Shows that the refusals above came from the bad lines and not from the rest of the text.
  for (const char* rel : {"a", "b", "c"}) EXPECT_EQ(stored_hex(rel), hex(simple_acl(0x3))) << rel;
}

}  // namespace

namespace {

// A restore of a tree that already holds the dump writes nothing (a write
// changes each object's ctime), and lost test-mode output is a failure.
TEST_F(RestoreTest, UnchangedTreeIsNotWrittenAndLostOutputFails) {
  const std::vector<std::string> objects = make_every_form_tree();
  const RunResult saved = ravlen_get({"-R", "--json", p("t")});
  ASSERT_EQ(saved.status, 0) << saved.err;

  // Without this the count would also hold writes made before the restore.
  mount_->reset_counters();
  const RunResult again = restore(saved.out);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(mount_->counters()["setxattr"], 0u);

  // Strips the tree so that test mode has differences to print. With nothing to print there would
  // be no output to lose.
  ASSERT_EQ(testsupport::run_ravlen({"-R", "-b", p("t")}).status, 0);
  const std::string dump = p("dump.json");
  {
    std::FILE* out = std::fopen(dump.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(saved.out.c_str(), out);
    std::fclose(out);
  }
  RunOptions run;
  // $0 is ravlen and "$@" its two arguments. Every write to /dev/full fails for lack of space, so
  // the list of differences cannot be delivered.
  const RunResult lost = testsupport::run_program(
      {"/bin/sh", "-c", "\"$0\" \"$@\" > /dev/full", testsupport::ravlen_binary(), "--test", "--restore=" + dump}, run);
  // With its output intact, test mode ends 0 on a tree that differs, so the 1 comes from the lost
  // output.
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("ravlen: standard output: No space left on device\n"), std::string::npos) << lost.err;
}

}  // namespace
