/*
 * Checks the bytes of an ACL attribute and builds the ACL that a new object gets from its mode.
 * The numeric form is read and written word by word here, while the string-who forms go through
 * nfs4_wire_acl_encode and nfs4_wire_acl_decode_listing. Both forms of the trivial ACL start from
 * trivial_entries, so their masks agree. No state is kept between calls.
 */
#include "acl_bytes.h"

#include <algorithm>
#include <string>

#include "xattr/nfs4_wire_acl.h"

namespace nfs4fs {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kEntrySize = 20;

constexpr uint32_t kAllowType = 0;
constexpr uint32_t kDenyType = 1;
constexpr uint32_t kAlarmType = 3;
constexpr uint32_t kIdentifierGroup = 0x40;
constexpr uint32_t kWhoOwner = 1;
constexpr uint32_t kWhoGroup = 2;
constexpr uint32_t kWhoEveryone = 3;

// What the owner may always do (named attributes, attributes, ACL, owner,
// synchronize) and what everybody else may always do (read those).
constexpr uint32_t kOwnerBase = 0x1e0198;
constexpr uint32_t kOtherBase = 0x120088;
constexpr uint32_t kReadBits = 0x1;      // read data
constexpr uint32_t kWriteBits = 0x46;    // write data, append data, delete child
constexpr uint32_t kExecuteBits = 0x20;  // execute

// Reads a big-endian word; `index` counts words, not bytes, so index 1 is bytes 4 to 7. There is
// no bounds check: the caller must have checked the size first.
uint32_t word_at(std::span<const uint8_t> bytes, size_t index) {
  size_t at = index * 4;
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
}

void append_word(std::vector<uint8_t>* out, uint32_t word) {
  out->push_back(static_cast<uint8_t>(word >> 24));
  out->push_back(static_cast<uint8_t>(word >> 16));
  out->push_back(static_cast<uint8_t>(word >> 8));
  out->push_back(static_cast<uint8_t>(word));
}

// The mask for one class of the mode, whose read, write and execute bits
// are the lowest three of `bits`.
uint32_t class_mask(uint32_t base, mode_t bits) {
  // For mode 0640 the owner's bits are 6, giving 0x1e0198 | 0x1 | 0x46 = 0x1e01df; the group's 4
  // gives 0x120089, and everyone's 0 leaves 0x120088.
  uint32_t mask = base;
  if (bits & 4) mask |= kReadBits;
  if (bits & 2) mask |= kWriteBits;
  if (bits & 1) mask |= kExecuteBits;
  return mask;
}

}  // namespace

bool is_well_formed_acl(std::span<const uint8_t> bytes) {
  // The size test comes first so that the subtraction cannot wrap and word_at stays within the
  // bytes. 68 bytes hold (68 - 8) / 20 = 3 entries; 70 leave a remainder and are refused.
  if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) return false;
  size_t count = (bytes.size() - kHeaderSize) / kEntrySize;
  if (word_at(bytes, 1) != count) return false;
  for (size_t k = 0; k < count; ++k) {
    // Two header words come first, then five words an entry: type, flags, special, mask, who.
    // Entry 1 thus starts at word 7. Flags and mask may hold any value.
    size_t first = 2 + 5 * k;
    uint32_t type = word_at(bytes, first);
    uint32_t special = word_at(bytes, first + 2);
    uint32_t who = word_at(bytes, first + 4);
    if (type > 3 || special > 1) return false;
    if (special == 1 && (who < kWhoOwner || who > kWhoEveryone)) return false;
  }
  return true;
}

