/*
 * Checks the encoder and both decoders of the attribute against byte strings built by hand and
 * against random ACLs that are packed and unpacked again. The small builders at the top produce
 * big-endian words without the code under test, so a byte-order or field-order mistake there
 * cannot cancel itself out. The tables then pin the exact bytes, errno and standard error text of
 * each case. Tests set errno to 0 before a call whose errno they check, since a value left by an
 * earlier step could otherwise satisfy the check.
 */
#include "xattr/acl_nfs4_xattr_pack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The big-endian bytes of a sequence of 32-bit words.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  // Shifts of 24, 16, 8 and 0 emit the highest byte first: 0x3e8 becomes 00 00 03 e8.
  for (uint32_t v : values)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
  return bytes;
}

// An attribute of n owner@ allow-read entries whose count word says `count`.
std::vector<uint8_t> owner_entries(uint32_t n, uint32_t count) {
  // The number of entries and the count word are separate so that they can disagree:
  // owner_entries(2, 3) gives 48 bytes that claim three entries.
  std::vector<uint8_t> bytes = words({0, count});
  for (uint32_t k = 0; k < n; ++k) {
    std::vector<uint8_t> entry = words({0, 0, 1, 0x1, 1});
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// One-entry attribute with the given entry words.
std::vector<uint8_t> one_entry(uint32_t type, uint32_t flags, uint32_t special, uint32_t mask, uint32_t who,
                               uint32_t acl_flags = 0) {
  // Seven words make 28 bytes, the smallest size the editing decoder takes. The ACL's flag word
  // comes first in the bytes although it is the last parameter here.
  return words({acl_flags, 1, type, flags, special, mask, who});
}

// Once the insertion succeeds the ACL owns the entry. A failed ASSERT returns from this helper
// only, so the calling test records the failure but runs on.
void append(nfs4_acl* acl, uint32_t type, uint32_t flags, uint32_t mask, uint32_t whotype, int32_t who_id) {
  nfs4_ace* ace = nfs4_new_ace(acl->is_directory, type, flags, mask, whotype, who_id);
  ASSERT_NE(ace, nullptr);
  ASSERT_EQ(acl_nfs4_insert_ace(acl, ace, acl->naces), 0);
}

// Pins the layout word by word. For uid 1000 the words are acl_flags 0, count 1, type 0, flags 0,
// special 0, mask 1 and who 0x3e8. A special principal sets special to 1 and stores its whotype as
// who, which is why the 77 given with group@ does not appear in the bytes.
TEST(XattrPack, WorkedExampleEncodesToItsBytes) {
  struct Case {
    const char* name;
    uint32_t whotype;
    int32_t who_id;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"owner@", NFS4_WHO_OWNER, -1, words({0, 1, 0, 0, 1, 1, 1})},
      {"uid 1000", NFS4_WHO_NAMED, 1000, words({0, 1, 0, 0, 0, 1, 0x3e8})},
      {"group@ ignores who_id", NFS4_WHO_GROUP, 77, words({0, 1, 0, 0, 1, 1, 2})},
      {"everyone@", NFS4_WHO_EVERYONE, -1, words({0, 1, 0, 0, 1, 1, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AclPtr acl(nfs4_new_acl(0));
    append(acl.get(), ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, ACE4_READ_DATA, c.whotype, c.who_id);
    std::vector<uint8_t> out(100, 0xaa);  // a stale, longer buffer is replaced whole
    // 8 header bytes and 20 for the single entry.
    EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), &out), 28);
    EXPECT_EQ(out, c.expected);
  }
}

// The encoder has no lower limit: no entries still give the flag word and a zero count. Of the two
// decoders, only the listing one takes these 8 bytes back.
TEST(XattrPack, EmptyAclEncodesToEightBytes) {
  AclPtr acl(nfs4_new_acl(1));
  acl->acl_flags = ACL4_PROTECTED;
  std::vector<uint8_t> out;
  EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), &out), 8);
  EXPECT_EQ(out, words({ACL4_PROTECTED, 0}));
}

