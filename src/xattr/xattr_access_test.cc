// Loading and storing "system.nfs4_acl_xdr" with real system calls on the
// emulated NFSv4 mount.
#include "xattr/xattr_access.h"
#include "xattr/object_acl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nfs4_mount.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::XattrOp;

// Words for the raw rows given to encode_acl(), which run type, flags, special or named, mask,
// who. After kSpecial the last word is one of the three principal codes, after kNamed it is an id
// such as 1030. The rows of make_acl() have the same order but hold an NFS4_WHO_ value in third
// place.
constexpr uint32_t kOwner = 1, kGroup = 2, kEveryone = 3;
constexpr uint32_t kSpecial = 1, kNamed = 0;

// The line a warning is expected to leave: the program's short name, the text and a newline. The
// decoder's own messages, such as "xattr size: 27 is invalid", come without that prefix and are
// compared as they stand.
std::string warning(const std::string& text) { return std::string(program_invocation_short_name) + ": " + text + "\n"; }

// One load with what it printed and the errno it left.
struct Loaded {
  AclPtr acl;
  int error = 0;
  std::string err;
};

// Runs one load with standard error captured. Clearing errno first keeps a value left by an
// earlier call from passing for the load's own.
template <typename Load>
Loaded capture_load(Load load) {
  testing::internal::CaptureStderr();
  errno = 0;
  Loaded loaded;
  loaded.acl.reset(load());
  // Copied before the captured text is fetched, since that works on files and may change errno.
  loaded.error = errno;
  loaded.err = testing::internal::GetCapturedStderr();
  return loaded;
}

Loaded load_path(const std::string& path) {
  return capture_load([&] { return acl_nfs4_load_path(path.c_str()); });
}

// Loads through a descriptor opened for path (read-only; a directory too).
Loaded load_fd(const std::string& path) {
  // Opened before the capture begins, so the captured text holds what the load printed and nothing
  // from the open.
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
  Loaded loaded = capture_load([&] { return acl_nfs4_load_fd(fd); });
  close(fd);
  return loaded;
}

// The counterpart of Loaded for stores, which give back a status instead of an ACL.
struct Stored {
  int result = 0;
  int error = 0;
  std::string err;
};

template <typename Store>
Stored capture_store(Store store) {
  testing::internal::CaptureStderr();
  errno = 0;
  Stored stored;
  stored.result = store();
  // After a success errno has no meaning, so 0 is recorded unless the store returned a negative
  // result.
  stored.error = stored.result < 0 ? errno : 0;
  stored.err = testing::internal::GetCapturedStderr();
  return stored;
}

// An ACL built entry by entry: {type, flags, whotype, access_mask, who_id}.
AclPtr make_acl(int is_directory, const std::vector<std::array<uint32_t, 5>>& entries) {
  // The argument sets the type of the ACL alone; the entries below are made as a directory's
  // whatever it is.
  AclPtr acl(nfs4_new_acl(is_directory));
  for (const auto& [type, flags, whotype, mask, who] : entries) {
    // Built as a directory's entry so that a file's ACL can be given
    // inheritance flags the store must refuse.
    AcePtr ace(nfs4_new_ace(1, type, flags, mask, whotype, static_cast<int32_t>(who)));
    EXPECT_NE(ace, nullptr);
    // Inserting at naces appends, so the entries keep the order of the rows. The ACL owns the
    // entry once the insert has succeeded, and release() then keeps it from being freed twice;
    // after a failed insert the AcePtr still frees it.
    if (acl_nfs4_insert_ace(acl.get(), ace.get(), acl->naces) == 0) ace.release();
  }
  return acl;
}

// A list of count equal entries, for tests that need a certain number and not certain contents.
// The id is -1, as for the other special principals here; it is cast to fit the unsigned row and
// make_acl() casts it back.
std::vector<std::array<uint32_t, 5>> owner_read_entries(size_t count) {
  return std::vector<std::array<uint32_t, 5>>(count, {0, 0, NFS4_WHO_OWNER, ACE4_READ_DATA, static_cast<uint32_t>(-1)});
}

