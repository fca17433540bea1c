#include "cli/spec_file.h"

#include <cstring>
#include <new>

#include "common/messages.h"

namespace {

// fgets reads at most 410 characters at a time; a longer line arrives in
// several pieces.
constexpr int kPieceBuffer = 411;

}  // namespace

std::unique_ptr<char[]> spec_from_file(FILE* stream) {
  if (!stream) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[SPEC_MAX_SIZE + 1]());
  if (!text) return nullptr;

  char piece[kPieceBuffer];
  int total = 0;
  bool in_comment = false;  // a comment runs on into the line's next pieces
  for (;;) {
    // A zeroed buffer leaves no stale newline behind the piece, so the search
    // below sees whether this piece ended its line even past a NUL.
    std::memset(piece, 0, sizeof piece);
    if (!std::fgets(piece, sizeof piece, stream)) break;
    const bool ends_line = std::memchr(piece, '\n', sizeof piece - 1) != nullptr;
    if (in_comment) {
      in_comment = !ends_line;
      continue;
    }
    if (char* hash = std::strchr(piece, '#')) {
      *hash = '\0';
      in_comment = !ends_line;
    }
    // A NUL read from the stream ends the piece: the rest is dropped.
    const size_t length = std::strlen(piece);
    total += static_cast<int>(length);
    if (total > SPEC_MAX_SIZE) {
      print_error("ERROR: maximum ACL buffer size exceeded (%d > %d).\n", total, SPEC_MAX_SIZE);
      return nullptr;
    }
    std::memcpy(text.get() + total - length, piece, length);
  }
  return text;
}
