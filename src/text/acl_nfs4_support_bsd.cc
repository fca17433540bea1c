#include "text/acl_nfs4_support_bsd.h"

#include <cstdio>
#include <string_view>

#include "acl/nfs4_acl.h"
#include "common/messages.h"

// Row order is part of the text format: formatting and parsing walk the rows
// in this order, which is not the order of the bit values. Every single-bit
// row precedes the named sets, so a formatter has consumed all bits before it
// reaches a set and never prints one.
const vocab_row mask_vocabulary[] = {
    {ACE4_READ_DATA, "read_data", 'r'},
    {ACE4_WRITE_DATA, "write_data", 'w'},
    {ACE4_EXECUTE, "execute", 'x'},
    {ACE4_APPEND_DATA, "append_data", 'p'},
    {ACE4_DELETE_CHILD, "delete_child", 'D'},
    {ACE4_DELETE, "delete", 'd'},
    {ACE4_READ_ATTRIBUTES, "read_attributes", 'a'},
    {ACE4_WRITE_ATTRIBUTES, "write_attributes", 'A'},
    {ACE4_READ_NAMED_ATTRS, "read_xattr", 'R'},
    {ACE4_WRITE_NAMED_ATTRS, "write_xattr", 'W'},
    {ACE4_READ_ACL, "read_acl", 'c'},
    {ACE4_WRITE_ACL, "write_acl", 'C'},
    {ACE4_WRITE_OWNER, "write_owner", 'o'},
    {ACE4_SYNCHRONIZE, "synchronize", 's'},
    {ACE4_FULL_SET, "full_set", '\0'},
    {ACE4_FULL_SET & ~(ACE4_WRITE_ACL | ACE4_WRITE_OWNER), "modify_set", '\0'},
    {ACE4_READ_DATA | ACE4_READ_NAMED_ATTRS | ACE4_READ_ATTRIBUTES | ACE4_READ_ACL, "read_set", '\0'},
    {ACE4_WRITE_DATA | ACE4_APPEND_DATA | ACE4_WRITE_NAMED_ATTRS | ACE4_WRITE_ATTRIBUTES, "write_set", '\0'},
    {0, nullptr, '\0'},
};

// ACE4_IDENTIFIER_GROUP has no row: the principal's tag carries it.
const vocab_row flag_vocabulary[] = {
    {ACE4_FILE_INHERIT_ACE, "file_inherit", 'f'},
    {ACE4_DIRECTORY_INHERIT_ACE, "dir_inherit", 'd'},
    {ACE4_INHERIT_ONLY_ACE, "inherit_only", 'i'},
    {ACE4_NO_PROPAGATE_INHERIT_ACE, "no_propagate", 'n'},
    // The doubled l is the name the format has always used; texts carry it.
    {ACE4_SUCCESSFUL_ACCESS_ACE_FLAG, "successfull_access", 'S'},
    {ACE4_FAILED_ACCESS_ACE_FLAG, "failed_access", 'F'},
    {ACE4_INHERITED_ACE, "inherited", 'I'},
    {0, nullptr, '\0'},
};

namespace {

const char* const kAccessLabel = "access permissions";
const char* const kFlagsLabel = "flags";

// The first row (named sets included) whose name is exactly name, or NULL.
const vocab_row* find_by_name(const vocab_row* vocabulary, std::string_view name) {
  for (const vocab_row* row = vocabulary; row->name != nullptr; ++row) {
    if (name == row->name) return row;
  }
  return nullptr;
}

const vocab_row* find_by_letter(const vocab_row* vocabulary, char letter) {
  for (const vocab_row* row = vocabulary; row->name != nullptr; ++row) {
    if (row->letter != '\0' && row->letter == letter) return row;
  }
  return nullptr;
}

// Names first; a field whose first name is unknown is read again as letters.
int field_from_text(const char* text, uint32_t* out, const vocab_row* vocabulary, const char* label) {
  uint32_t bits = 0;
  int no_name = 0;
  int result = parse_flags_names(text, &bits, vocabulary, label, &no_name);
  if (result != 0 && no_name != 0) result = parse_flags_letters(text, &bits, vocabulary, label);
  *out = bits;
  return result;
}

}  // namespace

