/*
 * Turns the letters of a --can or --cannot option into a permission mask, then tests an object's
 * effective access against it. Parsing must succeed first: an empty mask would count as wholly
 * allowed.
 */
#include "cli/access_filter.h"

#include <string>

#include "common/messages.h"
#include "text/acl_nfs4_support_bsd.h"

namespace {

// The permission with this letter, or 0: only the fourteen lettered rows.
uint32_t permission_of_letter(char letter) {
  // The row whose letter is '\0' ends the walk, so rows from there on are not reached.
  for (const vocab_row* row = mask_vocabulary; row->letter != '\0'; ++row) {
    if (row->letter == letter) return row->value;
  }
  return 0;
}

// "rwxpDdaARWcCos": every letter, for the messages.
std::string all_letters() {
  std::string letters;
  for (const vocab_row* row = mask_vocabulary; row->letter != '\0'; ++row) letters += row->letter;
  return letters;
}

}  // namespace

std::optional<AccessFilter> parse_access_filter(const char* option, const char* letters, bool wanted) {
  AccessFilter filter{0, wanted};
  for (const char* p = letters; *p != '\0'; ++p) {
    const uint32_t permission = permission_of_letter(*p);
    if (permission == 0) {
      warn_msg("%s: \"%c\" is no permission letter (%s)", option, *p, all_letters().c_str());
      return std::nullopt;
    }
    filter.permissions |= permission;
  }
  if (filter.permissions == 0) {
    warn_msg("%s: no permission given (letters of %s)", option, all_letters().c_str());
    return std::nullopt;
  }
  return filter;
}

bool access_passes(const AccessFilter& filter, const EffectiveAccess& access) {
  // With "rw" wanted and only read allowed, all_allowed is false: --can drops the object and
  // --cannot lists it.
  const bool all_allowed = (access.allowed & filter.permissions) == filter.permissions;
  return all_allowed == filter.wanted;
}
