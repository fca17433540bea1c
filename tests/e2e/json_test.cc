// ravlen -j on the emulated mount: what a JSON document stores, prints in
// test mode, and how a bad document ends the run with nothing changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::RunResult;

// Three entries: owner@ full control, a deny for alice (by name) and a read
// for the group devs (by id) marked as inherited.
constexpr char kDocument[] = R"({
  "acl": [
    {"type": "ALLOW", "perms": {"BASIC": "FULL_CONTROL"}, "flags": {}, "tag": "owner@"},
    {"type": "DENY", "perms": {"WRITE_DATA": true, "APPEND_DATA": true}, "flags": {}, "tag": "USER", "who": "alice"},
    {"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {"INHERITED": true}, "tag": "GROUP", "id": 2000}
  ],
  "nfs41_flags": {"PROTECTED": true}
})";

constexpr uint32_t kProtected = 0x2;

// The document's ACL in the attribute's layout: {type, flags, special, mask, who}.
std::vector<uint8_t> document_bytes() {
  return encode_acl(kProtected, {{0, 0, 1, 0x1f01ff, 1}, {1, 0, 0, 0x6, 1000}, {0, 0xc0, 0, 0x200a9, 2000}});
}

class JsonImportTest : public testsupport::Nfs4MountTest {
 protected:
  static RunResult ravlen(std::vector<std::string> args) {
    return testsupport::run_ravlen(std::move(args));
  }

  std::string stored_hex(const std::string& rel) const { return mount_->stored_hex(rel); }
};

TEST_F(JsonImportTest, ValidDocumentReplacesTheStoredAcl) {
  mount_->make_dir("d");
  mount_->make_file("f");
  for (const char* rel : {"d", "f"}) {
    SCOPED_TRACE(rel);
    const RunResult run = ravlen({"-j", kDocument, mount_->path(rel)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(stored_hex(rel), hex(document_bytes()));
  }
}

TEST_F(JsonImportTest, TestModePrintsTheAclAndStoresNothing) {
  mount_->make_dir("d");
  const std::string before = stored_hex("d");
  const RunResult run = ravlen({"--test", "-j", kDocument, mount_->path("d")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "## Test mode only - the resulting ACL for \"" + mount_->path("d") + "\": \n");
  EXPECT_EQ(run.out,
            "            owner@:rwxpDdaARWcCos:-------:allow\n"
            "        user:alice:-w-p----------:-------:deny\n"
            "        group:devs:r-x---a-R-c---:------I:allow\n"
            "\n");
  EXPECT_EQ(stored_hex("d"), before);
}

// The import keeps inheritance flags for a file's entry, but a file's ACL
// that inherits is not stored: the run fails with 255 and the file keeps its ACL.
TEST_F(JsonImportTest, InheritingEntriesActOnFilesWithoutTheirInheritance) {
  constexpr char kInheriting[] =
      R"({"acl": [{"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {"BASIC": "INHERIT"}, "tag": "group@"}]})";
  mount_->make_dir("d");
  mount_->make_file("f");

  const RunResult on_dir = ravlen({"-j", kInheriting, mount_->path("d")});
  EXPECT_EQ(on_dir.status, 0);
  EXPECT_EQ(stored_hex("d"), hex(encode_acl(0, {{0, 0x43, 1, 0x200a9, 2}})));

  // On a file the entry acts without its inheritance flags.
  const RunResult on_file = ravlen({"-j", kInheriting, mount_->path("f")});
  EXPECT_EQ(on_file.status, 0);
  EXPECT_EQ(on_file.err,
            "Note: inheritance flags act only on directories: on 1 file, inherit-only entries were left out and the "
            "others applied without f, d and n.\n");
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, {{0, 0x40, 1, 0x200a9, 2}})));

  // An inherit-only entry does not reach the file, which keeps its ACL.
  constexpr char kInheritOnly[] =
      R"({"acl": [{"type": "ALLOW", "perms": {"BASIC": "READ"}, "flags": {"FILE_INHERIT": true, "INHERIT_ONLY": true},)"
      R"( "tag": "group@"}]})";
  const RunResult inherit_only = ravlen({"-j", kInheritOnly, mount_->path("f")});
  EXPECT_EQ(inherit_only.status, 0);
  EXPECT_EQ(stored_hex("f"), hex(encode_acl(0, {{0, 0x40, 1, 0x200a9, 2}})));
}

