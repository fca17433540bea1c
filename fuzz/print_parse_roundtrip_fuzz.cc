// Every ACL that the decoder accepts and the printer can print reads back
// through the entry parser to an equal ACL: in the default form up to what
// that form cannot show (the audit flags), and losslessly in the editor's form;
// every mask bit and the bits without a letter come back exactly in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "acl/principal_cache.h"
#include "text/ace_from_text.h"
#include "text/nfs4_ace_to_text_bsd.h"
#include "text/unnamed_bits.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

// A named principal whose id is -1 prints as "-1", which names no one.
bool printable_principals(const nfs4_acl* acl) {
  for (const nfs4_ace& ace : aces(acl))
    if (ace.whotype == NFS4_WHO_NAMED && ace.who_id == -1) return false;
  return true;
}

// The flags as the text shows them: the form's letters, and exactly the
// bits no letter shows (the group flag among them), which the tag or the
// field's "+0x" suffix carries.
uint32_t shown_flags(const nfs4_ace& ace, uint32_t flag_mask) {
  return (ace.flags & flag_mask & ~kUnnamedFlagBits) | (ace.flags & kUnnamedFlagBits);
}

void check_form(const nfs4_acl* acl, int options, uint32_t flag_mask) {
  auto text = _nfs4_acl_to_text_np(acl, nullptr, options);
  if (!text) return;
  AclPtr back(nfs4_new_acl(acl->is_directory));
  if (acl_nfs4_add_from_text(back.get(), text.get(), 0) != 0) std::abort();
  if (back->naces != acl->naces) std::abort();
  const nfs4_ace* b = back->first;
  for (const nfs4_ace& a : aces(acl)) {
    if (b->type != a.type || b->whotype != a.whotype || b->who_id != a.who_id ||
        b->access_mask != a.access_mask || b->flags != shown_flags(a, flag_mask))
      std::abort();
    b = b->next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is a run of its own: no principal it names is known from an
  // earlier one, and the remembered ones do not pile up.
  principal_cache_clear();
  if (size == 0) return 0;
  const int is_directory = data[0] & 1;
  AclPtr acl(acl_nfs4_xattr_unpack(std::span(data + 1, size - 1), is_directory));
  if (!acl || !printable_principals(acl.get())) return 0;
  check_form(acl.get(), 0, 0x8f);
  check_form(acl.get(), FORMAT_ALL_FLAGS, 0xff);
  return 0;
}
