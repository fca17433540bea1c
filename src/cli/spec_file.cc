#include "cli/spec_file.h"

#include <cstring>
#include <new>
#include <utility>
#include <string>

#include "common/escape.h"
#include "common/messages.h"
#include "common/no_memory.h"

namespace {

// A line longer than this arrives in several pieces, each handled on its
// own (and counted against the limit whole).
constexpr size_t kPieceLength = 410;

enum class PieceEnd { piece, end_of_stream, nul_byte, too_many_bytes };

struct SpecStream {
  FILE* stream;
  long long bytes_read = 0;
  int line = 1;  // the line being read
};

// Reads up to kPieceLength bytes, through the first newline, into piece.
PieceEnd read_piece(SpecStream* in, std::string* piece) {
  piece->clear();
  while (piece->size() < kPieceLength) {
    const int c = std::getc(in->stream);
    if (c == EOF) break;
    if (++in->bytes_read > SPEC_MAX_BYTES) return PieceEnd::too_many_bytes;
    // A text with a NUL byte is no text: cutting it there would silently
    // drop the entries after it.
    if (c == '\0') return PieceEnd::nul_byte;
    piece->push_back(static_cast<char>(c));
    if (c == '\n') {
      ++in->line;
      break;
    }
  }
  return piece->empty() ? PieceEnd::end_of_stream : PieceEnd::piece;
}

std::string shown_name(FILE* stream, const char* name) {
  if (name) return " " + escape_control_characters(name);
  return stream == stdin ? " (stdin)" : "";
}

}  // namespace

std::unique_ptr<char[]> spec_from_file(FILE* stream, const char* name) {
  if (!stream) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[SPEC_MAX_SIZE + 1]());
  if (!text) return nullptr;

  return or_enomem(nullptr, [&]() -> std::unique_ptr<char[]> {
    SpecStream in{stream};
    std::string piece;
    int total = 0;
    bool in_comment = false;  // a comment runs on into the line's next pieces
    for (;;) {
      switch (read_piece(&in, &piece)) {
        case PieceEnd::piece:
          break;
        case PieceEnd::end_of_stream:
          return std::move(text);
        case PieceEnd::nul_byte:
          warn_msg("spec file%s: line %d: NUL byte, a spec file holds text only", shown_name(stream, name).c_str(),
                   in.line);
          return nullptr;
        case PieceEnd::too_many_bytes:
          print_error("ERROR: maximum ACL buffer size exceeded (%lld > %lld).\n", in.bytes_read, SPEC_MAX_BYTES);
          return nullptr;
      }
      const bool ends_line = piece.back() == '\n';
      if (in_comment) {
        in_comment = !ends_line;
        continue;
      }
      if (const size_t hash = piece.find('#'); hash != std::string::npos) {
        piece.resize(hash);
        in_comment = !ends_line;
      }
      total += static_cast<int>(piece.size());
      if (total > SPEC_MAX_SIZE) {
        print_error("ERROR: maximum ACL buffer size exceeded (%d > %d).\n", total, SPEC_MAX_SIZE);
        return nullptr;
      }
      std::memcpy(text.get() + total - piece.size(), piece.data(), piece.size());
    }
  });
}
