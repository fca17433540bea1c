// The ACL-wide flags as comma-separated words: "auto-inherit", "protected",
// "defaulted".
#pragma once

#include <cstdint>
#include <string>

struct aclflag_row {
  uint32_t value;  // 0 in the end row
  const char* name;
};

// Three rows and the end row {0, "none"}.
extern const aclflag_row aclflag_vocabulary[];

// true with *flags the or of all words, each word with or without the ":"
// the formatter writes after it ("none" alone and a NULL text give 0); false with
// EINVAL, after "%s: invalid aclflag", and *flags not written. The text is
// only read.
bool aclflags_from_text(const char* text, uint32_t* flags);

// true with *text the words of flags, each followed by ":" and separated by
// ",", or "none"; false with ENOMEM.
bool aclflags_to_text(uint32_t flags, std::string* text);
