// The mask and flag field parsers over arbitrary text: whatever they accept
// formats, in both forms, to a text that reads back to the same bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acl/nfs4_acl.h"
#include "text/acl_nfs4_support_bsd.h"

namespace {

void check_field(const std::string& text, bool is_mask) {
  uint32_t bits = 0;
  const int rc = is_mask ? access_mask_from_text(text.c_str(), &bits) : ace_flags_from_text(text.c_str(), &bits);
  if (rc != 0) return;
  for (int verbose = 0; verbose <= 1; ++verbose) {
    char buffer[513];
    if (is_mask)
      access_mask_to_text(buffer, sizeof buffer, bits, verbose);
    else
      ace_flags_to_text(buffer, sizeof buffer, bits, verbose);
    uint32_t again = 0;
    const int back = is_mask ? access_mask_from_text(buffer, &again) : ace_flags_from_text(buffer, &again);
    if (back != 0 || again != bits) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.find('\0') != std::string::npos) return 0;
  check_field(text, data[0] & 1);
  return 0;
}