TEST(XattrPack, EncodeRefusals) {
  AclPtr acl(nfs4_new_acl(0));
  std::vector<uint8_t> out{1, 2, 3};

  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_pack(nullptr, &out), -1);
  EXPECT_EQ(errno, EINVAL);
  // The output is cleared before the ACL pointer is looked at, so even a call without an ACL
  // leaves no stale bytes behind.
  EXPECT_TRUE(out.empty());

  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), nullptr), -1);
  EXPECT_EQ(errno, EINVAL);

  // A principal kind the format has no code for must not be written as a
  // named id (it would come back as uid 0).
  append(acl.get(), ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, ACE4_READ_DATA, 4, 0);
  // Filled again because the first refusal emptied it; without this the emptiness check below
  // would prove nothing.
  out = {1, 2, 3};
  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), &out), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(out.empty());
}

// The attribute holds ids only: a principal kept by its name has none, and
// must not be written as the id -1 it carries.
TEST(XattrPack, RefusesAPrincipalKeptByName) {
  // The owner@ entry in front can be encoded, so the refusal comes at the second entry and shows
  // that no partly built value reaches the output.
  AclPtr acl(nfs4_new_acl(0));
  append(acl.get(), ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, ACE4_READ_DATA, NFS4_WHO_OWNER, -1);
  append(acl.get(), ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, ACE4_READ_DATA, NFS4_WHO_NAMED, -1);
  // Index 1 is the second entry, counting from 0: the named one. The name is set after the
  // insertion, on the entry the ACL holds.
  acl_nfs4_get_ace(acl.get(), 1)->who_name = "bob@other.example";
  std::vector<uint8_t> out{1, 2, 3};
  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), &out), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(out.empty());
}

// Entries of every type and principal kind, with masks inside the full set and
// inheritance flags only where the ACL is a directory's.
AclPtr random_acl(std::mt19937& rng, uint32_t n, int is_directory) {
  auto word = [&rng] { return static_cast<uint32_t>(rng()); };
  AclPtr acl(nfs4_new_acl(is_directory));
  acl->acl_flags = word();
  // The low four bits are left out for a file, because an inheritance flag there makes
  // nfs4_new_ace refuse the entry, as the file-inherit case of EntryFields shows.
  const uint32_t flag_bits = is_directory ? 0xffu : 0xf0u;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t whotype = word() % 4;
    // Special principals carry -1, the value the decoder gives them, since their who_id is not
    // stored. A named id may be any 32-bit pattern, negative values included.
    const int32_t who_id = whotype == NFS4_WHO_NAMED ? static_cast<int32_t>(word()) : -1;
    nfs4_ace* ace = nfs4_new_ace(is_directory, word() % 4, word() & flag_bits, word() & ACE4_FULL_SET, whotype, who_id);
    // Until the insertion returns 0 the entry still belongs to this function, so a failed
    // insertion must free it here. The same branch is reached with a null entry when its creation
    // failed.
    if (!ace || acl_nfs4_insert_ace(acl.get(), ace, acl->naces) != 0) {
      nfs4_free_ace(ace);
      return nullptr;
    }
  }
  return acl;
}

// Covers each length the editing decoder accepts, for files and for directories. The top one, 128
// entries, takes 8 + 20 * 128 = 2568 bytes, exactly ACL_XATTR_MAX_SIZE. The fixed seed keeps the
// generator's sequence the same from run to run.
TEST(XattrPack, RoundTripsEveryAcceptedLength) {
  std::mt19937 rng(4711);
  for (int is_directory : {0, 1}) {
    for (uint32_t n = 1; n <= 128; ++n) {
      SCOPED_TRACE("is_directory " + std::to_string(is_directory) + ", entries " + std::to_string(n));
      AclPtr acl = random_acl(rng, n, is_directory);
      ASSERT_NE(acl, nullptr);
      std::vector<uint8_t> bytes;
      ASSERT_EQ(acl_nfs4_xattr_pack(acl.get(), &bytes), 8 + 20 * static_cast<ssize_t>(n));
      ASSERT_EQ(bytes.size(), 8 + 20 * n);
      AclPtr back(acl_nfs4_xattr_unpack(bytes, is_directory));
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(acl_nfs4_acl_equal(acl.get(), back.get()));
      // Flags and kind are compared on their own, so the test does not rely on acl_nfs4_acl_equal
      // to cover them.
      EXPECT_EQ(back->acl_flags, acl->acl_flags);
      EXPECT_EQ(back->is_directory, is_directory);
    }
  }
}

