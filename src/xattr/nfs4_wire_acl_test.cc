/*
 * Pins the byte layout, limits and refusals of the ACL codec against values spelled out word by
 * word. A small builder assembles expected and damaged values without using the encoder, so
 * matching mistakes in encoder and decoder cannot hide each other. Valid lists are encoded,
 * decoded and encoded again, while the malformed values in the table go through both the editing
 * and the listing decoder. Several tests hand in outputs that already hold something, which shows
 * that they are replaced or emptied.
 */
#include "xattr/nfs4_wire_acl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class Bytes {
 public:
  Bytes& word(uint32_t v) {
    // Highest byte first whatever the host's order: 0x1e0198 becomes 00 1e 01 98.
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  Bytes& raw(std::initializer_list<uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
  }
  // Adds neither length nor padding, so a test can leave either out or get it wrong.
  Bytes& text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // One entry with its who written as XDR wants it: length, bytes, zeros.
  Bytes& ace(uint32_t type, uint32_t flag, uint32_t mask, const std::string& who) {
    // The length word is the who's true size even when the who itself is not allowed, so such a
    // case is refused for its who and not for its framing.
    word(type).word(flag).word(mask).word(static_cast<uint32_t>(who.size())).text(who);
    for (size_t k = who.size(); k % 4 != 0; ++k) bytes_.push_back(0);
    return *this;
  }
  // A copy, which outlives the temporary builder at the end of a chain.
  std::vector<uint8_t> get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> encode(const WireAcl& acl) {
  std::vector<uint8_t> out;
  const ssize_t length = nfs4_wire_acl_encode(acl, &out);
  // A failed encode returns -1, which equals no size, so the calling test is marked as failed here
  // although it runs on.
  EXPECT_EQ(length, static_cast<ssize_t>(out.size()));
  return out;
}

// Presence decides, not the value: flags of 0 still mean the NFSv4.1 form.
WireForm form_of(const WireAcl& acl) { return acl.acl_flags ? WireForm::kAcl41 : WireForm::kAcl40; }

TEST(WireAcl, EncodesToTheXdrLayout) {
  // "OWNER@" is six bytes and takes two of padding; "EVERYONE@" nine and three.
  const WireAcl acl{std::nullopt,
                    {{0, 0, 0x1e0198, "OWNER@"}, {1, 0x40, 0x6, "staff@example.org"}, {0, 0, 0x120088, "EVERYONE@"}}};
  // Padding is written out here instead of coming from ace(), so the zeros are checked too. The
  // entries take 24, 36 and 28 bytes, 92 with the count.
  const auto expected = Bytes()
                            .word(3)
                            .word(0).word(0).word(0x1e0198).word(6).text("OWNER@").raw({0, 0})
                            .word(1).word(0x40).word(0x6).word(17).text("staff@example.org").raw({0, 0, 0})
                            .word(0).word(0).word(0x120088).word(9).text("EVERYONE@").raw({0, 0, 0})
                            .get();
  EXPECT_EQ(encode(acl), expected);

  WireAcl with_flags = acl;
  with_flags.acl_flags = 0x3;
  std::vector<uint8_t> expected41 = Bytes().word(0x3).get();
  expected41.insert(expected41.end(), expected.begin(), expected.end());
  EXPECT_EQ(encode(with_flags), expected41);
}

TEST(WireAcl, RoundTripsEveryFieldAndWho) {
  const char* const special[] = {"OWNER@",   "GROUP@",     "EVERYONE@",     "INTERACTIVE@", "NETWORK@",
                                 "DIALUP@",  "BATCH@",     "ANONYMOUS@",    "AUTHENTICATED@", "SERVICE@"};
  std::vector<std::string> whos(std::begin(special), std::end(special));
  // Every length modulo four, the limit itself, and bytes no name would use.
  for (const char* who : {"a", "ab", "abc", "abcd", "abcde", "1000", "4294967295", "alice@example.org"})
    whos.emplace_back(who);
  // A multiple of four, so the longest who is also one without padding.
  whos.emplace_back(WIRE_WHO_MAX, 'x');
  whos.emplace_back("n\x01l@\xff\n \t");
  // The literal is split because a hex escape runs on through every hex digit, and the c that
  // follows is one.
  whos.emplace_back("\xc3\xa9l\xc3\xa8ve@\xc3\xa9" "cole.example");

  for (const std::optional<uint32_t> flags : {std::optional<uint32_t>(), std::optional<uint32_t>(0),
                                              std::optional<uint32_t>(0x7), std::optional<uint32_t>(0xffffffff)}) {
    WireAcl acl{flags, {}};
    uint32_t k = 0;
    for (const std::string& who : whos) {
      // Different words in each entry expose swapped or shifted fields: k = 5 gives type 1, flag
      // 0x07ffffff and mask 0x85050505. The % 32 keeps the shift below the width of the word,
      // beyond which it is undefined.
      acl.aces.push_back({k % 4, 0xffffffffu >> (k % 32), 0x80000000u | k * 0x01010101u, who});
      ++k;
    }
    const std::vector<uint8_t> bytes = encode(acl);
    WireAcl back;
    ASSERT_EQ(nfs4_wire_acl_decode(bytes, form_of(acl), &back), 0);
    EXPECT_EQ(back, acl);
    EXPECT_EQ(encode(back), bytes);
  }
}

TEST(WireAcl, EmptyAclsAreValues) {
  // A sacl without audit entries is the common case; a count of 0 decodes.
  WireAcl back{0, {{0, 0, 0, "stale"}}};
  ASSERT_EQ(nfs4_wire_acl_decode(Bytes().word(0x2).word(0).get(), WireForm::kAcl41, &back), 0);
  EXPECT_EQ(back, (WireAcl{0x2, {}}));
  // back still holds the flags 0x2 from the decode above; the NFSv4.0 form has to remove them, not
  // just set them to 0.
  ASSERT_EQ(nfs4_wire_acl_decode(Bytes().word(0).get(), WireForm::kAcl40, &back), 0);
  EXPECT_EQ(back, WireAcl{});
  EXPECT_EQ(encode(WireAcl{}), Bytes().word(0).get());
}

TEST(WireAcl, EncodeRefusesWhosThatCannotBeSent) {
  // The explicit length 5 keeps the bytes behind the NUL; from the literal alone the string would
  // end after "a".
  for (const std::string& who : {std::string(), std::string(WIRE_WHO_MAX + 1, 'x'), std::string("a\0b@x", 5)}) {
    SCOPED_TRACE(who.size());
    std::vector<uint8_t> out{1, 2, 3};
    errno = 0;
    // The bad who stands behind a valid entry, so an encoder that has already written something
    // must still leave nothing in out.
    EXPECT_EQ(nfs4_wire_acl_encode(WireAcl{std::nullopt, {{0, 0, 1, "OWNER@"}, {0, 0, 1, who}}}, &out), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(out.empty());
  }
  errno = 0;
  EXPECT_EQ(nfs4_wire_acl_encode(WireAcl{}, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Writes n sound entries behind a count word that may disagree with them. An entry takes 24 bytes,
// so 129 make a value of 3100 bytes, far below the size limit: only the count can be the reason to
// refuse it.
std::vector<uint8_t> n_owner_entries(uint32_t n, uint32_t count) {
  Bytes b;
  b.word(count);
  for (uint32_t k = 0; k < n; ++k) b.ace(0, 0, 1, "OWNER@");
  return b.get();
}

// Each value is refused by both decoders with the same errno; the editing
// decoder names the size of what it could not decode.
TEST(WireAcl, MalformedValues) {
  // The defaults describe the usual row, an NFSv4.0 value that both decoders refuse with EINVAL; a
  // row spells out only what differs.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    WireForm form = WireForm::kAcl40;
    int edit_errno = EINVAL;
    int listing_errno = EINVAL;  // 0: the reading decoder takes it
  };
  const std::string at_limit(WIRE_WHO_MAX, 'x');
  // Reading a value in the wrong form fails through leftover bytes: as 4.0, the flag word 0 is a
  // count of 0 with everything else trailing; as 4.1, the count 1 becomes the flags and the
  // entry's type 0 the count. For the count 2^32-1 the editing decoder must test its bound before
  // the bytes, while the listing decoder has no such bound and runs out of bytes after one entry.
  const Case cases[] = {
      {"empty value", {}},
      {"empty value, 4.1", {}, WireForm::kAcl41},
      {"flag word only, 4.1", Bytes().word(0).get(), WireForm::kAcl41},
      {"count cut short", Bytes().raw({0, 0, 1}).get()},
      {"entry cut in its words", Bytes().word(1).word(0).word(0).get()},
      {"who cut short", Bytes().word(1).word(0).word(0).word(1).word(6).text("OWNE").get()},
      {"padding missing", Bytes().word(1).word(0).word(0).word(1).word(6).text("OWNER@").get()},
      {"padding not zero", Bytes().word(1).word(0).word(0).word(1).word(6).text("OWNER@").raw({0, 1}).get()},
      {"empty who", Bytes().word(1).word(0).word(0).word(1).word(0).get()},
      {"who above the limit", Bytes().word(1).ace(0, 0, 1, at_limit + "x").get()},
      // No text or JSON names such a who again: "\000" reads back cut short.
      {"NUL inside the who", Bytes().word(1).ace(0, 0, 1, std::string("bob\0@dom.test", 13)).get()},
      {"NUL ending the who", Bytes().word(1).ace(0, 0, 1, std::string("OWNER@\0", 7)).get()},
      {"who length word huge", Bytes().word(1).word(0).word(0).word(1).word(0xffffffff).get()},
      {"count one too high", n_owner_entries(2, 3)},
      {"count far too high for the bytes", n_owner_entries(1, 100)},
      {"trailing entry beyond the count", n_owner_entries(2, 1)},
      {"trailing zero word", Bytes().word(1).ace(0, 0, 1, "OWNER@").word(0).get()},
      {"a 4.1 value read as 4.0", Bytes().word(0).word(1).ace(0, 0, 1, "OWNER@").get()},
      {"a 4.0 value read as 4.1", Bytes().word(1).ace(0, 0, 1, "OWNER@").get(), WireForm::kAcl41},
      {"129 entries", n_owner_entries(129, 129), WireForm::kAcl40, E2BIG, 0},
      {"count word 2^32-1", n_owner_entries(1, 0xffffffff), WireForm::kAcl40, E2BIG, EINVAL},
      {"above the attribute's largest value", Bytes().word(1).ace(0, 0, 1, "OWNER@").text(std::string(65536, 'x')).get(),
       WireForm::kAcl40, E2BIG, E2BIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireAcl out{7, {{0, 0, 0, "stale"}}};
    CaptureStderr();
    errno = 0;
    EXPECT_EQ(nfs4_wire_acl_decode(c.bytes, c.form, &out), -1);
    EXPECT_EQ(errno, c.edit_errno);
    // The text is due only with EINVAL; a value refused with E2BIG must leave stderr empty.
    EXPECT_EQ(GetCapturedStderr(), c.edit_errno == EINVAL
                                       ? "xattr size: " + std::to_string(c.bytes.size()) + " is invalid\n"
                                       : std::string());
    EXPECT_EQ(out, WireAcl{});

    CaptureStderr();
    errno = 0;
    EXPECT_EQ(nfs4_wire_acl_decode_listing(c.bytes, c.form, &out), c.listing_errno ? -1 : 0);
    // After a success errno says nothing, so the row with 129 entries skips this check.
    if (c.listing_errno) {
      EXPECT_EQ(errno, c.listing_errno);
    }
    EXPECT_EQ(GetCapturedStderr(), "");
  }
}

// The other side of the table's bounds: 128 entries and a who of 1024 bytes pass where 129 and
// 1025 are refused.
TEST(WireAcl, AcceptsTheLimits) {
  WireAcl back;
  ASSERT_EQ(nfs4_wire_acl_decode(n_owner_entries(128, 128), WireForm::kAcl40, &back), 0);
  EXPECT_EQ(back.aces.size(), 128u);
  const std::string at_limit(WIRE_WHO_MAX, 'x');
  ASSERT_EQ(nfs4_wire_acl_decode(Bytes().word(1).ace(0, 0, 1, at_limit).get(), WireForm::kAcl40, &back), 0);
  EXPECT_EQ(back.aces.at(0).who, at_limit);
}

TEST(WireAcl, FormOfAttributeName) {
  EXPECT_EQ(wire_form_of_xattr("system.nfs4_acl"), WireForm::kAcl40);
  EXPECT_EQ(wire_form_of_xattr("system.nfs4_dacl"), WireForm::kAcl41);
  EXPECT_EQ(wire_form_of_xattr("system.nfs4_sacl"), WireForm::kAcl41);
  // Names must match whole: this one starts with the NFSv4.0 name and still has neither form.
  EXPECT_EQ(wire_form_of_xattr("system.nfs4_acl_xdr"), std::nullopt);
  EXPECT_EQ(wire_form_of_xattr(nullptr), std::nullopt);
}

}  // namespace
