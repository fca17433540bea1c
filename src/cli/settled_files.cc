/*
 * Reads the relaxed counter once, so that the zero test, the number and the plural in the note
 * agree.
 */
#include "cli/settled_files.h"

#include "common/messages.h"

void SettledFiles::report() const {
  const uint64_t files = total();
  if (files == 0) return;
  print_error(
      "Note: inheritance flags act only on directories: on %llu file%s, inherit-only entries were left out "
      "and the others applied without f, d and n.\n",
      static_cast<unsigned long long>(files), files == 1 ? "" : "s");
}