// Gives each test a file "f" and a directory "d" at the top of the mount. Both have an ACL from
// the start, so a test that needs a file without one removes it first.
class XattrAccessTest : public testsupport::Nfs4MountTest {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    // GoogleTest goes on here after the base set-up has skipped or failed, and without the return
    // the calls below would use a mount that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    mount_->make_file("f", 0644);
    mount_->make_dir("d", 0755);
  }
};

TEST_F(XattrAccessTest, FileWithoutTheAttributeIsSilentEnodata) {
  mount_->remove_stored_acl("f");
  Loaded by_path = load_path(mount_->path("f"));
  EXPECT_EQ(by_path.acl, nullptr);
  EXPECT_EQ(by_path.error, ENODATA);
  EXPECT_EQ(by_path.err, "");
  Loaded by_fd = load_fd(mount_->path("f"));
  EXPECT_EQ(by_fd.acl, nullptr);
  EXPECT_EQ(by_fd.error, ENODATA);
  // The descriptor form prints its namespace line before it reads, so "silent" means no warning
  // after that line.
  EXPECT_EQ(by_fd.err, "namespace: system.nfs4_acl_xdr\n");
}

TEST_F(XattrAccessTest, LoadsTheStoredEntriesWithTheFileType) {
  for (const char* rel : {"f", "d"}) {
    SCOPED_TRACE(rel);
    bool directory = std::string(rel) == "d";
    // Both loads are done before the first check, so the path form and the descriptor form have to
    // give the same result for the same stored bytes.
    for (const Loaded& loaded : {load_path(mount_->path(rel)), load_fd(mount_->path(rel))}) {
      ASSERT_NE(loaded.acl, nullptr) << loaded.err;
      EXPECT_EQ(loaded.acl->is_directory, directory ? 1 : 0);
      ASSERT_EQ(loaded.acl->naces, 3u);
      std::vector<uint32_t> whotypes;
      for (const nfs4_ace& ace : aces(loaded.acl.get())) whotypes.push_back(ace.whotype);
      EXPECT_EQ(whotypes, (std::vector<uint32_t>{NFS4_WHO_OWNER, NFS4_WHO_GROUP, NFS4_WHO_EVERYONE}));
      // The two masks differ in 0x20, the execute bit: mode 0755 gives it to the directory's
      // owner, while 0644 withholds it from the file's.
      EXPECT_EQ(acl_nfs4_first_ace(loaded.acl.get())->access_mask, directory ? 0x1e01ffu : 0x1e01dfu);
    }
  }
}

TEST_F(XattrAccessTest, InheritanceFlagsLoadOnlyForADirectory) {
  // Stored unchanged on both objects, so the file type is what makes one load succeed and the
  // other fail.
  std::vector<uint8_t> inheriting = encode_acl(ACL4_AUTO_INHERIT, {
      {0, ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, kSpecial, 0x1, kOwner},
      {1, ACE4_IDENTIFIER_GROUP | ACE4_INHERIT_ONLY_ACE | ACE4_FILE_INHERIT_ACE, kNamed, 0x2, 1030},
  });
  mount_->set_stored_acl("d", inheriting);
  mount_->set_stored_acl("f", inheriting);

  Loaded directory = load_path(mount_->path("d"));
  ASSERT_NE(directory.acl, nullptr) << directory.err;
  EXPECT_EQ(directory.acl->naces, 2u);
  EXPECT_EQ(directory.acl->acl_flags, ACL4_AUTO_INHERIT);
  // Positions count from 0, so this is the second row, the named group with id 1030.
  const nfs4_ace* named = acl_nfs4_get_ace(directory.acl.get(), 1);
  EXPECT_EQ(named->whotype, NFS4_WHO_NAMED);
  EXPECT_EQ(named->who_id, 1030);
  EXPECT_EQ(named->flags, ACE4_IDENTIFIER_GROUP | ACE4_INHERIT_ONLY_ACE | ACE4_FILE_INHERIT_ACE);

  for (const Loaded& file : {load_path(mount_->path("f")), load_fd(mount_->path("f"))}) {
    EXPECT_EQ(file.acl, nullptr);
    EXPECT_EQ(file.error, EINVAL);
    // The decoder may print its own reason first, so only the end of the output is pinned here.
    EXPECT_TRUE(file.err.ends_with(warning("acl_nfs4_xattr_load() failed"))) << file.err;
  }
}

