// The quiet reader on the emulated NFSv4 mount: every failure comes back as
// a step and an errno, with nothing on standard error.
#include "xattr/xattr_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nfs4_mount.h"

namespace {

using testsupport::encode_acl;
using testsupport::XattrOp;

// The third word of an encode_acl() row: whether the last word is a special principal's code or a
// plain id.
constexpr uint32_t kSpecial = 1, kNamed = 0;

struct Read {
  AclRead result;
  std::string err;
};

// The result carries its own errno, so ending the capture cannot disturb it.
Read read_quietly(const std::string& path) {
  testing::internal::CaptureStderr();
  Read read{acl_nfs4_read_path(path.c_str()), ""};
  read.err = testing::internal::GetCapturedStderr();
  return read;
}

// Zero bytes of a given size with the entry count set to match, so that a refusal is about the
// size and not the count. For 2588 the count is (2588 - 8) / 20 = 129, one entry too many; 29
// gives 1 with a byte left over. Below 8 bytes there is no count to set.
std::vector<uint8_t> bytes_of_size(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  if (size >= 8) bytes[7] = static_cast<uint8_t>((size - 8) / 20);  // a count that fits, where one does
  return bytes;
}

class XattrReadTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    // After a skipped or failed base set-up there may be no mount to make files on.
    if (IsSkipped() || HasFatalFailure()) return;
    mount_->make_file("f", 0644);
    mount_->make_dir("d", 0755);
  }
};

TEST_F(XattrReadTest, ReadsTheStoredAclWithTheFileType) {
  // The first entry has an inheritance flag, so this ACL loads only if the object is recognised as
  // a directory.
  const std::vector<uint8_t> inheriting = encode_acl(ACL4_PROTECTED, {
      {0, ACE4_FILE_INHERIT_ACE, kSpecial, ACE4_READ_DATA, NFS4_WHO_OWNER},
      {1, ACE4_IDENTIFIER_GROUP, kNamed, ACE4_WRITE_DATA, 1030},
  });
  mount_->set_stored_acl("d", inheriting);
  const Read read = read_quietly(mount_->path("d"));
  ASSERT_NE(read.result.acl, nullptr) << std::strerror(read.result.error);
  EXPECT_EQ(read.result.acl->is_directory, 1);
  EXPECT_EQ(read.result.acl->acl_flags, ACL4_PROTECTED);
  ASSERT_EQ(read.result.acl->naces, 2u);
  EXPECT_EQ(acl_nfs4_get_ace(read.result.acl.get(), 1)->who_id, 1030);
  EXPECT_EQ(read.err, "");
}

TEST_F(XattrReadTest, FailuresComeBackWithTheirStepAndNothingIsPrinted) {
  const struct {
    const char* what;
    // Spoils the file for one case. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    void (*prepare)(testsupport::Nfs4Mount&);
    const char* rel;
    AclReadStep step;
    int error;
  } cases[] = {
      {"no attribute", [](testsupport::Nfs4Mount& m) { m.remove_stored_acl("f"); }, "f", AclReadStep::read,
       ENODATA},
      {"no such file", [](testsupport::Nfs4Mount&) {}, "missing", AclReadStep::read, ENOENT},
      {"the read fails with EIO", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Read, EIO); }, "f",
       AclReadStep::read, EIO},
      {"read fails", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Read, EACCES); }, "f",
       AclReadStep::read, EACCES},
      {"grows at every read", [](testsupport::Nfs4Mount& m) { m.inject("f", XattrOp::Grow); }, "f",
       AclReadStep::read, ERANGE},
      {"empty value", [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", bytes_of_size(0)); }, "f",
       AclReadStep::decode, EINVAL},
      {"header only", [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", bytes_of_size(8)); }, "f",
       AclReadStep::decode, EINVAL},
      {"size between entries", [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", bytes_of_size(29)); }, "f",
       AclReadStep::decode, EINVAL},
      {"above 128 entries", [](testsupport::Nfs4Mount& m) { m.set_stored_acl("f", bytes_of_size(2588)); }, "f",
       AclReadStep::decode, E2BIG},
      {"count that disagrees with the size",
       [](testsupport::Nfs4Mount& m) {
         // Two entries make 8 + 2 * 20 = 48 bytes. The count is the second big-endian word, with
         // its low byte at offset 7, so setting that to 1 leaves 20 bytes more than the count
         // accounts for.
         std::vector<uint8_t> bytes = encode_acl(0, {{0, 0, kSpecial, 1, 1}, {0, 0, kSpecial, 1, 2}});
         bytes[7] = 1;
         m.set_stored_acl("f", bytes);
       },
       "f", AclReadStep::decode, EINVAL},
      {"inheritance on a file",
       [](testsupport::Nfs4Mount& m) {
         m.set_stored_acl("f", encode_acl(0, {{0, ACE4_DIRECTORY_INHERIT_ACE, kSpecial, 1, 1}}));
       },
       "f", AclReadStep::decode, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mount_->clear_injections("f");
    // Every case starts from one readable entry, so what prepare() does is the only cause of
    // failure. It has to run after this line, which would otherwise overwrite the damage.
    mount_->set_stored_acl("f", encode_acl(0, {{0, 0, kSpecial, 1, 1}}));
    c.prepare(*mount_);
    const Read read = read_quietly(mount_->path(c.rel));
    EXPECT_EQ(read.result.acl, nullptr);
    EXPECT_EQ(read.result.failed, c.step);
    EXPECT_EQ(read.result.error, c.error) << std::strerror(read.result.error);
    // The loading functions would warn in several of these cases; the quiet reader must not.
    EXPECT_EQ(read.err, "");
  }
}

}  // namespace