// One position per lettered row; the first row without a letter (the named
// sets of the mask vocabulary) ends the compact form.
int format_flags_compact(char* buffer, size_t size, uint32_t bits, const vocab_row* vocabulary) {
  size_t i = 0;
  for (const vocab_row* row = vocabulary; row->letter != '\0'; ++row, ++i) {
    internal_check(i < size);
    buffer[i] = (bits & row->value) != 0 ? row->letter : '-';
  }
  internal_check(i < size);
  buffer[i] = '\0';
  return 0;
}

// A single pass in row order gives the same text as rescanning from the first
// row after every name: each row removes its bits, so a later row that
// overlaps an earlier one only ever sees what is left.
int format_flags_verbose(char* str, size_t size, uint32_t bits, const vocab_row* vocabulary) {
  uint32_t remaining = bits;
  size_t off = 0;
  for (const vocab_row* row = vocabulary; row->name != nullptr; ++row) {
    if ((remaining & row->value) == 0) continue;
    off += static_cast<size_t>(std::snprintf(str + off, size - off, "%s/", row->name));
    // A cut name, or one whose terminator did not fit, is a caller's sizing
    // error, not a text to hand on.
    internal_check(off < size);
    remaining &= ~row->value;
  }
  if (off == 0) {
    internal_check(off < size);
    str[off] = '\0';
    return 0;
  }
  --off;
  internal_check(str[off] == '/');
  str[off] = '\0';
  return 0;
}

int access_mask_to_text(char* buffer, size_t size, uint32_t mask, int verbose) {
  return verbose != 0 ? format_flags_verbose(buffer, size, mask, mask_vocabulary)
                      : format_flags_compact(buffer, size, mask, mask_vocabulary);
}

int ace_flags_to_text(char* buffer, size_t size, uint32_t flags, int verbose) {
  return verbose != 0 ? format_flags_verbose(buffer, size, flags, flag_vocabulary)
                      : format_flags_compact(buffer, size, flags, flag_vocabulary);
}

int parse_flags_letters(const char* text, uint32_t* bits, const vocab_row* vocabulary, const char* label) {
  *bits = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '-') continue;
    const vocab_row* row = find_by_letter(vocabulary, *p);
    if (row == nullptr) {
      warn_msg("malformed ACL: \"%s\" field contains invalid flag \"%c\"", label, *p);
      return -1;
    }
    *bits |= row->value;
  }
  return 0;
}

// Names are separated by "/" and by ":"; an empty name is a name like any
// other, so "read_data/" and "" hold an empty one. Only an unknown first name
// fails silently: the caller then reads the whole field as letters. The names
// are read in place, so the text stays as it is and no copy can fail.
int parse_flags_names(const char* text, uint32_t* bits, const vocab_row* vocabulary, const char* label,
                      int* no_name) {
  *bits = 0;
  *no_name = 0;
  std::string_view rest(text);
  bool matched_before = false;
  while (true) {
    const size_t end = rest.find_first_of("/:");
    const std::string_view name = rest.substr(0, end);
    const vocab_row* row = find_by_name(vocabulary, name);
    if (row == nullptr) {
      if (matched_before) {
        warn_msg("malformed ACL: \"%s\" field contains invalid flag \"%.*s\"", label, static_cast<int>(name.size()),
                 name.data());
      } else {
        *no_name = 1;
      }
      return -1;
    }
    *bits |= row->value;
    matched_before = true;
    if (end == std::string_view::npos) return 0;
    rest.remove_prefix(end + 1);
  }
}

int access_mask_from_text(const char* text, uint32_t* mask) {
  return field_from_text(text, mask, mask_vocabulary, kAccessLabel);
}

int ace_flags_from_text(const char* text, uint32_t* flags) {
  return field_from_text(text, flags, flag_vocabulary, kFlagsLabel);
}