// Sizes the decoder refuses. An ACL takes 8 bytes and 20 more for each entry, so 27 is one short
// of a single entry (28), and 3000 is above the 2568 of 128 entries. An attribute of 0 bytes
// exists, so it gives EINVAL and not ENODATA. The oversized value gets no message from the
// decoder, just the warning on top.
TEST_F(XattrAccessTest, DecoderRefusalsAreReportedOnTop) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int error;
    std::string decoder_message;
  } cases[] = {
      {"0 bytes", {}, EINVAL, "xattr size: 0 is invalid\n"},
      {"27 bytes", std::vector<uint8_t>(27), EINVAL, "xattr size: 27 is invalid\n"},
      {"3000 bytes", std::vector<uint8_t>(3000), E2BIG, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mount_->set_stored_acl("f", c.bytes);
    Loaded loaded = load_path(mount_->path("f"));
    EXPECT_EQ(loaded.acl, nullptr);
    EXPECT_EQ(loaded.error, c.error);
    EXPECT_EQ(loaded.err, c.decoder_message + warning("acl_nfs4_xattr_load() failed"));
  }
}

// Each failure has to come back with its own errno and the same one warning, by path and by
// descriptor. Grow is injected without an errno of its own: the value outgrows each read, and
// ERANGE is what remains when the reader gives up.
TEST_F(XattrAccessTest, InjectedReadFailuresWarnAndKeepTheirErrno) {
  struct Case {
    XattrOp op;
    int injected;
    int error;
  } cases[] = {
      {XattrOp::Read, EPERM, EPERM},
      {XattrOp::Read, ENOTSUP, ENOTSUP},
      {XattrOp::Read, EIO, EIO},
      {XattrOp::Read, EACCES, EACCES},
      {XattrOp::Grow, 0, ERANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + std::strerror(c.error));
    mount_->inject("f", c.op, c.injected);
    Loaded by_path = load_path(mount_->path("f"));
    EXPECT_EQ(by_path.acl, nullptr);
    EXPECT_EQ(by_path.error, c.error);
    EXPECT_EQ(by_path.err, warning("Failed to get NFSv4 ACL"));
    Loaded by_fd = load_fd(mount_->path("f"));
    EXPECT_EQ(by_fd.acl, nullptr);
    EXPECT_EQ(by_fd.error, c.error);
    EXPECT_EQ(by_fd.err, "namespace: system.nfs4_acl_xdr\n" + warning("Failed to get NFSv4 ACL"));
    // The injection has to last through both loads above and be gone before the next case sets its
    // own.
    mount_->clear_injections("f");
  }
}

// The value is read in one call; the length query is made only for a value
// larger than any ACL, so that the decoder still sees its size, and a
// failure of that query is a failed read.
TEST_F(XattrAccessTest, OversizedValueIsMeasuredBeforeItIsRead) {
  // Above 8 + 128 * 20 = 2568 bytes, the size of the largest ACL, so the reader has to ask for the
  // length, and that query is the call made to fail.
  mount_->set_stored_acl("f", std::vector<uint8_t>(3000));
  mount_->inject("f", XattrOp::SizeQuery, EIO);
  Loaded loaded = load_path(mount_->path("f"));
  EXPECT_EQ(loaded.acl, nullptr);
  EXPECT_EQ(loaded.error, EIO);
  EXPECT_EQ(loaded.err, warning("Failed to get NFSv4 ACL"));

  // A value of any size that ACLs have gets no length query at all.
  mount_->set_stored_acl("f", encode_acl(0, std::vector<std::array<uint32_t, 5>>(128, {0, 0, kSpecial, 0x1, kOwner})));
  // The length query is still set to fail with EIO, so this load can succeed only by never making
  // one. Its value has exactly 2568 bytes, the largest that counts as an ACL's size.
  loaded = load_path(mount_->path("f"));
  ASSERT_NE(loaded.acl, nullptr) << loaded.err;
  EXPECT_EQ(loaded.acl->naces, 128u);
}

