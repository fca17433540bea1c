// The string-who decoders over arbitrary bytes, in both forms (the first
// byte picks one): they must refuse or decode without fault; the reading
// decoder must take everything the editing one takes, as the same ACL; and
// since every byte of a value is fixed by what it holds (padding zero,
// nothing after the last entry), what they decode must encode to exactly
// the bytes it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "xattr/nfs4_wire_acl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const WireForm form = (data[0] & 1) ? WireForm::kAcl41 : WireForm::kAcl40;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  WireAcl edited;
  WireAcl listed;
  const bool edit_ok = nfs4_wire_acl_decode(bytes, form, &edited) == 0;
  const bool list_ok = nfs4_wire_acl_decode_listing(bytes, form, &listed) == 0;
  if (edit_ok && (!list_ok || !(edited == listed))) std::abort();
  if (!list_ok) return 0;
  if (listed.acl_flags.has_value() != (form == WireForm::kAcl41)) std::abort();

  std::vector<uint8_t> encoded;
  if (nfs4_wire_acl_encode(listed, &encoded) != static_cast<ssize_t>(bytes.size())) std::abort();
  if (!std::equal(encoded.begin(), encoded.end(), bytes.begin())) std::abort();
  return 0;
}