// The editing decoder takes 1 to 128 entries and names a bad size; the
// reading decoder takes whatever the attribute can hold, 0 to 3276 entries,
// and says nothing. Both refuse a count that disagrees with the size.
TEST(XattrUnpack, SizeAndCountLimits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int edit_errno;  // 0: accepted
    const char* message;
    int listing_errno;
    bool by_count = false;  // the size alone passes; the stored count refuses it
  };
  // The sizes sit on both sides of each limit. 29 and 47 bytes leave remainders of 1 and 19 after
  // the header. 2569 bytes is E2BIG for editing, but for listing it is within the limit and fails
  // on its remainder of 1. 65536 bytes is still within the listing limit, yet 65528 % 20 is 8,
  // hence EINVAL; 3277 entries need 65548 bytes and exceed it.
  const Case cases[] = {
      {"7 bytes", std::vector<uint8_t>(7), EINVAL, "xattr size: 7 is invalid\n", EINVAL},
      {"8 bytes, no entries", owner_entries(0, 0), EINVAL, "xattr size: 8 is invalid\n", 0},
      {"27 bytes", std::vector<uint8_t>(27), EINVAL, "xattr size: 27 is invalid\n", EINVAL},
      {"28 bytes", owner_entries(1, 1), 0, "", 0},
      {"29 bytes", std::vector<uint8_t>(29), EINVAL, "xattr size: 29 is invalid\n", EINVAL},
      {"47 bytes", std::vector<uint8_t>(47), EINVAL, "xattr size: 47 is invalid\n", EINVAL},
      {"48 bytes", owner_entries(2, 2), 0, "", 0},
      {"2549 bytes", std::vector<uint8_t>(2549), EINVAL, "xattr size: 2549 is invalid\n", EINVAL},
      {"2568 bytes", owner_entries(128, 128), 0, "", 0},
      {"2569 bytes", std::vector<uint8_t>(2569), E2BIG, "", EINVAL},
      {"3000 bytes", std::vector<uint8_t>(3000), E2BIG, "", EINVAL},
      {"129 entries", owner_entries(129, 129), E2BIG, "", 0},
      {"3276 entries, 65528 bytes", owner_entries(3276, 3276), E2BIG, "", 0},
      {"65536 bytes", std::vector<uint8_t>(65536), E2BIG, "", EINVAL},
      {"3277 entries", owner_entries(3277, 3277), E2BIG, "", E2BIG},
      // The stored count must agree with the size.
      {"count 1 in 8 bytes", owner_entries(0, 1), EINVAL, "xattr size: 8 is invalid\n", EINVAL, true},
      {"count 0 in 28 bytes", owner_entries(1, 0), EINVAL, "", EINVAL, true},
      {"count 1 in 48 bytes", owner_entries(2, 1), EINVAL, "", EINVAL, true},
      {"count 3 in 48 bytes", owner_entries(2, 3), EINVAL, "", EINVAL, true},
      {"count 0xffffffff", owner_entries(2, 0xffffffff), EINVAL, "", EINVAL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected entry count comes from the size and not from the count word. Below 8 bytes the
    // unsigned subtraction would wrap, so those sizes give 0.
    const uint32_t naces = c.bytes.size() >= 8 ? static_cast<uint32_t>((c.bytes.size() - 8) / 20) : 0;
    CaptureStderr();
    errno = 0;
    AclPtr edited(acl_nfs4_xattr_unpack(c.bytes, 0));
    // errno is copied before the captured text is fetched, because the file work behind that call
    // may change it.
    const int edit_errno = errno;
    EXPECT_EQ(GetCapturedStderr(), c.message);
    errno = 0;
    CaptureStderr();
    AclPtr listed(acl_nfs4_xattr_unpack_listing(c.bytes, 0));
    const int listing_errno = errno;
    EXPECT_EQ(GetCapturedStderr(), "");

    // Each decoder's size rule is the one its callers may check beforehand.
    const bool size_refuses_edit = !(c.by_count && c.bytes.size() >= 28);
    EXPECT_EQ(acl_nfs4_xattr_size_error(c.bytes.size()), size_refuses_edit ? c.edit_errno : 0);
    EXPECT_EQ(acl_nfs4_xattr_listing_size_error(c.bytes.size()), c.by_count ? 0 : c.listing_errno);
    // Runs the same checks on both results. The tuples hold plain pointers; edited and listed keep
    // ownership. errno is compared only for a refusal, as its value after a success is not part of
    // the contract.
    for (const auto& [acl, expected, got] : {std::tuple{edited.get(), c.edit_errno, edit_errno},
                                             std::tuple{listed.get(), c.listing_errno, listing_errno}}) {
      if (expected == 0) {
        ASSERT_NE(acl, nullptr);
        EXPECT_EQ(acl->naces, naces);
      } else {
        EXPECT_EQ(acl, nullptr);
        EXPECT_EQ(got, expected);
      }
    }
  }
}

