// ACL to text: one line per entry, in the form the entry parser reads back.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "acl/nfs4_acl.h"

inline constexpr int FORMAT_NUMERIC_IDS = 0x1;  // named principals by decimal id
inline constexpr int FORMAT_VERBOSE = 0x2;      // masks and flags as names joined by "/"
inline constexpr int FORMAT_APPEND_ID = 0x4;    // named principals' lines end with ":" and the id
inline constexpr int FORMAT_ALL_FLAGS = 0x8;    // every flag, S and F included, so an edited text keeps them

// The longest kept principal format_entry_size makes room for: the most a
// who string of the Linux NFS client's attributes holds.
inline constexpr size_t FORMAT_WHO_MAX = 1024;

// The room (terminator included) that the longest line of format_entry with
// these options needs, for any principal but a kept name longer than
// FORMAT_WHO_MAX bytes.
size_t format_entry_size(int options);

// The room (terminator included) that ace's line needs with these options,
// whatever its principal.
size_t format_ace_size(const nfs4_ace* ace, int options);

// Writes the entry's line and a terminator into buffer, which must hold
// format_ace_size(ace, options) bytes (format_entry_size(options) does for
// every principal up to FORMAT_WHO_MAX bytes; a smaller buffer is a program
// error that stops it), except that an entry with a longer kept name gets
// -1 with ERANGE when the buffer is too small for it. Names are escaped (text/entry_name_escape.h);
// mask bits and flags that no letter or name shows end their field as a
// "+0xHEX" suffix (text/unnamed_bits.h). 0; -1 for a whotype or type above 3,
// or with ENOMEM; a failure of acl_nfs4_get_who is passed on.
int format_entry(char* buffer, size_t size, const nfs4_ace* ace, int options);

// The whole ACL's text as a new NUL-terminated buffer owned by the caller (an
// empty text for an ACL without entries), or NULL with EINVAL (a NULL ACL, or
// an entry that cannot be written) or ENOMEM. *len_out, when given, receives
// the length without the terminator.
std::unique_ptr<char[]> _nfs4_acl_to_text_np(const nfs4_acl* acl, size_t* len_out, int options);

// Writes the ACL's text and "\n" to stream and flushes it, or writes
// "Failed to convert ACL to text\n" to standard error. Returns 0, -1 when
// the text could not be made, or -2 when it could not be written (with the
// write's errno, or 0 when the stream gave none).
int acl_nfs4_print(FILE* stream, const nfs4_acl* acl);