struct RefusedDocument {
  const char* document;
  int status;
  const char* err;
};

// Whatever ends the import, the file keeps the ACL it had.
TEST_F(JsonImportTest, RefusedDocumentChangesNothingOnDisk) {
  const RefusedDocument cases[] = {
      {R"({"acl": [{"type": "allow", "perms": {}, "flags": {}, "tag": "owner@"},
                   {"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"},
                   {"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "id": 4294967296}],
           "nfs41_flags": {"protected": true}})",
       65,
       "ravlen: [{\"acl.0.type\": \"Invalid ACE type: allow\"}, "
       "{\"acl.2.id\": \"ACE id [4294967296] is out of range.\"}, "
       "{\"acl.nfs41_flags\": \"Invalid ACL flag: protected\"}]\n"},
      {"{\"acl\": [\n  {\"type\": \"ALLOW\"},\n  {\"type\": \"DENY\"\n]}", 65,
       "ravlen: JSON error on line 4: '}' expected near ']'\n"},
      {"{\n  \"acl\": [\n    {\"type\": \"ALLOW\", \"perms\": {}}}\n  ]\n}", 65,
       "ravlen: JSON error on line 3: ']' expected near '}'\n"},
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"}, ["owner@"]]})", 71,
       "ravlen: json_array_get() failed for idx 1\n"},
      // No ACL, but not the end of the process: the runner fails the path.
      {R"([{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "owner@"}])", 1,
       "ravlen: {\"acl\": \"ACES array not found\"}\n"},
      {R"({"acl": [{"type": "ALLOW", "perms": {}, "flags": {}, "tag": "USER", "who": ""}]})", 1,
       "acl_nfs4_set_who(): name [] is invalid\n"},
  };
  mount_->make_file("f", 0640);
  const std::string before = stored_hex("f");
  ASSERT_NE(before, "(none)");
  for (const RefusedDocument& c : cases) {
    SCOPED_TRACE(c.document);
    const RunResult run = ravlen({"-j", c.document, mount_->path("f")});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(stored_hex("f"), before);
  }
}

TEST_F(JsonImportTest, RecursiveImportGivesEveryObjectTheAcl) {
  mount_->make_dir("top");
  mount_->make_file("top/a");
  mount_->make_dir("top/sub");
  mount_->make_file("top/sub/b");
  const RunResult run = ravlen({"-R", "-j", kDocument, mount_->path("top")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* rel : {"top", "top/a", "top/sub", "top/sub/b"}) {
    EXPECT_EQ(stored_hex(rel), hex(document_bytes())) << rel;
  }
}

// The first object visited ends the process, so no object of the tree changes.
TEST_F(JsonImportTest, RecursiveImportOfABadDocumentChangesNoObject) {
  mount_->make_dir("top");
  mount_->make_file("top/a");
  mount_->make_dir("top/sub");
  const char* const objects[] = {"top", "top/a", "top/sub"};
  std::vector<std::string> before;
  for (const char* rel : objects) before.push_back(stored_hex(rel));

  const RunResult run = ravlen(
      {"-R", "-j", R"({"acl": [{"type": "ALLOW", "perms": {"READ": true}, "flags": {}, "tag": "owner@"}]})",
       mount_->path("top")});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(run.err, "ravlen: [{\"acl.0.perms\": \"Invalid ACE perm: READ\"}]\n");
  for (size_t i = 0; i < std::size(objects); ++i) EXPECT_EQ(stored_hex(objects[i]), before[i]) << objects[i];
}

}  // namespace
