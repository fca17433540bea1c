// The emulated mount as the tool's tests rely on it: the kernel's attribute
// semantics, the default ACL, strict checking, injected failures, counters,
// permission checks for other users, and cleanup however a test ends.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "acl_bytes.h"
#include "nfs4_mount.h"
#include "run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::hex;
using testsupport::MountOptions;
using testsupport::Nfs4Mount;
using testsupport::Nfs4MountTest;
using testsupport::XattrOp;

// The attribute name as the mount shows it. The stored bytes live on the backing object under a
// different name, which the mount hides from callers.
constexpr char kAcl[] = "system.nfs4_acl_xdr";
constexpr uint32_t kOwner = 1, kGroup = 2, kEveryone = 3;

// One well-formed entry: allow owner@ read data.
const std::vector<uint8_t> kOwnerRead = encode_acl(0, {{0, 0, 1, 0x1, kOwner}});

// The return value of one attribute call together with its errno. The error is 0 after a success,
// so a test can compare that field alone for both outcomes.
struct Outcome {
  ssize_t result;
  int error;
};

// A size of 0 makes this the length query, which returns the value's length and leaves the buffer
// untouched. Any other size makes it the data read. The two can be failed separately by an
// injection.
Outcome get_attr(const std::string& path, void* buffer, size_t size) {
  errno = 0;
  ssize_t result = getxattr(path.c_str(), kAcl, buffer, size);
  return {result, result < 0 ? errno : 0};
}

// With flags 0 the call creates or replaces the value. XATTR_CREATE and XATTR_REPLACE restrict it
// to one of the two.
Outcome set_attr(const std::string& path, std::span<const uint8_t> value, int flags = 0) {
  errno = 0;
  int result = setxattr(path.c_str(), kAcl, value.data(), value.size(), flags);
  return {result, result < 0 ? errno : 0};
}

// The kernel returns the names back to back, each ended by a NUL, so the step is the name's length
// plus one. A failed call gives -1, the loop does not run, and the result is the same empty list
// as for an object without attributes.
std::vector<std::string> listed_names(const std::string& path) {
  char names[4096];
  ssize_t length = listxattr(path.c_str(), names, sizeof names);
  std::vector<std::string> out;
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) out.emplace_back(names + at);
  return out;
}

// Reads the kernel's own mount list, so the answer does not depend on a daemon that may be gone or
// hung. The spaces around the path make it match a whole field: "/tmp/a" does not match an entry
// for "/tmp/ab".
bool is_mounted(const std::string& dir) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    if (line.find(" " + dir + " ") != std::string::npos) return true;
  }
  return false;
}

// Runs body in a child process with the given uid; the errno it returns.
int errno_as_uid(uid_t uid, const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    // The group has to change first, because once the user id is dropped the process no longer has
    // the right to change its group. 255 reports that the switch itself failed.
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(255);
    // The result travels as the exit status, which holds 8 bits, enough for the small errno values
    // compared here. _exit skips the destructors of the copied fixture, which would otherwise act
    // on the parent's mount from within the child.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status; -1 matches no errno, so the caller's comparison
  // fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Default ACLs are off here, so a new file starts with no stored ACL and the ENODATA cases can be
// reached without removing anything first.
class Nfs4fsAttributeTest : public Nfs4MountTest {
 protected:
  MountOptions mount_options() const override { return {.strict = false, .default_acls = false}; }
};

TEST_F(Nfs4fsAttributeTest, MissingAttributeAndSizeQueries) {
  mount_->make_file("f");
  std::string f = mount_->path("f");
  EXPECT_EQ(get_attr(f, nullptr, 0).error, ENODATA);
  char buffer[64];
  EXPECT_EQ(get_attr(f, buffer, sizeof buffer).error, ENODATA);

  ASSERT_EQ(set_attr(f, kOwnerRead).error, 0);
  // 28 bytes are a header of two 4-byte words, the flags and the entry count, and one entry of
  // five words: 8 + 20.
  EXPECT_EQ(get_attr(f, nullptr, 0).result, 28);
  // One byte less than the value needs. The call must fail as a whole with ERANGE instead of
  // handing out a shortened ACL.
  EXPECT_EQ(get_attr(f, buffer, 27).error, ERANGE);
  Outcome read = get_attr(f, buffer, sizeof buffer);
  ASSERT_EQ(read.result, 28);
  EXPECT_EQ(hex(std::span(reinterpret_cast<const uint8_t*>(buffer), 28)), hex(kOwnerRead));
}

// Walks both flags through both states. With nothing stored, replace fails and create works; with
// a value stored, create fails and replace works. The order of the calls matters, since each one
// relies on the state the previous one left.
TEST_F(Nfs4fsAttributeTest, CreateAndReplaceFlags) {
  mount_->make_file("f");
  std::string f = mount_->path("f");
  EXPECT_EQ(set_attr(f, kOwnerRead, XATTR_REPLACE).error, ENODATA);
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt) << "a failed replace must create nothing";
  EXPECT_EQ(set_attr(f, kOwnerRead, XATTR_CREATE).error, 0);
  EXPECT_EQ(set_attr(f, kOwnerRead, XATTR_CREATE).error, EEXIST);
  // Differs from kOwnerRead in type, mask and who, so the final comparison tells a real
  // replacement from a value left as it was.
  std::vector<uint8_t> other = encode_acl(0, {{1, 0, 1, 0x2, kEveryone}});
  EXPECT_EQ(set_attr(f, other, XATTR_REPLACE).error, 0);
  EXPECT_EQ(mount_->stored_acl("f"), other);
}

TEST_F(Nfs4fsAttributeTest, ListingShowsTheAclAndHidesOwnNames) {
  mount_->make_file("f");
  std::string f = mount_->path("f");
  ASSERT_EQ(setxattr(f.c_str(), "user.note", "x", 1, 0), 0);
  // Puts state of the file system's own on the object while it has no ACL yet. The listing must
  // then show the user's attribute and nothing else.
  mount_->inject("f", XattrOp::Read, EIO);
  EXPECT_EQ(listed_names(f), std::vector<std::string>{"user.note"});

  mount_->set_stored_acl("f", kOwnerRead);
  std::vector<std::string> names = listed_names(f);
  // The order in which listxattr returns names is not specified, so the list is sorted before it
  // is compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"system.nfs4_acl_xdr", "user.note"}));
  // The backing name must look absent to a reader, and a write to it must fail without touching
  // the ACL stored there, which the last line of this block checks.
  EXPECT_EQ(getxattr(f.c_str(), "user.nfs4fs.acl", nullptr, 0), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(setxattr(f.c_str(), "user.nfs4fs.acl", "x", 1, 0), -1);
  EXPECT_EQ(mount_->stored_acl("f"), kOwnerRead);

  mount_->clear_injections("f");
  ASSERT_EQ(removexattr(f.c_str(), kAcl), 0);
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt);
  // A second removal finds nothing and reports ENODATA, as for an ordinary attribute that is
  // missing.
  EXPECT_EQ(removexattr(f.c_str(), kAcl), -1);
  EXPECT_EQ(errno, ENODATA);
}

