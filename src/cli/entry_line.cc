/*
 * Formats one entry into a buffer sized for it, then trims the padding and the newline.
 */
#include "cli/entry_line.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "text/nfs4_ace_to_text_bsd.h"

bool entry_line_text(const nfs4_ace& ace, int format_options, std::string* out) {
  const int options = format_options | FORMAT_ALL_FLAGS;
  // Escaped names make lines far longer than plain ones: room for this one.
  std::vector<char> line(format_ace_size(&ace, options));
  // Takes the same options as the size computation above; different ones could need more room than
  // was reserved.
  if (format_entry(line.data(), line.size(), &ace, options) != 0) {
    if (errno == 0) errno = EINVAL;
    return false;
  }
  std::string_view text(line.data());
  // A text of spaces alone gives npos, which min cuts to the length because remove_prefix must not
  // go past the end.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  *out = text;
  return true;
}
