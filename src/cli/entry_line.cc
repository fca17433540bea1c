#include "cli/entry_line.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "text/nfs4_ace_to_text_bsd.h"

namespace {

// More than the longest line format_entry writes (verbose, a 386-character
// name and the id suffix fit in about 700).
constexpr size_t kEntryTextSize = 1024;

}  // namespace

bool entry_line_text(const nfs4_ace& ace, int format_options, std::string* out) {
  char line[kEntryTextSize];
  if (format_entry(line, sizeof line, &ace, format_options | FORMAT_ALL_FLAGS) != 0) {
    if (errno == 0) errno = EINVAL;
    return false;
  }
  std::string_view text(line);
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  *out = text;
  return true;
}
