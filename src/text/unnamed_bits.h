// The bits of an access mask or of an entry's flags that the text's letters
// and names cannot show: written as a "+0xHEX" suffix to the field (lower-case
// hex), given exactly. The mask's suffix holds its bits beyond the fourteen
// permissions; the flags' suffix holds ACE4_IDENTIFIER_GROUP and the flag
// bits without a letter, and is written only when they differ from what the
// principal's tag implies (the group flag on "group@" and "group:").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "acl/nfs4_acl.h"

// The mask bits that no letter or name shows.
inline constexpr uint32_t kUnnamedMaskBits = ~ACE4_FULL_SET;
// The flag bits that no letter or name shows, the group flag among them.
inline constexpr uint32_t kUnnamedFlagBits = ~uint32_t{0xbf};

// "+0x" and the bits in hex.
std::string unnamed_bits_suffix(uint32_t bits);

// A field split at its suffix: the named part, and the suffix's bits when the
// field has one. False for a suffix that is not "+0x" and one to eight hex
// digits, or one holding any bit outside `allowed` (no message).
struct SplitField {
  std::string_view named;
  std::optional<uint32_t> unnamed;
};
bool split_unnamed_bits(std::string_view field, uint32_t allowed, SplitField* out);
