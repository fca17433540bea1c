// The attribute decoder over arbitrary bytes, for files and directories: it
// must refuse or decode without fault, and what it decodes must encode to
// bytes that decode to the same ACL again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "xattr/acl_nfs4_xattr_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int is_directory = data[0] & 1;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  AclPtr acl(acl_nfs4_xattr_unpack(bytes, is_directory));
  if (!acl) return 0;

  std::vector<uint8_t> encoded;
  const ssize_t length = acl_nfs4_xattr_pack(acl.get(), &encoded);
  if (length != static_cast<ssize_t>(8 + 20 * acl->naces)) std::abort();
  AclPtr again(acl_nfs4_xattr_unpack(std::span(encoded.data(), static_cast<size_t>(length)), is_directory));
  if (!again || !acl_nfs4_acl_equal(acl.get(), again.get()) || again->acl_flags != acl->acl_flags) std::abort();
  return 0;
}
