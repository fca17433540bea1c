// One entry as ravlen-get's reports write it after a label: the entry text
// in the FORMAT_* options, every flag included, without the padding before
// the principal and without the newline.
#pragma once

#include <string>

#include "acl/nfs4_acl.h"

// The entry's text in *out; false (errno from the formatter, EINVAL) when
// the entry cannot be written.
bool entry_line_text(const nfs4_ace& ace, int format_options, std::string* out);