namespace {

// The trivial ACL's entries, principals by their numeric code.
struct TrivialEntry {
  uint32_t flags;
  uint32_t mask;
  uint32_t who;
};

// Mode bits above the nine permission bits, such as set-user-ID, are dropped by the & 7.
std::vector<TrivialEntry> trivial_entries(mode_t mode) {
  return {
      {0, class_mask(kOwnerBase, (mode >> 6) & 7), kWhoOwner},
      {kIdentifierGroup, class_mask(kOtherBase, (mode >> 3) & 7), kWhoGroup},
      {0, class_mask(kOtherBase, mode & 7), kWhoEveryone},
  };
}

std::vector<uint8_t> trivial_xdr_acl(mode_t mode) {
  const std::vector<TrivialEntry> entries = trivial_entries(mode);
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + kEntrySize * entries.size());
  append_word(&out, 0);
  append_word(&out, static_cast<uint32_t>(entries.size()));
  for (const TrivialEntry& entry : entries) {
    append_word(&out, kAllowType);
    append_word(&out, entry.flags);
    append_word(&out, 1);  // special principal
    append_word(&out, entry.mask);
    append_word(&out, entry.who);
  }
  return out;
}

std::vector<uint8_t> trivial_client_acl(mode_t mode, AclEncoding encoding) {
  // Indexed by the numeric who codes, so the order must follow kWhoOwner, kWhoGroup and
  // kWhoEveryone.
  static const char* const kSpecialNames[] = {"", "OWNER@", "GROUP@", "EVERYONE@"};
  WireAcl acl;
  if (encoding != AclEncoding::kAcl40) acl.acl_flags = 0;
  if (encoding != AclEncoding::kSacl41)
    for (const TrivialEntry& entry : trivial_entries(mode))
      acl.aces.push_back({kAllowType, entry.flags, entry.mask, kSpecialNames[entry.who]});
  std::vector<uint8_t> out;
  nfs4_wire_acl_encode(acl, &out);
  return out;
}

bool holds_type(AclEncoding encoding, uint32_t type) {
  switch (encoding) {
    case AclEncoding::kDacl41:
      return type <= kDenyType;
    case AclEncoding::kSacl41:
      return type > kDenyType && type <= kAlarmType;
    default:
      return type <= kAlarmType;
  }
}

bool is_decimal(std::string_view text) {
  // The digit and length tests run before std::stoull, which would throw on other text or on a
  // huge number. "4294967295" passes, "4294967296" does not.
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::stoull(std::string(text)) <= UINT32_MAX;
}

}  // namespace

bool is_parsable_who(std::string_view who) {
  static constexpr std::string_view kSpecial[] = {"OWNER@",  "GROUP@", "EVERYONE@",  "INTERACTIVE@",  "NETWORK@",
                                                  "DIALUP@", "BATCH@", "ANONYMOUS@", "AUTHENTICATED@", "SERVICE@"};
  if (std::find(std::begin(kSpecial), std::end(kSpecial), who) != std::end(kSpecial)) return true;
  if (is_decimal(who)) return true;
  const size_t at = who.rfind('@');
  // A name with nothing after its "@" passes by the list above alone, so "OWNER@" is accepted and
  // "owner@" is not. The last "@" splits the rest: "a@b@c" has the domain "c".
  return at != std::string_view::npos && at != 0 && at + 1 != who.size();
}

bool is_acceptable_client_value(AclEncoding encoding, std::span<const uint8_t> bytes) {
  const WireForm form = encoding == AclEncoding::kAcl40 ? WireForm::kAcl40 : WireForm::kAcl41;
  WireAcl acl;
  if (bytes.empty() || nfs4_wire_acl_decode_listing(bytes, form, &acl) != 0) return false;
  // A value that decodes to no entries passes, since all_of is true for an empty list.
  return std::all_of(acl.aces.begin(), acl.aces.end(),
                     [encoding](const WireAce& ace) { return holds_type(encoding, ace.type) && is_parsable_who(ace.who); });
}

std::vector<uint8_t> trivial_acl_for_mode(mode_t mode, AclEncoding encoding) {
  return encoding == AclEncoding::kXdr ? trivial_xdr_acl(mode) : trivial_client_acl(mode, encoding);
}

}  // namespace nfs4fs
