// The vocabularies in which access masks and ACE flags are written, and the
// routines between bit sets and text. Formatters write into a caller-owned
// buffer of size bytes (terminator included) and return 0; an undersized
// buffer is an internal check failure. Parsers return 0, or -1 after a warning
// naming the field's label.
#pragma once

#include <cstddef>
#include <cstdint>

struct vocab_row {
  uint32_t value;
  const char* name;  // NULL only in the end row
  char letter;       // '\0' for a row without a letter
};

// 18 rows (14 single permissions, then the four named sets) and the end row.
extern const vocab_row mask_vocabulary[];
// 7 rows and the end row; ACE4_IDENTIFIER_GROUP has no row.
extern const vocab_row flag_vocabulary[];

int format_flags_compact(char* buffer, size_t size, uint32_t bits, const vocab_row* vocabulary);
int format_flags_verbose(char* buffer, size_t size, uint32_t bits, const vocab_row* vocabulary);
int access_mask_to_text(char* buffer, size_t size, uint32_t mask, int verbose);
int ace_flags_to_text(char* buffer, size_t size, uint32_t flags, int verbose);

// Reads a field written in letters, "-" skipped and repeats added again; -1
// after a warning that names the first letter no row has.
int parse_flags_letters(const char* text, uint32_t* bits, const vocab_row* vocabulary, const char* label);
// *no_name is set to 1 when the field's first name matched no row (then the
// parser fails silently so that the caller may retry the field as letters).
int parse_flags_names(const char* text, uint32_t* bits, const vocab_row* vocabulary, const char* label,
                      int* no_name);
// Read a field as names, or as letters when its first name matches no row;
// the out-parameter is always written and meaningful only on 0.
int access_mask_from_text(const char* text, uint32_t* mask);
int ace_flags_from_text(const char* text, uint32_t* flags);
