/*
 * Converts between WireAcl records and the XDR bytes of the NFSv4 ACL attributes whose principals
 * are strings. The two forms differ only at the front: kAcl41 has a flag word before the entry
 * count, kAcl40 starts with the count. The encoder computes the exact length first and then fills
 * a buffer of that size. Both public decoders share one routine and differ in the entry limit and
 * in whether a malformed value is reported. Results are built in locals and moved out at the end,
 * so a failed call leaves the output empty.
 */
#include "xattr/nfs4_wire_acl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/xdr_words.h"

namespace {

constexpr size_t kAceFixedSize = 16;  // type, flag, access_mask, who's length

// Rounds up to a multiple of four, as XDR requires for strings: 6 becomes 8, and 8 stays 8.
size_t padded(size_t length) { return (length + 3) & ~size_t{3}; }

bool who_fits(const std::string& who) {
  return !who.empty() && who.size() <= WIRE_WHO_MAX && who.find('\0') == std::string::npos;
}

// Must agree byte for byte with what the encoder writes. With a flag word and the single principal
// "OWNER@" this gives 8 + 16 + 8 = 32.
size_t encoded_length(const WireAcl& acl) {
  size_t length = (acl.acl_flags ? 8 : 4);
  for (const WireAce& ace : acl.aces) length += kAceFixedSize + padded(ace.who.size());
  return length;
}

bool put_ace(ByteWriter& out, const WireAce& ace) {
  // Three zeros are enough, since rounding up to four adds 0 to 3 bytes.
  static constexpr uint8_t kZeros[3] = {0, 0, 0};
  const auto who = std::span(reinterpret_cast<const uint8_t*>(ace.who.data()), ace.who.size());
  return out.put_u32(ace.type) && out.put_u32(ace.flag) && out.put_u32(ace.access_mask) &&
         out.put_u32(static_cast<uint32_t>(who.size())) && out.put_bytes(who) &&
         out.put_bytes(std::span(kZeros, padded(who.size()) - who.size()));
}

bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// One entry; false for bytes that end too soon, a who that is empty, too
// long or holds a NUL byte (no text or JSON could name it again), or
// padding that is not zero.
bool get_ace(ByteReader& in, WireAce* ace) {
  uint32_t length = 0;
  std::span<const uint8_t> who;
  std::span<const uint8_t> padding;
  if (!in.get_u32(&ace->type) || !in.get_u32(&ace->flag) || !in.get_u32(&ace->access_mask) ||
      !in.get_u32(&length))
    return false;
  if (length == 0 || length > WIRE_WHO_MAX) return false;
  if (!in.get_bytes(length, &who) || !in.get_bytes(padded(length) - length, &padding)) return false;
  if (!all_zero(padding) || std::find(who.begin(), who.end(), uint8_t{0}) != who.end()) return false;
  // Copies the text, so the entry does not depend on the input bytes afterwards.
  ace->who.assign(reinterpret_cast<const char*>(who.data()), who.size());
  return true;
}

enum class Outcome { kDecoded, kMalformed, kTooMany };

// The value's words in order, exactly the count's entries and nothing after.
// The reservation is bounded by the bytes at hand (an entry takes at least
// 20), so a hostile count cannot make it allocate more than the input holds.
Outcome decode_words(std::span<const uint8_t> bytes, WireForm form, uint32_t max_aces, WireAcl* acl) {
  ByteReader in(bytes);
  if (form == WireForm::kAcl41) {
    uint32_t flags = 0;
    if (!in.get_u32(&flags)) return Outcome::kMalformed;
    // Set even when the word is 0: the encoder goes by presence and not by value, so a zero flag
    // word is written again.
    acl->acl_flags = flags;
  }
  uint32_t count = 0;
  if (!in.get_u32(&count)) return Outcome::kMalformed;
  // Tested before any entry is read, so a count above the limit is E2BIG even when the bytes would
  // also end too soon.
  if (count > max_aces) return Outcome::kTooMany;
  acl->aces.reserve(std::min<size_t>(count, in.remaining() / (kAceFixedSize + 4)));
  for (uint32_t k = 0; k < count; ++k) {
    WireAce ace;
    if (!get_ace(in, &ace)) return Outcome::kMalformed;
    acl->aces.push_back(std::move(ace));
  }
  // Bytes left over after the last entry make the value malformed.
  return in.remaining() == 0 ? Outcome::kDecoded : Outcome::kMalformed;
}

int decode(std::span<const uint8_t> bytes, WireForm form, uint32_t max_aces, bool report, WireAcl* out) {
  if (!out) {
    errno = EINVAL;
    return -1;
  }
  *out = WireAcl{};
  if (bytes.size() > WIRE_ACL_VALUE_MAX) {
    errno = E2BIG;
    return -1;
  }
  WireAcl acl;
  const std::optional<Outcome> outcome =
      or_enomem(std::optional<Outcome>(), [&] { return std::optional(decode_words(bytes, form, max_aces, &acl)); });
  // An empty optional means that memory ran out, which is kept apart from malformed input and
  // prints no message.
  if (!outcome) return -1;
  switch (*outcome) {
    case Outcome::kDecoded:
      *out = std::move(acl);
      return 0;
    case Outcome::kTooMany:
      errno = E2BIG;
      return -1;
    case Outcome::kMalformed:
      break;
  }
  if (report) print_error("xattr size: %d is invalid\n", static_cast<int>(bytes.size()));
  errno = EINVAL;
  return -1;
}

}  // namespace

std::optional<WireForm> wire_form_of_xattr(const char* name) {
  if (!name) return std::nullopt;
  if (std::strcmp(name, NFS4_ACL_XATTR_40) == 0) return WireForm::kAcl40;
  if (std::strcmp(name, NFS4_DACL_XATTR) == 0 || std::strcmp(name, NFS4_SACL_XATTR) == 0) return WireForm::kAcl41;
  return std::nullopt;
}

ssize_t nfs4_wire_acl_encode(const WireAcl& acl, std::vector<uint8_t>* out) {
  if (!out) {
    errno = EINVAL;
    return -1;
  }
  out->clear();
  // Applies the same conditions to a principal as get_ace, so the encoder does not produce an
  // entry the decoder would refuse for its who.
  if (!std::all_of(acl.aces.begin(), acl.aces.end(), [](const WireAce& ace) { return who_fits(ace.who); })) {
    errno = EINVAL;
    return -1;
  }
  const size_t length = encoded_length(acl);
  const bool encoded = or_enomem(false, [&] {
    std::vector<uint8_t> buffer(length, 0);
    ByteWriter writer(buffer);
    bool written = !acl.acl_flags || writer.put_u32(*acl.acl_flags);
    written = written && writer.put_u32(static_cast<uint32_t>(acl.aces.size()));
    for (const WireAce& ace : acl.aces) written = written && put_ace(writer, ace);
    // The buffer has exactly the computed length, so a failed put means that encoded_length and
    // the writing code disagree.
    internal_check(written);
    *out = std::move(buffer);
    return true;
  });
  return encoded ? static_cast<ssize_t>(length) : -1;
}

int nfs4_wire_acl_decode(std::span<const uint8_t> bytes, WireForm form, WireAcl* out) {
  return decode(bytes, form, WIRE_ACL_MAX_ACES, true, out);
}

int nfs4_wire_acl_decode_listing(std::span<const uint8_t> bytes, WireForm form, WireAcl* out) {
  // No 32-bit count exceeds this limit, so here E2BIG can come only from the size of the value.
  return decode(bytes, form, UINT32_MAX, false, out);
}
