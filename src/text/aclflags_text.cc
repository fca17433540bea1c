#include "text/aclflags_text.h"

#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>

#include "acl/nfs4_acl.h"
#include "common/no_memory.h"
#include "common/messages.h"

const aclflag_row aclflag_vocabulary[] = {
    {ACL4_AUTO_INHERIT, "auto-inherit"},
    {ACL4_PROTECTED, "protected"},
    {ACL4_DEFAULTED, "defaulted"},
    {0, "none"},  // end row: never matched, written for a set without any of the three
};

namespace {

// The value of a word, or false; the end row is not a word. A word may end
// in the ":" that the formatter writes after it, so a listing's flags line
// reads back.
bool aclflag_value(std::string_view word, uint32_t* value) {
  if (word.ends_with(':')) word.remove_suffix(1);
  for (const aclflag_row* row = aclflag_vocabulary; row->value != 0; ++row) {
    if (word == row->name) {
      *value = row->value;
      return true;
    }
  }
  return false;
}

}  // namespace

bool aclflags_from_text(const char* text, uint32_t* flags) {
  uint32_t result = 0;
  // "none", what the formatter writes for no flag, clears them all; it stands
  // alone, since beside a word it would contradict it.
  if (text && std::string_view(text) != aclflag_vocabulary[std::size(aclflag_vocabulary) - 1].name) {
    std::string_view rest(text);
    // Every "," ends a word, so an empty text or a stray comma gives an empty
    // word, which no row names.
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view word = rest.substr(0, comma);
      uint32_t value = 0;
      if (!aclflag_value(word, &value)) {
        warn_msg("%.*s: invalid aclflag", static_cast<int>(word.size()), word.data());
        errno = EINVAL;
        return false;
      }
      result |= value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  *flags = result;
  return true;
}

bool aclflags_to_text(uint32_t flags, std::string* text) {
  return or_enomem(false, [&] {
    std::string words;
    for (const aclflag_row* row = aclflag_vocabulary; row->value != 0; ++row) {
      if (!(flags & row->value)) continue;
      if (!words.empty()) words += ',';
      words += row->name;
      words += ':';
    }
    *text = words.empty() ? std::string("none") : std::move(words);
    return true;
  });
}
