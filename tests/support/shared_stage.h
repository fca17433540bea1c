// What a program run as another user needs from the checkout, copied where
// every user can reach it: a checkout inside a private directory (a home
// directory of mode 0700) is out of that user's reach, binaries and test
// data alike.
#pragma once

#include <string>

namespace testsupport {

// path itself when it lies outside the checkout and its build directory;
// otherwise a copy under the same base name (the program may go by its
// name) in a directory of this process's own, mode 0755, under $TMPDIR or
// /tmp, made on first use and removed when the process ends. When the copy
// cannot be made, path itself, and a line on stderr says why.
std::string reachable_by_others(const std::string& path);

}  // namespace testsupport