// A held object: O_PATH descriptors reach the object they were opened on
// (through /proc/self/fd), and one opened on a link without following it
// never reaches the link's target.
TEST_F(XattrAccessTest, HeldObjectsAreReadAndWrittenThroughTheirDescriptors) {
  // Kept to show at the end that the store changed the flags and nothing else.
  const std::vector<uint8_t> before = *mount_->stored_acl("f");
  // The last argument is false, so a link would be held itself and not followed; "f" is a plain
  // file, and the difference matters for the link further down.
  const int held = acl_object_open(AT_FDCWD, mount_->path("f").c_str(), false);
  ASSERT_GE(held, 0) << std::strerror(errno);
  // Renamed away: the descriptor still holds it.
  ASSERT_EQ(rename(mount_->path("f").c_str(), mount_->path("renamed").c_str()), 0);
  Loaded by_fd = capture_load([&] { return acl_nfs4_load_fd(held); });
  ASSERT_NE(by_fd.acl, nullptr) << by_fd.err;
  EXPECT_EQ(by_fd.err, "namespace: system.nfs4_acl_xdr\n");
  Loaded by_object = capture_load([&] { return acl_nfs4_load_object(acl_object_of_fd(held), 0, nullptr); });
  ASSERT_NE(by_object.acl, nullptr) << by_object.err;
  // Changing the flags makes the store visible: writing back the ACL as loaded would leave the
  // same bytes whether it worked or not.
  by_object.acl->acl_flags = ACL4_PROTECTED;
  EXPECT_EQ(acl_nfs4_store_object(by_object.acl.get(), {held, true}), 0) << std::strerror(errno);
  close(held);
  std::vector<uint8_t> protected_bytes = before;
  // The flags are the first big-endian word, so their low byte is the one at offset 3.
  protected_bytes[3] = ACL4_PROTECTED;
  EXPECT_EQ(hex(*mount_->stored_acl("renamed")), hex(protected_bytes));

  mount_->make_symlink("renamed", "link");
  const int link = acl_object_open(AT_FDCWD, mount_->path("link").c_str(), false);
  ASSERT_GE(link, 0) << std::strerror(errno);
  // The descriptor holds the link itself. Had the load followed it, the ACL of "renamed" would
  // have come back.
  Loaded through_link = capture_load([&] { return acl_nfs4_load_object({link, true}, 0, nullptr); });
  EXPECT_EQ(through_link.acl, nullptr);
  // The same ACL was stored through the file's descriptor above, so what fails here is the object
  // and not the ACL.
  EXPECT_EQ(acl_nfs4_store_object(by_object.acl.get(), {link, true}), -1);
  close(link);
  EXPECT_EQ(hex(*mount_->stored_acl("renamed")), hex(protected_bytes)) << "the link's target is untouched";
}

