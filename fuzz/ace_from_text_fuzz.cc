// The entry text parser, one entry and whole ACL texts, over arbitrary text:
// it must parse or refuse without fault, never change its input, and never
// leave an ACL whose entry count disagrees with its list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/principal_cache.h"
#include "text/ace_from_text.h"

namespace {

uint32_t counted(const nfs4_acl* acl) {
  uint32_t n = 0;
  for ([[maybe_unused]] const nfs4_ace& ace : aces(acl)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is a run of its own: no principal it names is known from an
  // earlier one, and the remembered ones do not pile up.
  principal_cache_clear();
  if (size == 0) return 0;
  const int is_directory = data[0] & 1;
  const int start = (data[0] >> 1) & 7;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string before = text;

  AcePtr ace(acl_nfs4_ace_from_text(is_directory, text.c_str()));
  if (ace && (ace->access_mask & ~ACE4_FULL_SET)) std::abort();

  AclPtr acl(nfs4_new_acl(is_directory));
  acl_nfs4_add_from_text(acl.get(), "owner@:r::allow group@:r::allow everyone@:r::allow", 0);
  acl_nfs4_add_from_text(acl.get(), text.c_str(), start);
  if (counted(acl.get()) != acl->naces || text != before) std::abort();
  return 0;
}
