// Entries in every form that storage keeps, for the tests that carry ACLs
// through the programs and back: {type, flags, special, access_mask, who},
// the words encode_acl takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

namespace acl_forms {
constexpr uint32_t kSpecial = 1, kNamed = 0;
constexpr uint32_t kOwner = 1, kGroupAt = 2, kEveryone = 3;
constexpr uint32_t kIdGroup = 0x40;
}  // namespace acl_forms

// For files and directories: every type, every mask bit and every flag that
// storage keeps.
inline std::vector<std::array<uint32_t, 5>> every_bit_entries(bool directory) {
  using namespace acl_forms;
  std::vector<std::array<uint32_t, 5>> entries;
  for (uint32_t type = 0; type < 4; ++type) entries.push_back({type, 0, kSpecial, 0x1, kOwner});
  for (const uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x40u, 0x80u, 0x100u, 0x10000u, 0x20000u,
                             0x40000u, 0x80000u, 0x100000u}) {
    entries.push_back({0, 0, kSpecial, bit, kEveryone});
  }
  std::vector<uint32_t> flags = {0x10, 0x20, 0x80, 0x10 | 0x20 | 0x80};
  if (directory) flags.insert(flags.end(), {0x1, 0x2, 0x4, 0x8, 0x8 | 0x2, 0x8f});
  for (const uint32_t flag : flags) entries.push_back({2, flag, kSpecial, 0x1, kOwner});
  return entries;
}

// The special principals, named users and groups (by name, digit-only names,
// ids without a name, negative ids, a name longer than the text form prints).
inline std::vector<std::array<uint32_t, 5>> principal_entries(bool for_text) {
  using namespace acl_forms;
  std::vector<std::array<uint32_t, 5>> entries = {
      {0, 0, kSpecial, 0x1, kOwner},
      {0, kIdGroup, kSpecial, 0x1, kGroupAt},
      {0, 0, kSpecial, 0x1, kEveryone},
      {1, 0, kNamed, 0x2, 1000},            // alice
      {0, kIdGroup, kNamed, 0x2, 1000},     // the group alice
      {0, 0, kNamed, 0x4, 1020},            // the user shared
      {0, kIdGroup, kNamed, 0x4, 1030},     // the group shared
      {0, kIdGroup, kNamed, 0x8, 2000},     // devs
      {0, 0, kNamed, 0x10, 4242},           // no such user
      {0, kIdGroup, kNamed, 0x10, 7777},    // no such group
      {0, 0, kNamed, 0x20, 0xfffffffe},     // -2
      {0, 0, kNamed, 0x20, 1050},           // a 386-character name
  };
  if (!for_text) {
    // The text form has no way to tell these from ids: "user:2000" reads as
    // uid 2000, and a 387-character name does not fit its name buffer.
    entries.push_back({0, 0, kNamed, 0x40, 1060});  // the user named "2000"
    entries.push_back({0, 0, kNamed, 0x40, 1051});  // a 387-character name
  }
  return entries;
}

}  // namespace testsupport