TEST_F(XattrAccessTest, StoreReplacesTheAttributeWithTheEncoding) {
  AclPtr acl = make_acl(0, {{1, ACE4_IDENTIFIER_GROUP, NFS4_WHO_NAMED, ACE4_WRITE_DATA, 2000},
                            {0, 0, NFS4_WHO_EVERYONE, ACE4_READ_DATA | ACE4_EXECUTE, static_cast<uint32_t>(-1)}});
  acl->acl_flags = ACL4_PROTECTED;
  // The expected rows in plain numbers: 0x40 is the group flag, 0x2 is write_data, and 0x21 is
  // read_data 0x1 with execute 0x20. The special principal turns into the code kEveryone, and the
  // -1 given to make_acl() is not stored.
  std::vector<uint8_t> expected = encode_acl(ACL4_PROTECTED, {{1, 0x40, kNamed, 0x2, 2000}, {0, 0, kSpecial, 0x21, kEveryone}});
  Stored by_path = capture_store([&] { return acl_nfs4_store_path(acl.get(), mount_->path("f").c_str()); });
  EXPECT_EQ(by_path.result, 0);
  EXPECT_EQ(by_path.err, "");
  EXPECT_EQ(hex(*mount_->stored_acl("f")), hex(expected));

  // The ACL was built for a file and now goes to a directory. It has no inheritance flags, so the
  // same bytes are expected.
  int fd = open(mount_->path("d").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // The first store leaves the ACL with the caller, unchanged, so it can be stored again.
  Stored by_fd = capture_store([&] { return acl_nfs4_store_fd(acl.get(), fd); });
  close(fd);
  EXPECT_EQ(by_fd.result, 0);
  EXPECT_EQ(hex(*mount_->stored_acl("d")), hex(expected));
}

// Pairs each limit with its nearest allowed neighbour: 128 entries pass where 129 fail, and
// inheritance flags pass on a directory where they fail on a file. A refused ACL must leave the
// old bytes in place, and a stored one must load back equal.
TEST_F(XattrAccessTest, StoreWritesOnlyWhatTheLoaderCanReadBack) {
  struct Case {
    const char* name;
    const char* rel;
    AclPtr acl;
    int error;  // 0: stored
  };
  Case cases[] = {
      {"no entries", "f", make_acl(0, {}), EINVAL},
      {"129 entries", "f", make_acl(0, owner_read_entries(129)), E2BIG},
      {"128 entries", "f", make_acl(0, owner_read_entries(128)), 0},
      {"file entry with inheritance", "f",
       make_acl(0, {{0, 0, NFS4_WHO_OWNER, 0x1, static_cast<uint32_t>(-1)},
                    {0, ACE4_INHERIT_ONLY_ACE, NFS4_WHO_GROUP, 0x1, static_cast<uint32_t>(-1)}}),
       EINVAL},
      {"directory entry with inheritance", "d",
       make_acl(1, {{0, ACE4_NO_PROPAGATE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE, NFS4_WHO_OWNER, 0x1,
                     static_cast<uint32_t>(-1)}}),
       0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case because a stored ACL changes the object: after the case with 128
    // entries, "f" holds those when the next case begins.
    std::vector<uint8_t> before = *mount_->stored_acl(c.rel);
    Stored stored = capture_store([&] { return acl_nfs4_store_path(c.acl.get(), mount_->path(c.rel).c_str()); });
    EXPECT_EQ(stored.err, "");
    if (c.error != 0) {
      EXPECT_EQ(stored.result, -1);
      EXPECT_EQ(stored.error, c.error);
      EXPECT_EQ(mount_->stored_acl(c.rel), before) << "nothing may be written";
      continue;
    }
    EXPECT_EQ(stored.result, 0);
    Loaded loaded = load_path(mount_->path(c.rel));
    ASSERT_NE(loaded.acl, nullptr) << loaded.err;
    // Comparing whole ACLs covers type, flags and entries in one go, so nothing may be lost
    // between encoding and decoding.
    EXPECT_TRUE(acl_nfs4_acl_equal(loaded.acl.get(), c.acl.get()));
  }
}

TEST_F(XattrAccessTest, StoreOnlyReplacesAnExistingAttribute) {
  mount_->remove_stored_acl("f");
  // An ACL the store accepts, so that ENODATA can come only from the missing attribute.
  AclPtr acl = make_acl(0, owner_read_entries(1));
  Stored stored = capture_store([&] { return acl_nfs4_store_path(acl.get(), mount_->path("f").c_str()); });
  EXPECT_EQ(stored.result, -1);
  EXPECT_EQ(stored.error, ENODATA);
  EXPECT_EQ(stored.err, "");
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt) << "none may be created";
}

TEST_F(XattrAccessTest, StoreFailuresOfTheFileSystemAreSilent) {
  AclPtr acl = make_acl(0, owner_read_entries(1));
  // One copy serves all three rounds, since none of them may write.
  std::vector<uint8_t> before = *mount_->stored_acl("f");
  for (int injected : {ENOSPC, EPERM, ENOTSUP}) {
    SCOPED_TRACE(std::strerror(injected));
    mount_->inject("f", XattrOp::Write, injected);
    Stored stored = capture_store([&] { return acl_nfs4_store_path(acl.get(), mount_->path("f").c_str()); });
    EXPECT_EQ(stored.result, -1);
    EXPECT_EQ(stored.error, injected);
    // Loads warn about a failed system call, but stores leave the report to their caller.
    EXPECT_EQ(stored.err, "");
    EXPECT_EQ(mount_->stored_acl("f"), before);
  }
}

TEST_F(XattrAccessTest, SymbolicLinkIsReadAndWrittenThrough) {
  mount_->make_symlink("d", "link");
  Loaded loaded = load_path(mount_->path("link"));
  ASSERT_NE(loaded.acl, nullptr) << loaded.err;
  EXPECT_EQ(loaded.acl->is_directory, 1) << "the target's type decides";
  // This flag is refused in a file's ACL, so the store works because the link leads to a
  // directory.
  AclPtr acl = make_acl(1, {{0, ACE4_FILE_INHERIT_ACE, NFS4_WHO_EVERYONE, 0x1, static_cast<uint32_t>(-1)}});
  ASSERT_EQ(acl_nfs4_store_path(acl.get(), mount_->path("link").c_str()), 0);
  // The bytes must turn up on "d", the link's target; the flag word 1 is the file inheritance flag
  // given above.
  EXPECT_EQ(hex(*mount_->stored_acl("d")), hex(encode_acl(0, {{0, 1, kSpecial, 0x1, kEveryone}})));
}

TEST_F(XattrAccessTest, BadArgumentsAndVanishedFiles) {
  struct Case {
    const char* name;
    // A callable for each case, since the functions tried take different arguments.
    // acl_nfs4_xattr_get() returns a length and no ACL, so its case turns a negative result into
    // null and any other into a new ACL, which then fails the check.
    std::function<nfs4_acl*()> load;
    int error;
    std::string err;
  };
  // Bytes that decode well, so the two status cases cannot fail for a reason in the data.
  std::vector<uint8_t> valid = encode_acl(0, {{0, 0, kSpecial, 0x1, kOwner}});
  std::string gone = mount_->path("gone");
  // Far above what the test opens, so no capture file can take its number.
  const int closed = 1000;
  // Proves that the number is not in use; otherwise the EBADF cases would act on some open file.
  ASSERT_EQ(fcntl(closed, F_GETFD), -1);
  Case cases[] = {
      {"no path", [] { return acl_nfs4_load_path(nullptr); }, EINVAL, ""},
      {"no path, fd -1", [] { return acl_nfs4_xattr_get(nullptr, -1, nullptr, 0) < 0 ? nullptr : nfs4_new_acl(0); },
       EINVAL, ""},
      {"closed fd", [&] { return acl_nfs4_load_fd(closed); }, EBADF,
       "namespace: system.nfs4_acl_xdr\n" + warning("Failed to get NFSv4 ACL")},
      {"missing file", [&] { return acl_nfs4_load_path(gone.c_str()); }, ENOENT, warning("Failed to get NFSv4 ACL")},
      {"stat fails", [&] { return acl_nfs4_xattr_load(gone.c_str(), -1, valid); }, ENOENT,
       warning(gone + ": stat() failed")},
      {"fstat fails", [&] { return acl_nfs4_xattr_load(nullptr, closed, valid); }, EBADF, warning("fstat() failed")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded loaded = capture_load(c.load);
    EXPECT_EQ(loaded.acl, nullptr);
    EXPECT_EQ(loaded.error, c.error);
    EXPECT_EQ(loaded.err, c.err);
  }
}

}  // namespace