// setxattr resolves the link before the request reaches the file system, so the value lands on the
// target. lgetxattr stops at the link and shows that nothing was stored on it as well.
TEST_F(Nfs4fsAttributeTest, SymbolicLinksAreFollowed) {
  mount_->make_file("target");
  mount_->make_symlink("target", "link");
  ASSERT_EQ(set_attr(mount_->path("link"), kOwnerRead).error, 0);
  EXPECT_EQ(mount_->stored_acl("target"), kOwnerRead);
  EXPECT_EQ(lgetxattr(mount_->path("link").c_str(), kAcl, nullptr, 0), -1) << "the link itself has none";
  EXPECT_EQ(errno, ENODATA);
}

// The test has to run as root, since it creates one file as itself and then changes to uid 65534.
// The same call is refused on root's file with EPERM and accepted on the file that uid made.
TEST_F(Nfs4fsAttributeTest, OnlyOwnerOrRootChangesTheAcl) {
  // Mode 0777 lets the other user create a file in here. It also means that the refusal below
  // comes from the file's ownership and not from a directory that cannot be entered.
  mount_->make_dir("open", 0777);
  mount_->make_file("open/roots");
  std::string roots = mount_->path("open/roots");
  std::string own = mount_->path("open/own");
  auto set_as_nobody = [](const std::string& path) {
    return errno_as_uid(65534, [&] { return setxattr(path.c_str(), kAcl, kOwnerRead.data(), 28, 0) == 0 ? 0 : errno; });
  };
  EXPECT_EQ(set_as_nobody(roots), EPERM);
  // The file has to be created by the child, so that it belongs to uid 65534. The comma expression
  // closes the descriptor and then yields 0, the value for success.
  int made = errno_as_uid(65534, [&] {
    int fd = open(own.c_str(), O_CREAT | O_WRONLY, 0600);
    return fd < 0 ? errno : (close(fd), 0);
  });
  ASSERT_EQ(made, 0);
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "a new object belongs to its creator";
  EXPECT_EQ(set_as_nobody(own), 0);
}

class Nfs4fsDefaultAclTest : public Nfs4MountTest {};

TEST_F(Nfs4fsDefaultAclTest, NewObjectsGetTheTrivialAclOfTheirMode) {
  // The flag that marks an entry's who as a group. The GROUP@ entry carries it too, although its
  // who is a special one.
  const uint32_t group = 0x40;
  struct Case {
    const char* name;
    bool directory;
    mode_t mode;
    // The masks are a fixed base plus bits for each mode bit. The owner's base is 0x1e0198 and
    // that of the others 0x120088; read adds 0x1, write 0x46 and execute 0x20. For 0644 the owner
    // gets 0x1e0198 | 0x1 | 0x46 = 0x1e01df and the group 0x120088 | 0x1 = 0x120089.
    uint32_t owner_mask, group_mask, everyone_mask;
  } cases[] = {
      {"f644", false, 0644, 0x1e01df, 0x120089, 0x120089},
      {"f000", false, 0000, 0x1e0198, 0x120088, 0x120088},
      {"f751", false, 0751, 0x1e01ff, 0x1200a9, 0x1200a8},
      {"d755", true, 0755, 0x1e01ff, 0x1200a9, 0x1200a9},
      {"d070", true, 0070, 0x1e0198, 0x1200ef, 0x120088},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.directory) {
      mount_->make_dir(c.name, c.mode);
    } else {
      mount_->make_file(c.name, c.mode);
    }
    std::vector<uint8_t> expected = encode_acl(0, {{0, 0, 1, c.owner_mask, kOwner},
                                                   {0, group, 1, c.group_mask, kGroup},
                                                   {0, 0, 1, c.everyone_mask, kEveryone}});
    std::optional<std::vector<uint8_t>> stored = mount_->stored_acl(c.name);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(hex(*stored), hex(expected));
  }
  mount_->make_symlink("f644", "link");
  // A symbolic link gets no ACL of its own, even with default ACLs on. lgetxattr is needed here,
  // since getxattr would answer for f644, which has one.
  EXPECT_EQ(lgetxattr(mount_->path("link").c_str(), kAcl, nullptr, 0), -1);
}

// The mount starts with default ACLs on, as the previous test relies on. The switch must take
// effect for objects made after it, without a new mount.
TEST_F(Nfs4fsDefaultAclTest, SwitchedOffAtRunTime) {
  mount_->set_default_acls(false);
  mount_->make_file("f");
  mount_->make_dir("d");
  EXPECT_EQ(mount_->stored_acl("f"), std::nullopt);
  EXPECT_EQ(mount_->stored_acl("d"), std::nullopt);
}

// Every malformed value a server refuses, and the well-formed ones it keeps.
struct StrictCase {
  const char* name;
  std::vector<uint8_t> value;
  // Whether a strict mount stores the value. A refused value must give EINVAL and leave the old
  // ACL in place.
  bool accepted;
};