// The 128-entry limit belongs to the editing decoder and not to the encoder: 129 entries encode to
// 8 + 20 * 129 = 2588 bytes, which is above 2568. Code that must not store such a value has to
// check the limit itself.
TEST(XattrPack, OversizedAclEncodesButDoesNotDecode) {
  std::mt19937 rng(1);
  AclPtr acl = random_acl(rng, 129, 1);
  ASSERT_NE(acl, nullptr);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(acl_nfs4_xattr_pack(acl.get(), &bytes), 2588);
  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_unpack(bytes, 1), nullptr);
  EXPECT_EQ(errno, E2BIG);
}

TEST(XattrUnpack, EntryFields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int is_directory;
    int expected_errno;  // 0: accepted
    const char* message;
    // This order differs from that of one_entry, where flags and mask come before the principal:
    // the words 1, 0x40, 3, 0x2, 2 are expected as {1, NFS4_WHO_GROUP, -1, 0x40, 0x2}.
    nfs4_ace expected;  // type, whotype, who_id, flags, access_mask
  };
  // Only the lowest bit of special decides: 2 has it clear and means a named id, 3 has it set. The
  // id 0xffffffff becomes -1 in the signed who_id but stays a named principal. Special principals
  // outside 1 to 3 are refused with a message, whereas the file-inherit flag on a file is refused
  // by nfs4_new_ace without one.
  const Case cases[] = {
      {"special 0 is named", one_entry(0, 0, 0, 0x1, 1000), 0, 0, "", {0, NFS4_WHO_NAMED, 1000, 0, 0x1}},
      {"special 2 is named", one_entry(0, 0, 2, 0x1, 1000), 0, 0, "", {0, NFS4_WHO_NAMED, 1000, 0, 0x1}},
      {"special 3 is special", one_entry(1, 0x40, 3, 0x2, 2), 0, 0, "", {1, NFS4_WHO_GROUP, -1, 0x40, 0x2}},
      {"owner@", one_entry(0, 0, 1, 0x20, 1), 0, 0, "", {0, NFS4_WHO_OWNER, -1, 0, 0x20}},
      {"everyone@", one_entry(0, 0, 1, 0x1, 3), 0, 0, "", {0, NFS4_WHO_EVERYONE, -1, 0, 0x1}},
      {"named id 0xffffffff", one_entry(0, 0, 0, 0x1, 0xffffffff), 0, 0, "", {0, NFS4_WHO_NAMED, -1, 0, 0x1}},
      {"special who 0", one_entry(0, 0, 1, 0x1, 0), 0, EINVAL, "Unknown id: 0x00000000\n", {}},
      {"special who 4", one_entry(0, 0, 1, 0x1, 4), 0, EINVAL, "Unknown id: 0x00000004\n", {}},
      {"file-inherit on a directory", one_entry(0, 0x1, 1, 0x1, 1), 1, 0, "", {0, NFS4_WHO_OWNER, -1, 0x1, 0x1}},
      {"file-inherit on a file", one_entry(0, 0x1, 1, 0x1, 1), 0, EINVAL, "", {}},
      {"inherited on a file", one_entry(0, 0x80, 1, 0x1, 1), 0, 0, "", {0, NFS4_WHO_OWNER, -1, 0x80, 0x1}},
      {"mask bits outside the full set kept", one_entry(0, 0, 1, 0xffffffff, 1), 0, 0, "",
       {0, NFS4_WHO_OWNER, -1, 0, 0xffffffff}},
      {"type not checked", one_entry(9, 0, 1, 0x1, 1), 0, 0, "", {9, NFS4_WHO_OWNER, -1, 0, 0x1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    errno = 0;
    AclPtr acl(acl_nfs4_xattr_unpack(c.bytes, c.is_directory));
    const int saved_errno = errno;
    EXPECT_EQ(GetCapturedStderr(), c.message);
    if (c.expected_errno != 0) {
      EXPECT_EQ(acl, nullptr);
      EXPECT_EQ(saved_errno, c.expected_errno);
      // A refused value yields no ACL, so there is no entry to compare.
      continue;
    }
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl->naces, 1u);
    EXPECT_TRUE(acl_nfs4_ace_equal(acl_nfs4_first_ace(acl.get()), &c.expected))
        << "type " << acl->first->type << " whotype " << acl->first->whotype << " who_id " << acl->first->who_id
        << " flags " << acl->first->flags << " mask " << acl->first->access_mask;
  }
}

