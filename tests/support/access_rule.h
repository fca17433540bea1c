// The effective-access rule written out plainly for the tests, one permission
// at a time, and the seeded random ACLs and objects it is checked on. The
// unit test of the evaluation and the end-to-end tests of ravlen-get
// --access compare the program's answers with these.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// One entry's fields as the rule reads them.
struct RuleEntry {
  uint32_t type;     // 0 allow, 1 deny, 2 audit, 3 alarm
  uint32_t flags;    // 0x8 inherit-only, 0x40 identifier-group, ...
  uint32_t whotype;  // 0 named, 1 owner@, 2 group@, 3 everyone@
  uint32_t who;      // uid or gid of a named entry
  uint32_t mask;
};

struct RuleUser {
  uint32_t uid;
  std::vector<uint32_t> gids;
};

struct RuleObject {
  bool directory;
  uint32_t owner;
  uint32_t group;
  std::vector<RuleEntry> entries;
};

enum class RuleVerdict { not_granted, allowed, denied };

struct RuleDecision {
  RuleVerdict verdict;
  int entry;  // -1 when no entry decided
};

// The fourteen permission bits, lowest first.
inline std::vector<uint32_t> rule_permission_bits() {
  std::vector<uint32_t> bits;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((bit & 0x1f01ffu) != 0) bits.push_back(bit);
  }
  return bits;
}

inline bool rule_has_group(const RuleUser& user, uint32_t gid) {
  for (uint32_t g : user.gids) {
    if (g == gid) return true;
  }
  return false;
}

// For one permission: read the entries from the top and stop at the first
// allow or deny entry that is not inherit-only, holds the permission and
// names the user.
inline RuleDecision rule_decision(const RuleObject& object, const RuleUser& user, uint32_t bit) {
  for (size_t i = 0; i < object.entries.size(); ++i) {
    const RuleEntry& e = object.entries[i];
    if (e.type > 1 || (e.flags & 0x8) != 0 || (e.mask & bit) == 0) continue;
    bool names_user = false;
    if (e.whotype == 1) names_user = user.uid == object.owner;
    if (e.whotype == 2) names_user = rule_has_group(user, object.group);
    if (e.whotype == 3) names_user = true;
    if (e.whotype == 0) names_user = (e.flags & 0x40) != 0 ? rule_has_group(user, e.who) : e.who == user.uid;
    if (names_user) return {e.type == 0 ? RuleVerdict::allowed : RuleVerdict::denied, static_cast<int>(i)};
  }
  return {RuleVerdict::not_granted, -1};
}

// A random object: a file or a directory, its owner and group from the given
// ids, and 1 to 12 entries of every type and principal kind (the
// identifier-group flag also on special principals; inheritance and
// inherit-only on directories only, as files cannot carry them).
inline RuleObject random_rule_object(std::mt19937& random, const std::vector<uint32_t>& ids) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
  auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  RuleObject object{chance(50), ids[pick(ids.size())], ids[pick(ids.size())], {}};
  const size_t count = 1 + pick(12);  // the attribute holds at least one entry
  const std::vector<uint32_t> bits = rule_permission_bits();
  for (size_t i = 0; i < count; ++i) {
    RuleEntry e{};
    e.type = chance(80) ? static_cast<uint32_t>(pick(2)) : static_cast<uint32_t>(2 + pick(2));
    e.whotype = static_cast<uint32_t>(pick(4));
    e.who = e.whotype == 0 ? ids[pick(ids.size())] : 0;
    if (chance(e.whotype == 0 ? 50 : 25)) e.flags |= 0x40;
    if (object.directory && chance(30)) e.flags |= 0x8 | (chance(50) ? 0x1 : 0x2);
    if (e.type >= 2) e.flags |= chance(50) ? 0x10 : 0x20;
    for (uint32_t bit : bits) {
      if (chance(35)) e.mask |= bit;
    }
    object.entries.push_back(e);
  }
  return object;
}

}  // namespace testsupport
