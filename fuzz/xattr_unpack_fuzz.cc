// The attribute decoders over arbitrary bytes, for files and directories:
// they must refuse or decode without fault; the reading decoder must take
// everything the editing one takes, as the same ACL; and what they decode
// must encode to bytes that decode and encode to the very same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

// The encoding of acl, which must be 8 + 20 * naces bytes long.
std::vector<uint8_t> encoding_of(const nfs4_acl* acl) {
  std::vector<uint8_t> encoded;
  const ssize_t length = acl_nfs4_xattr_pack(acl, &encoded);
  if (length != static_cast<ssize_t>(8 + 20 * acl->naces) || encoded.size() != static_cast<size_t>(length)) {
    std::abort();
  }
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int is_directory = data[0] & 1;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  AclPtr edited(acl_nfs4_xattr_unpack(bytes, is_directory));
  AclPtr listed(acl_nfs4_xattr_unpack_listing(bytes, is_directory));
  if (edited && (!listed || encoding_of(edited.get()) != encoding_of(listed.get()))) std::abort();
  if (!listed) return 0;

  const std::vector<uint8_t> encoded = encoding_of(listed.get());
  AclPtr again(acl_nfs4_xattr_unpack_listing(encoded, is_directory));
  if (!again || encoding_of(again.get()) != encoded) std::abort();
  return 0;
}
