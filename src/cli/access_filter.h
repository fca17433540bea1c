// ravlen-get --access=USER with --can=PERMS or --cannot=PERMS: only the
// objects where USER is allowed every permission of PERMS (--can), or where
// any of them is denied or not granted (--cannot). PERMS are the permission
// letters of entry text (rwxpDdaARWcCos).
#pragma once

#include <cstdint>
#include <optional>

#include "acl/effective_access.h"

struct AccessFilter {
  uint32_t permissions = 0;  // at least one
  bool wanted = true;        // --can; false for --cannot
};

// The filter for option ("--can" or "--cannot") and its PERMS; none after a
// message naming the letter that is no permission, or an empty PERMS.
std::optional<AccessFilter> parse_access_filter(const char* option, const char* letters, bool wanted);

// Whether an object with this access is listed.
bool access_passes(const AccessFilter& filter, const EffectiveAccess& access);