// The 17 words are 68 bytes, which agrees with the count of 3, so decoding gets as far as the
// entries. Two of them are inserted before the principal 7 is refused, and the caller must get
// NULL and not an ACL of two entries.
TEST(XattrUnpack, BadEntryAfterGoodOnesFailsWhole) {
  std::vector<uint8_t> bytes = words({0, 3, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1000, 0, 0, 1, 1, 7});
  CaptureStderr();
  errno = 0;
  EXPECT_EQ(acl_nfs4_xattr_unpack(bytes, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(GetCapturedStderr(), "Unknown id: 0x00000007\n");
}

// The ACL's flag word is copied in both directions without a mask, so bits that have no name here
// must not be lost when an ACL is edited.
TEST(XattrUnpack, UnknownAclFlagBitsSurviveARoundTrip) {
  const std::vector<uint8_t> bytes = one_entry(0, 0, 1, 0x1, 1, 0xdeadbeef);
  AclPtr acl(acl_nfs4_xattr_unpack(bytes, 0));
  ASSERT_NE(acl, nullptr);
  EXPECT_EQ(acl->acl_flags, 0xdeadbeefu);
  std::vector<uint8_t> again;
  ASSERT_EQ(acl_nfs4_xattr_pack(acl.get(), &again), 28);
  EXPECT_EQ(again, bytes);
}

// Decoding and encoding again gives the stored bytes back: mask bits beyond
// the named ones, and the group flag set or clear on every special principal.
TEST(XattrRoundTrip, StoredValuesComeBackByteForByte) {
  for (const uint32_t who : {1u, 2u, 3u}) {
    for (const uint32_t flags : {0x0u, 0x40u, 0x4bu, 0x0bu}) {
      for (const uint32_t mask : {0x1u, 0x201u, 0x80000000u, 0xffffffffu}) {
        SCOPED_TRACE(testing::Message() << "who " << who << " flags " << flags << " mask " << mask);
        // special has to be exactly 1 for the bytes to match: the encoder writes 1 for a special
        // principal, so a stored 3 would decode alike but come back as 1.
        const std::vector<uint8_t> bytes = one_entry(0, flags, 1, mask, who);
        // Decoded as a directory's ACL, because 0x4b and 0x0b contain inheritance bits that would
        // be refused for a file.
        AclPtr acl(acl_nfs4_xattr_unpack(bytes, 1));
        ASSERT_NE(acl, nullptr);
        std::vector<uint8_t> packed;
        ASSERT_EQ(acl_nfs4_xattr_pack(acl.get(), &packed), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(packed, bytes);
      }
    }
  }
}

}  // namespace