// Takes the bytes by value, so the shared constant it is called with stays whole.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Overwrites one big-endian 32-bit word, counted from the start of the value. Word 0 holds the ACL
// flags and word 1 the count; the first entry has its type, flag, special marker, mask and who in
// words 2 to 6. with_word(kOwnerRead, 1, 2) thus announces two entries where the bytes of one
// follow.
std::vector<uint8_t> with_word(std::vector<uint8_t> bytes, size_t word, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[word * 4 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return bytes;
}

// Most refused values are a valid one with a single change, so each case points at one rule. Who 0
// is refused when the special word is 1 but accepted when it is 0, where it is a plain numeric id;
// that is why the last case changes both words. "two" has to be initialised before the table that
// copies it.
const std::vector<StrictCase>& strict_cases() {
  static const std::vector<uint8_t> two = encode_acl(7, {{0, 0, 1, 0x1, kOwner}, {3, 0x40, 0, 0x1f01ff, 1000}});
  static const std::vector<StrictCase> cases = {
      {"one entry", kOwnerRead, true},
      {"two entries, named group, alarm", two, true},
      {"header only", encode_acl(0, {}), true},
      {"empty", {}, false},
      {"length 27", truncated(kOwnerRead, 27), false},
      {"length 29", [] { auto v = kOwnerRead; v.push_back(0); return v; }(), false},
      {"count above entries", with_word(kOwnerRead, 1, 2), false},
      {"count below entries", with_word(two, 1, 1), false},
      {"special 2", with_word(kOwnerRead, 4, 2), false},
      {"special who 0", with_word(kOwnerRead, 6, 0), false},
      {"special who 4", with_word(kOwnerRead, 6, 4), false},
      {"type 4", with_word(kOwnerRead, 2, 4), false},
      {"named who 0", with_word(with_word(kOwnerRead, 4, 0), 6, 0), true},
  };
  return cases;
}

// Default ACLs stay on beside strict checking, so each new file already holds a valid ACL against
// which a refused write can be compared.
class Nfs4fsStrictTest : public Nfs4MountTest {
 protected:
  MountOptions mount_options() const override { return {.strict = true, .default_acls = true}; }
};

TEST_F(Nfs4fsStrictTest, RefusesMalformedEncodings) {
  mount_->make_file("f");
  std::vector<uint8_t> before = *mount_->stored_acl("f");
  for (const StrictCase& c : strict_cases()) {
    SCOPED_TRACE(c.name);
    // Checks the rule directly as well as through the mount, so a failure shows whether the check
    // itself or its use in the write path is wrong.
    EXPECT_EQ(nfs4fs::is_well_formed_acl(c.value), c.accepted);
    Outcome set = set_attr(mount_->path("f"), c.value);
    if (c.accepted) {
      EXPECT_EQ(set.error, 0);
      EXPECT_EQ(mount_->stored_acl("f"), c.value);
      // Puts the first value back after an accepted store, so that the next refused case can still
      // be compared with the same "before".
      mount_->set_stored_acl("f", before);
    } else {
      EXPECT_EQ(set.error, EINVAL);
      EXPECT_EQ(mount_->stored_acl("f"), before);
    }
  }
}

// Strictness is looked at when a value is written. The same three bytes are stored while it is off
// and refused with EINVAL once it is on again.
TEST_F(Nfs4fsStrictTest, SwitchedOffAtRunTimeStoresAnything) {
  mount_->make_file("f");
  mount_->set_strict(false);
  std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_EQ(set_attr(mount_->path("f"), junk).error, 0);
  EXPECT_EQ(mount_->stored_acl("f"), junk);
  mount_->set_strict(true);
  EXPECT_EQ(set_attr(mount_->path("f"), junk).error, EINVAL);
}

class Nfs4fsInjectionTest : public Nfs4MountTest {};

// For each injection the three steps run in the order a client makes them: length query, data
// read, write. Just the targeted step may fail. Grow is the odd one: the length query succeeds and
// the read then fails with ERANGE although 4096 bytes are ample, as if the value had grown in
// between.
TEST_F(Nfs4fsInjectionTest, EachStepFailsAsInjectedUntilCleared) {
  struct Case {
    XattrOp op;
    int error;
    int size_query, read, write;  // the errno expected of each step
  } cases[] = {
      {XattrOp::SizeQuery, EPERM, EPERM, 0, 0},
      {XattrOp::SizeQuery, ENOTSUP, ENOTSUP, 0, 0},
      {XattrOp::Read, EIO, 0, EIO, 0},
      {XattrOp::Read, EACCES, 0, EACCES, 0},
      {XattrOp::Grow, 0, 0, ERANGE, 0},
      {XattrOp::Write, ENOSPC, 0, 0, ENOSPC},
      {XattrOp::Write, EPERM, 0, 0, EPERM},
  };
  mount_->make_file("f");
  std::string f = mount_->path("f");
  // The default ACL of the new file, 68 bytes long. It is kept to undo the writes that succeed in
  // the loop.
  std::vector<uint8_t> stored = *mount_->stored_acl("f");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + std::strerror(c.error));
    mount_->inject("f", c.op, c.error);
    for (int round = 0; round < 2; ++round) {  // persistent, not one-shot
      char buffer[4096];
      EXPECT_EQ(get_attr(f, nullptr, 0).error, c.size_query);
      EXPECT_EQ(get_attr(f, buffer, sizeof buffer).error, c.read);
      EXPECT_EQ(set_attr(f, kOwnerRead).error, c.write);
      // In the cases without a write error the line above has replaced the ACL with the 28-byte
      // kOwnerRead. Restoring it gives the second round, and the length check after clearing, the
      // same starting point.
      mount_->set_stored_acl("f", stored);
    }
    mount_->clear_injections("f");
    char buffer[4096];
    // Once cleared, the full value must come back, which also shows that the injected failures
    // left the stored bytes alone.
    EXPECT_EQ(get_attr(f, buffer, sizeof buffer).result, static_cast<ssize_t>(stored.size()));
  }
}

// Injections are keyed by the backing device and inode. One set through the link therefore lands
// on "a", leaves "b" alone and is still there after the rename.
TEST_F(Nfs4fsInjectionTest, BelongsToTheObjectNotThePath) {
  mount_->make_file("a");
  mount_->make_file("b");
  mount_->make_symlink("a", "link");
  mount_->inject("link", XattrOp::Read, EIO);
  char buffer[4096];
  EXPECT_EQ(get_attr(mount_->path("a"), buffer, sizeof buffer).error, EIO);
  EXPECT_EQ(get_attr(mount_->path("b"), buffer, sizeof buffer).error, 0);
  ASSERT_EQ(rename(mount_->path("a").c_str(), mount_->path("renamed").c_str()), 0);
  EXPECT_EQ(get_attr(mount_->path("renamed"), buffer, sizeof buffer).error, EIO);
}

// Covers an unknown errno name, an unknown step, a step without a value and the empty command.
// EINVAL promises that nothing was changed.
TEST_F(Nfs4fsInjectionTest, UnknownCommandsAreRefused) {
  mount_->make_file("f");
  for (const char* command : {"read=EWHATEVER", "sideways=EIO", "read", ""}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(setxattr(mount_->path("f").c_str(), "user.nfs4fs.inject", command, std::strlen(command), 0), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

// The names a listing of dir gives besides "." and "..", and the errno that
// ended it (0 at its normal end).
std::pair<std::vector<std::string>, int> list_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return {names, errno};
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno. The names read so far are returned together
      // with the error.
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  closedir(stream);
  return {names, error};
}

TEST_F(Nfs4fsInjectionTest, ListingFailsOnceItsFirstNamesAreOut) {
  mount_->make_dir("d");
  for (const char* name : {"a", "b", "c", "e"}) mount_->make_file(std::string("d/") + name);
  struct Case {
    // The number of names handed out before the listing fails; "." and ".." do not count. With
    // four files, 3 gives three names and then EIO, while 4 and 9 are not reached before the
    // listing ends, so it ends normally.
    unsigned after;
    size_t names;
    int error;
  } cases[] = {{0, 0, EIO}, {1, 1, EIO}, {3, 3, EIO}, {4, 4, 0}, {9, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("after " + std::to_string(c.after));
    mount_->fail_listing("d", EIO, c.after);
    for (int round = 0; round < 2; ++round) {  // every listing, not the first only
      auto [names, error] = list_names(mount_->path("d"));
      EXPECT_EQ(names.size(), c.names);
      EXPECT_EQ(error, c.error) << std::strerror(error);
    }
  }
  char text[256];
  ssize_t length = getxattr(mount_->path("d").c_str(), "user.nfs4fs.inject", text, sizeof text);
  // The loop's last case armed the failure after 9 names, and this is how it reads back. The max
  // turns a failed call's -1 into an empty string instead of a huge length.
  EXPECT_EQ(std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0))), "list=EIO@9\n");
  mount_->clear_injections("d");
  auto [names, error] = list_names(mount_->path("d"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "e"}));
  EXPECT_EQ(error, 0);
}

// One request of a kind on an object, made through descriptors opened
// before the trigger is armed, so that no other request of that kind
// reaches the object.
struct SwapRequestCase {
  // The kind by its counter name, as the swap command expects it.
  const char* request;
  const char* object;  // where the trigger sits: "dir" or "dir/f"
  // Makes exactly one request of the kind. It gets the path, an open descriptor and an open
  // listing, and uses whichever reaches the object without extra requests of that kind.
  std::function<void(const std::string& object_path, int fd, DIR* listing)> make_one;
};

class Nfs4fsSwapTest : public Nfs4MountTest {};

TEST_F(Nfs4fsSwapTest, ReplacesTheDirectoryOnceAtTheNthRequestOfItsKind) {
  // Calls on an open descriptor need no path walk and so cause no lookup. The readdir case rewinds
  // first: this drops the entries the C library has buffered, so the next readdir has to ask the
  // file system again.
  const std::vector<SwapRequestCase> cases = {
      {"lookup", "dir/f", [](const std::string& path, int, DIR*) { struct stat st {}; stat(path.c_str(), &st); }},
      {"getattr", "dir/f", [](const std::string&, int fd, DIR*) { struct stat st {}; fstat(fd, &st); }},
      {"getxattr", "dir/f", [](const std::string&, int fd, DIR*) { char b[4096]; fgetxattr(fd, kAcl, b, sizeof b); }},
      {"setxattr", "dir/f", [](const std::string&, int fd, DIR*) { fsetxattr(fd, "user.note", "x", 1, 0); }},
      {"getxattr", "dir", [](const std::string&, int fd, DIR*) { char b[4096]; fgetxattr(fd, kAcl, b, sizeof b); }},
      {"opendir", "dir", [](const std::string& path, int, DIR*) { closedir(opendir(path.c_str())); }},
      {"readdir", "dir", [](const std::string&, int, DIR* listing) { rewinddir(listing); readdir(listing); }},
  };
  // Two requests must leave the directory alone, the third must swap it, and a fourth must find
  // the trigger gone.
  constexpr unsigned kNth = 3;
  for (size_t i = 0; i < cases.size(); ++i) {
    const SwapRequestCase& c = cases[i];
    SCOPED_TRACE(std::string(c.request) + " on " + c.object);
    // Each case gets a tree of its own, because a swap leaves a link and a moved directory behind.
    const std::string top = "case" + std::to_string(i);
    mount_->make_dir(top);
    mount_->make_dir(top + "/dir");
    mount_->make_file(top + "/dir/f");
    mount_->make_dir(top + "/outside");
    const std::string object_path = mount_->path(top + "/" + c.object);
    // This and the listing are opened before the trigger is armed. Opening them later would send
    // lookups and an opendir of its own, which could use up the count.
    const int fd = open(object_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    DIR* listing = opendir(mount_->path(top + "/dir").c_str());
    ASSERT_NE(listing, nullptr);
    const std::string target = mount_->path(top + "/outside");
    mount_->arm_swap(top + "/" + c.object, {c.request, kNth, top + "/dir", target});

    for (unsigned n = 1; n < kNth; ++n) c.make_one(object_path, fd, listing);
    EXPECT_FALSE(mount_->swapped(top + "/dir")) << "before request " << kNth;
    c.make_one(object_path, fd, listing);
    EXPECT_TRUE(mount_->swapped(top + "/dir")) << "at request " << kNth;
    c.make_one(object_path, fd, listing);  // once only: the link stays, nothing is moved again

    char link[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the byte held back supply it for the
    // comparison below. Reading in the backing tree sends no request to the mount.
    EXPECT_EQ(readlink((mount_->backing_dir() + "/" + top + "/dir").c_str(), link, sizeof link - 1),
              static_cast<ssize_t>(target.size()));
    EXPECT_EQ(std::string(link), target);
    EXPECT_EQ(access((mount_->backing_dir() + "/" + top + "/dir.aside/f").c_str(), F_OK), 0) << "moved aside";
    // A second swap would show as a second move, so this name must not exist.
    EXPECT_NE(access((mount_->backing_dir() + "/" + top + "/dir.aside.aside").c_str(), F_OK), 0);
    closedir(listing);
    close(fd);
  }
}

TEST_F(Nfs4fsSwapTest, ArmedTriggerReadsBackAndBadCommandsAreRefused) {
  mount_->make_dir("d");
  const std::string d = mount_->path("d");
  // Writes the control attribute directly and returns the errno, 0 for success, so that refused
  // commands can be tested as well.
  auto arm = [&](const std::string& command) {
    return setxattr(d.c_str(), "user.nfs4fs.swap", command.data(), command.size(), 0) == 0 ? 0 : errno;
  };
  auto armed = [&] {
    char text[4096];
    ssize_t length = getxattr(d.c_str(), "user.nfs4fs.swap", text, sizeof text);
    return length < 0 ? std::string("error") : std::string(text, static_cast<size_t>(length));
  };
  // The refused commands lack a field, name a kind that cannot carry a trigger ("forget" among
  // them), or give a count that is not a number above zero. The others name a directory that is
  // absolute or has ".." as one of its parts, wherever it stands, so "a/../../d" and "d/.." both
  // fail.
  for (const char* bad : {"", "getxattr", "getxattr d", "sideways d /x", "forget d /x", "getxattr#0 d /x",
                          "getxattr#x d /x", "getxattr#-1 d /x", "getxattr /d /x", "getxattr .. /x",
                          "getxattr ../d /x", "getxattr a/../../d /x", "getxattr d/.. /x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(arm(bad), EINVAL);
  }
  // A refused command must change nothing, so after all of them no trigger is armed.
  EXPECT_EQ(armed(), "");
  // Without "#N" the count is 1. The target is the rest of the line, so it may contain spaces; the
  // directory ends at the first one.
  EXPECT_EQ(arm("opendir a/b /with spaces/x"), 0);
  EXPECT_EQ(armed(), "opendir#1 a/b /with spaces/x\n");
  // One newline at the end of the command is dropped: the text reads back with a single newline,
  // the one the answer adds itself.
  EXPECT_EQ(arm("getxattr#12 d /x\n"), 0) << "one trigger per object: the last one";
  EXPECT_EQ(armed(), "getxattr#12 d /x\n");
  EXPECT_EQ(arm("clear"), 0);
  EXPECT_EQ(armed(), "");
}

// The latency models a network mount: each request waits, and requests of
// different clients wait at the same time.
class Nfs4fsLatencyTest : public Nfs4MountTest {
 protected:
  // A value other than the default of 0, so that reading it back shows that the option reached the
  // daemon.
  MountOptions mount_options() const override { return {.latency_us = 1500}; }
};

TEST_F(Nfs4fsLatencyTest, ConcurrentRequestsWaitTogether) {
  char text[64];
  ssize_t length = getxattr(mount_->mount_dir().c_str(), "user.nfs4fs.latency_us", text, sizeof text);
  EXPECT_EQ(std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0))), "1500") << "from the mount option";
  // The set-up below makes and opens 64 files one after another. Without the latency it costs no
  // waiting.
  mount_->set_latency_us(0);
  constexpr int kClients = 64;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    mount_->make_file("f" + std::to_string(i));
    fds.push_back(open(mount_->path("f" + std::to_string(i)).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  // A whole second a request: the clients need only start within it of
  // each other, even on a loaded machine.
  mount_->set_latency_us(1000000);
  // Clears the peak left by the set-up. It has to come after the files are opened and before the
  // clients start.
  mount_->reset_counters();
  std::vector<std::thread> clients;
  for (int fd : fds) {
    // Each thread makes one request on a descriptor that is already open, so no lookup has to wait
    // its second first. The outcome of the read does not matter here.
    clients.emplace_back([fd] {
      char buffer[4096];
      fgetxattr(fd, kAcl, buffer, sizeof buffer);
    });
  }
  for (std::thread& client : clients) client.join();
  // Done after the joins, so the latency stays in force while the clients' requests are being
  // served. From here on the control requests and the clean-up do not wait.
  mount_->set_latency_us(0);
  // The peak can reach 64 only if all clients were waiting together; served one by one they would
  // give a peak of 1 and take over a minute. It is a lower bound because other requests may
  // overlap with them.
  EXPECT_GE(mount_->in_flight_peak(), static_cast<uint64_t>(kClients));
  EXPECT_GE(mount_->counters()["getxattr"], static_cast<uint64_t>(kClients));
  for (int fd : fds) close(fd);
}

class Nfs4fsCounterTest : public Nfs4MountTest {};

TEST_F(Nfs4fsCounterTest, CountsRequestsByKindButNotControlRequests) {
  mount_->make_dir("d");
  mount_->make_file("d/f");
  mount_->reset_counters();
  // Control requests are not counted; the kernel's own permission checks on
  // the way to them (getattr) are.
  std::map<std::string, uint64_t> zero = mount_->counters();
  for (const char* kind : {"getxattr", "setxattr", "lookup", "readdir", "open"}) EXPECT_EQ(zero[kind], 0u) << kind;
  // Kinds with a count of 0 must be in the text too. contains is used since operator[] would add a
  // missing kind with the value 0 and hide its absence.
  EXPECT_TRUE(zero.contains("getattr") && zero.contains("listxattr") && zero.contains("opendir"));

  mount_->inject("d/f", XattrOp::Read, EIO);  // control: not counted
  struct stat st {};
  ASSERT_EQ(stat(mount_->path("d/f").c_str(), &st), 0);
  // A length query counts as one getxattr, just as a data read does. The injection above concerns
  // the data read and does not disturb it.
  getxattr(mount_->path("d/f").c_str(), kAcl, nullptr, 0);
  std::map<std::string, uint64_t> after = mount_->counters();
  EXPECT_GE(after["lookup"], 2u) << "d, then f";
  EXPECT_EQ(after["getxattr"], 1u);
  // The injection was made by a setxattr on a control attribute. A 0 here shows that it was left
  // out of the count.
  EXPECT_EQ(after["setxattr"], 0u);
  EXPECT_EQ(after["readdir"], 0u);
}

// A string-who value as a Linux NFS client sends it, built here byte by
// byte: a flag word when given, the count, then per entry type, flag, mask
// and who (length, bytes, zeros to four).
struct WireEntry {
  // The words in the order they are sent. The ACL's own flags are not part of an entry.
  uint32_t type, flag, mask;
  std::string who;
};
// Without flags this is the NFSv4.0 form, with them the NFSv4.1 form. One "OWNER@" entry takes 4
// bytes for the count, 12 for type, flag and mask, 4 for the length 6, and 6 + 2 for the name and
// its zeros: 28 in all, or 32 with the flag word.
std::vector<uint8_t> wire_acl(std::optional<uint32_t> acl_flags, const std::vector<WireEntry>& entries) {
  std::vector<uint8_t> out;
  auto word = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  if (acl_flags) word(*acl_flags);
  word(static_cast<uint32_t>(entries.size()));
  for (const WireEntry& e : entries) {
    word(e.type);
    word(e.flag);
    word(e.mask);
    // The length without padding. The zeros that follow bring the total back to a multiple of
    // four, so the next entry starts on a word.
    word(static_cast<uint32_t>(e.who.size()));
    out.insert(out.end(), e.who.begin(), e.who.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

// For tests that care about the length or the error of any named attribute; the bytes read are
// dropped. The buffer is large enough that ERANGE does not come from its size in these tests.
Outcome get_named(const std::string& path, const char* name) {
  char buffer[4096];
  errno = 0;
  ssize_t result = getxattr(path.c_str(), name, buffer, sizeof buffer);
  return {result, result < 0 ? errno : 0};
}

Outcome set_named(const std::string& path, const char* name, std::span<const uint8_t> value) {
  errno = 0;
  int result = setxattr(path.c_str(), name, value.data(), value.size(), 0);
  return {result, result < 0 ? errno : 0};
}

std::vector<std::string> sorted_names(const std::string& path) {
  std::vector<std::string> names = listed_names(path);
  std::sort(names.begin(), names.end());
  return names;
}

constexpr char kAcl40[] = "system.nfs4_acl";
constexpr char kDacl[] = "system.nfs4_dacl";
constexpr char kSacl[] = "system.nfs4_sacl";

// Only the client mode is set; the other options keep their defaults, so new objects get their
// trivial ACL.
class Nfs4fsClient40Test : public Nfs4MountTest {
 protected:
  MountOptions mount_options() const override { return {.client = 40}; }
};

class Nfs4fsClient41Test : public Nfs4MountTest {
 protected:
  MountOptions mount_options() const override { return {.client = 41}; }
};

// The same trivial ACL as the numeric mode gives, with the special names.
std::vector<WireEntry> trivial_wire(uint32_t owner_mask, uint32_t group_mask, uint32_t everyone_mask) {
  // The group entry needs the 0x40 flag here as well, in addition to its special name.
  return {{0, 0, owner_mask, "OWNER@"}, {0, 0x40, group_mask, "GROUP@"}, {0, 0, everyone_mask, "EVERYONE@"}};
}

TEST_F(Nfs4fsClient40Test, ShowsOnlyTheClientAttributeWithATrivialAcl) {
  mount_->make_file("f", 0751);
  mount_->make_dir("d", 0755);
  const std::string f = mount_->path("f");
  EXPECT_EQ(mount_->stored_hex("f"), hex(wire_acl(std::nullopt, trivial_wire(0x1e01ff, 0x1200a9, 0x1200a8))));
  EXPECT_EQ(mount_->stored_hex("d"), hex(wire_acl(std::nullopt, trivial_wire(0x1e01ff, 0x1200a9, 0x1200a9))));
  EXPECT_EQ(get_named(f, kAcl40).result, static_cast<ssize_t>(mount_->stored_acl("f")->size()));
  EXPECT_EQ(sorted_names(f), std::vector<std::string>{kAcl40});
  for (const char* other : {kAcl, kDacl, kSacl}) {
    SCOPED_TRACE(other);
    // An attribute of another mode is not supported at all, hence EOPNOTSUPP. ENODATA is kept for
    // the mode's own attribute when it holds no value, as after the removal below.
    EXPECT_EQ(get_named(f, other).error, EOPNOTSUPP);
    EXPECT_EQ(set_named(f, other, kOwnerRead).error, EOPNOTSUPP);
  }
  ASSERT_EQ(removexattr(f.c_str(), kAcl40), 0);
  EXPECT_EQ(get_named(f, kAcl40).error, ENODATA);
}

// What a server takes is stored byte for byte; what it could not use is
// refused with EINVAL and leaves the stored value as it was.
TEST_F(Nfs4fsClient40Test, StoresWhatAServerTakesAndRefusesTheRest) {
  mount_->make_file("f");
  const std::string f = mount_->path("f");
  const std::string before = mount_->stored_hex("f");
  std::vector<uint8_t> count_too_high = wire_acl(std::nullopt, {{0, 0, 1, "OWNER@"}});
  // With no flag word in front, bytes 0 to 3 are the count. Byte 3 is its lowest, so this turns 1
  // into 2 while one entry follows.
  count_too_high[3] = 2;
  std::vector<uint8_t> bad_padding = wire_acl(std::nullopt, {{0, 0, 1, "OWNER@"}});
  // "OWNER@" has six bytes and two zeros of padding; this makes the second of them non-zero.
  bad_padding.back() = 1;
  std::vector<uint8_t> trailing = wire_acl(std::nullopt, {{0, 0, 1, "OWNER@"}});
  // Four zeros keep the length a multiple of four, so the refusal has to come from the bytes left
  // over after the last entry and not from the alignment.
  trailing.insert(trailing.end(), 4, 0);
  // Each value breaks one rule of the wire form. The numeric value fails because its first word,
  // 0, is read as a count of no entries, which leaves 24 bytes over. The id 4294967296 is one more
  // than the largest that 32 bits hold, which is accepted below.
  struct Case {
    const char* name;
    std::vector<uint8_t> value;
  } refused[] = {
      {"empty value", {}},
      {"count above the entries", count_too_high},
      {"padding not zero", bad_padding},
      {"trailing bytes", trailing},
      {"a numeric value", kOwnerRead},
      {"empty who", wire_acl(std::nullopt, {{0, 0, 1, ""}})},
      {"bare name", wire_acl(std::nullopt, {{0, 0, 1, "alice"}})},
      {"no domain", wire_acl(std::nullopt, {{0, 0, 1, "alice@"}})},
      {"no name", wire_acl(std::nullopt, {{0, 0, 1, "@example.org"}})},
      {"special name in lower case", wire_acl(std::nullopt, {{0, 0, 1, "owner@"}})},
      {"signed id", wire_acl(std::nullopt, {{0, 0, 1, "-1"}})},
      {"id beyond 32 bits", wire_acl(std::nullopt, {{0, 0, 1, "4294967296"}})},
      {"type above alarm", wire_acl(std::nullopt, {{4, 0, 1, "OWNER@"}})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_named(f, kAcl40, c.value).error, EINVAL);
    EXPECT_EQ(mount_->stored_hex("f"), before);
  }
  // The accepted side of the same limits: all four types from 0 to 3, a user and a group with a
  // domain, the largest 32-bit id, several special names, and a who of 1022 + 2 = 1024 bytes.
  const std::vector<uint8_t> taken = wire_acl(
      std::nullopt, {{1, 0, 0x2, "bob@other.example"}, {0, 0x40, 0x1, "staff@example.org"}, {0, 0, 0x1, "1000"},
                     {0, 0, 0x1, "4294967295"}, {2, 0x10, 0x1, "INTERACTIVE@"}, {3, 0x20, 0x1, "AUTHENTICATED@"},
                     {0, 0, 0x1, std::string(1022, 'x') + "@d"}, {0, 0, 0x1, "SERVICE@"}});
  ASSERT_EQ(set_named(f, kAcl40, taken).error, 0);
  EXPECT_EQ(mount_->stored_hex("f"), hex(taken));
  // An ACL without entries is still four bytes, a count of 0. That sets it apart from the
  // zero-length value refused above.
  EXPECT_EQ(set_named(f, kAcl40, wire_acl(std::nullopt, {})).error, 0) << "the empty ACL is a value";
}

TEST_F(Nfs4fsClient41Test, DaclAndSaclHoldTheirOwnEntries) {
  mount_->make_dir("d", 0750);
  const std::string d = mount_->path("d");
  EXPECT_EQ(mount_->stored_hex("d"), hex(wire_acl(0, trivial_wire(0x1e01ff, 0x1200a9, 0x120088))));
  // Nothing is stored for the sacl, yet the listing below names it and a read answers. The mount
  // supplies the empty one itself.
  EXPECT_EQ(mount_->stored_acl("d", testsupport::StoredAcl::Sacl), std::nullopt);
  EXPECT_EQ(sorted_names(d), (std::vector<std::string>{kDacl, kSacl}));
  for (const char* other : {kAcl, kAcl40}) EXPECT_EQ(get_named(d, other).error, EOPNOTSUPP) << other;

  // A server always has a SACL: empty until one is set.
  char buffer[64];
  // Eight bytes are the flag word and the count, both zero here.
  ASSERT_EQ(getxattr(d.c_str(), kSacl, buffer, sizeof buffer), 8);
  EXPECT_EQ(hex(std::span(reinterpret_cast<const uint8_t*>(buffer), 8)), "00000000 00000000");

  // The two attributes split the entry types between them: allow and deny (0 and 1) belong in the
  // dacl, audit and alarm (2 and 3) in the sacl. The next lines check that an entry in the wrong
  // one is refused.
  const std::vector<uint8_t> dacl = wire_acl(0x3, {{1, 0x3, 0x2, "bob@other.example"}, {0, 0, 0x1, "OWNER@"}});
  const std::vector<uint8_t> sacl = wire_acl(0x4, {{2, 0x10, 0x1, "EVERYONE@"}, {3, 0x20, 0x2, "1000"}});
  EXPECT_EQ(set_named(d, kDacl, wire_acl(0, {{2, 0, 1, "OWNER@"}})).error, EINVAL) << "audit in the dacl";
  EXPECT_EQ(set_named(d, kSacl, wire_acl(0, {{0, 0, 1, "OWNER@"}})).error, EINVAL) << "allow in the sacl";
  // Without the flag word the count 1 is taken for the flags and the type 0 for the count, so the
  // rest of the entry is left over.
  EXPECT_EQ(set_named(d, kDacl, wire_acl(std::nullopt, {{0, 0, 1, "OWNER@"}})).error, EINVAL) << "no flag word";
  EXPECT_EQ(set_named(d, kSacl, {}).error, EINVAL);
  ASSERT_EQ(set_named(d, kDacl, dacl).error, 0);
  ASSERT_EQ(set_named(d, kSacl, sacl).error, 0);
  EXPECT_EQ(mount_->stored_hex("d"), hex(dacl));
  EXPECT_EQ(mount_->stored_hex("d", testsupport::StoredAcl::Sacl), hex(sacl));
  // Once a sacl is stored, its own length comes back instead of the 8 bytes of the empty one.
  EXPECT_EQ(get_named(d, kSacl).result, static_cast<ssize_t>(sacl.size()));

  // Removing the sacl leaves the empty one a server shows; a file made
  // behind the mount's back has neither.
  ASSERT_EQ(removexattr(d.c_str(), kSacl), 0);
  EXPECT_EQ(get_named(d, kSacl).result, 8);
  EXPECT_EQ(sorted_names(d), (std::vector<std::string>{kDacl, kSacl}));
  // Made in the backing directory, so the step that gives new objects their ACL does not see it.
  // If open fails, close gets -1 and the assertion fails too.
  ASSERT_EQ(close(open((mount_->backing_dir() + "/behind").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  EXPECT_EQ(get_named(mount_->path("behind"), kDacl).error, ENODATA);
  EXPECT_TRUE(sorted_names(mount_->path("behind")).empty());
}

// Injections and counters apply to every ACL attribute of the mode.
TEST_F(Nfs4fsClient41Test, InjectionsAndCountersCoverBothAttributes) {
  mount_->make_file("f");
  const std::string f = mount_->path("f");
  const std::vector<uint8_t> dacl = wire_acl(0, {{0, 0, 1, "OWNER@"}});
  mount_->inject("f", XattrOp::Read, EIO);
  // Adds to the injection set on the line before; the two commands do not replace each other, so
  // reads and writes both fail in the loop.
  mount_->inject("f", XattrOp::Write, ENOSPC);
  for (const char* name : {kDacl, kSacl}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(get_named(f, name).error, EIO);
    EXPECT_EQ(getxattr(f.c_str(), name, nullptr, 0) >= 0, true) << "the length query is not injected";
    // The comparison goes through std::string to compare the text and not the pointers. Each
    // attribute gets a value it would accept, since an allow entry in the sacl could give EINVAL
    // instead of the injected ENOSPC.
    EXPECT_EQ(set_named(f, name, name == std::string(kDacl) ? dacl : wire_acl(0, {})).error, ENOSPC);
  }
  mount_->clear_injections("f");
  mount_->reset_counters();
  EXPECT_EQ(get_named(f, kDacl).error, 0);
  EXPECT_EQ(get_named(f, kSacl).error, 0);
  EXPECT_EQ(set_named(f, kDacl, dacl).error, 0);
  std::map<std::string, uint64_t> counts = mount_->counters();
  // The counters do not tell the attributes apart: one read of each makes two.
  EXPECT_EQ(counts["getxattr"], 2u);
  EXPECT_EQ(counts["setxattr"], 1u);
}

class Nfs4fsPermissionTest : public Nfs4MountTest {};

// Runs a real program as uid 65534. The private directory must refuse the listing, and the public
// one must allow it, so the denial does not come from the mount being closed to other users.
TEST_F(Nfs4fsPermissionTest, OtherUsersGetModeBitChecks) {
  mount_->make_dir("private", 0700);
  mount_->make_file("private/f");
  mount_->make_dir("public", 0755);
  mount_->make_file("public/f");
  testsupport::RunOptions nobody;
  nobody.uid = 65534;
  testsupport::RunResult denied = testsupport::run_program({"/bin/ls", mount_->path("private")}, nobody);
  EXPECT_NE(denied.status, 0);
  EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
  testsupport::RunResult allowed = testsupport::run_program({"/bin/ls", mount_->path("public")}, nobody);
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, "f\n");
  // The file itself is not what refuses: the walk stops at the 0700 directory, so the error is
  // EACCES and not one of the attribute's own errors.
  EXPECT_EQ(errno_as_uid(65534, [&] { return getxattr(mount_->path("private/f").c_str(), kAcl, nullptr, 0) < 0 ? errno : 0; }),
            EACCES);
}

// Changes are made in turn on the backing side and through the mount, and read on the other side
// each time. That covers data, mode, size and new names.
TEST(Nfs4fsPassthroughTest, ChangesShowOnBothSidesAtOnce) {
  std::string why;
  std::unique_ptr<Nfs4Mount> mount = Nfs4Mount::start({}, &why);
  if (mount == nullptr) GTEST_SKIP() << why;
  mount->make_file("f", 0600, "hello");
  // The temporary stream is closed at the end of the statement, which writes its data out before
  // the file is read through the mount.
  std::ofstream(mount->backing_dir() + "/f", std::ios::app) << " world";
  std::ifstream through(mount->path("f"));
  std::stringstream contents;
  contents << through.rdbuf();
  EXPECT_EQ(contents.str(), "hello world") << "nothing may be cached";

  ASSERT_EQ(chmod(mount->path("f").c_str(), 0640), 0);
  ASSERT_EQ(truncate(mount->path("f").c_str(), 2), 0);
  struct stat backing {};
  ASSERT_EQ(stat((mount->backing_dir() + "/f").c_str(), &backing), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(backing.st_mode & 07777, 0640u);
  EXPECT_EQ(backing.st_size, 2);
  ASSERT_EQ(mkdir((mount->backing_dir() + "/late").c_str(), 0755), 0);
  struct stat late {};
  EXPECT_EQ(stat(mount->path("late").c_str(), &late), 0);
  EXPECT_EQ(mount->stop(), 0);
}

// Every object the kernel remembers is a node of the daemon; a tree larger
// than the daemon's descriptor limit must still work (the benchmark walks
// 100 000 objects). The daemon is started by hand with a limit of 64.
TEST(Nfs4fsScaleTest, TreeLargerThanTheDescriptorLimit) {
  // A writable array, since mkdtemp replaces the six X characters in place.
  char base_template[] = "/tmp/nfs4fs-scale-XXXXXX";
  ASSERT_NE(mkdtemp(base_template), nullptr);
  std::string base = base_template, backing = base + "/backing", mnt = base + "/mnt";
  ASSERT_EQ(mkdir(backing.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  pid_t daemon = fork();
  if (daemon == 0) {
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    // With -f the daemon stays in the foreground and keeps the pid from fork, so waitpid below can
    // collect its exit status.
    execl(testsupport::nfs4fs_binary().c_str(), "nfs4fs", backing.c_str(), mnt.c_str(), "-f", nullptr);
    _exit(127);
  }
  struct stat base_stat {}, mnt_stat {};
  ASSERT_EQ(stat(base.c_str(), &base_stat), 0);
  // A mount point takes on the device number of the mounted file system. As long as it equals that
  // of its parent directory, the mount is not up. The loop gives it 1000 waits of 10 ms, about ten
  // seconds.
  for (int i = 0; i < 1000 && (stat(mnt.c_str(), &mnt_stat) != 0 || mnt_stat.st_dev == base_stat.st_dev); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (mnt_stat.st_dev != base_stat.st_dev) {
    // The kernel keeps every node it has looked up while its name is cached.
    for (int i = 0; i < 300; ++i) {
      std::string file = mnt + "/f" + std::to_string(i);
      int fd = open(file.c_str(), O_CREAT | O_RDONLY, 0644);
      EXPECT_GE(fd, 0) << file << ": " << std::strerror(errno);
      close(fd);
    }
    for (int i = 0; i < 300; ++i) {
      std::string file = mnt + "/f" + std::to_string(i);
      // 68 bytes are the 8-byte header and three 20-byte entries of the default ACL. Coming back
      // to all 300 files after they were created checks that the early nodes can still be reached.
      EXPECT_EQ(getxattr(file.c_str(), kAcl, nullptr, 0), 68) << file << ": " << std::strerror(errno);
    }
  } else {
    ADD_FAILURE() << "the mount did not come up";
  }
  // The unmount ends the daemon's loop. It has to come before waitpid, which would otherwise wait
  // for a process that keeps serving.
  testsupport::run_program({"/usr/bin/fusermount3", "-u", mnt});
  int status = 0;
  waitpid(daemon, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  testsupport::run_program({"/bin/rm", "-rf", base});
}

// The mount goes away whatever ends a test: a fatal failure, a busy mount,
// or the death of the test process itself.
std::string g_failed_mount_dir;

// A function of its own returning void, because the fatal macros leave the function they stand in
// with a plain return. That return destroys the mount object, which is the clean-up under test.
void fail_with_a_mount() {
  std::string why;
  std::unique_ptr<Nfs4Mount> mount = Nfs4Mount::start({}, &why);
  ASSERT_NE(mount, nullptr) << why;
  // Handed out through a global, since the statement given to EXPECT_FATAL_FAILURE cannot use
  // local variables of the test. It has to be set before the failure below returns.
  g_failed_mount_dir = mount->mount_dir();
  FAIL() << "deliberate";
}

TEST(Nfs4fsCleanupTest, UnmountsWhenATestFails) {
  EXPECT_FATAL_FAILURE(fail_with_a_mount(), "deliberate");
  ASSERT_FALSE(g_failed_mount_dir.empty());
  EXPECT_FALSE(is_mounted(g_failed_mount_dir));
  EXPECT_NE(access(g_failed_mount_dir.c_str(), F_OK), 0) << "temporary directories removed";
}

TEST(Nfs4fsCleanupTest, UnmountsWhenBusy) {
  std::string why;
  std::unique_ptr<Nfs4Mount> mount = Nfs4Mount::start({}, &why);
  if (mount == nullptr) GTEST_SKIP() << why;
  mount->make_file("f");
  // Held open over the reset below, which is what makes the mount busy: a plain unmount is refused
  // while a file on it is in use.
  int fd = open(mount->path("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Copied now, because the mount object no longer exists when the path is checked.
  std::string dir = mount->mount_dir();
  auto began = std::chrono::steady_clock::now();
  mount.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
  EXPECT_FALSE(is_mounted(dir));
  close(fd);
}

// A child process starts the mount and ends without any clean-up; the parent then watches the
// mount disappear. The path comes through a pipe because the two processes share no memory.
TEST(Nfs4fsCleanupTest, DaemonGoesWithTheTestProcess) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string why;
    std::unique_ptr<Nfs4Mount> mount = Nfs4Mount::start({}, &why);
    // If the mount does not start, zero bytes are written. The parent then reads the end of the
    // pipe and skips the test.
    std::string dir = mount != nullptr ? mount->mount_dir() : "";
    ssize_t ignored = write(pipe_fds[1], dir.data(), dir.size());
    (void)ignored;
    _exit(0);  // no destructors: as if the test process crashed
  }
  // The parent has to close its own copy of the write end, or the read below would not see the end
  // of the pipe when the child sends nothing.
  close(pipe_fds[1]);
  char dir[4096];
  ssize_t n = read(pipe_fds[0], dir, sizeof dir);
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  if (n <= 0) GTEST_SKIP() << "no usable FUSE";
  std::string mount_dir(dir, static_cast<size_t>(n));
  // The daemon ends on its own after the child is gone, so the unmount may come a little later.
  // The loop checks every 10 ms and gives up after ten seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (is_mounted(mount_dir) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(is_mounted(mount_dir));
  // The child ran no destructors, so its temporary tree is still there. The parent of the mount
  // directory is that tree: "/a/b/mnt" gives "/a/b".
  std::string base = mount_dir.substr(0, mount_dir.rfind('/'));
  testsupport::run_program({"/bin/rm", "-rf", base});
}

}  // namespace
