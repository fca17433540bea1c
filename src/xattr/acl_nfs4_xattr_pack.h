// The byte form of "system.nfs4_acl_xdr": big-endian 32-bit words, acl_flags,
// count, then per entry type, flags, special, access_mask, who; exactly
// 8 + 20 * count bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "acl/nfs4_acl.h"

inline constexpr uint32_t ACL_XATTR_MIN_SIZE = 28;    // one entry
inline constexpr uint32_t ACL_XATTR_MAX_SIZE = 2568;  // 128 entries
inline constexpr uint32_t ACL_XATTR_MAX_ACES = 128;
// The largest value Linux keeps in one extended attribute, and so the
// largest ACL another writer can leave there: 3276 entries.
inline constexpr uint32_t ACL_XATTR_VALUE_MAX = 65536;

// The wire-side records that mirror the byte layout.
struct xattr_ace {
  uint32_t type;
  uint32_t flags;
  uint32_t special;
  uint32_t access_mask;
  uint32_t who;
};
struct xattr_acl {
  uint32_t acl_flags;
  uint32_t count;
  std::vector<xattr_ace> entries;
};

// Encodes acl into *out (replaced by a zero-filled buffer of the encoded
// length). Returns that length, 8 + 20 * naces, or -1 with EINVAL (acl or out
// missing, a whotype above 3) or ENOMEM, *out then left empty.
ssize_t acl_nfs4_xattr_pack(const nfs4_acl* acl, std::vector<uint8_t>* out);

// Decodes an attribute value into a new ACL owned by the caller, or NULL with
// errno: E2BIG above 2568 bytes; EINVAL for a size that is not 8 + 20 * n
// ("xattr size: %d is invalid\n"), a stored count other than n, a bad special
// principal ("Unknown id: 0x%08x\n") or an entry nfs4_new_ace refuses.
nfs4_acl* acl_nfs4_xattr_unpack(std::span<const uint8_t> bytes, int is_directory);

// The decoder's size rule alone: 0 for an attribute size it takes, else the
// errno it refuses the size with (E2BIG above 2568, EINVAL below 28 or not
// 8 + 20 * n). Prints nothing.
int acl_nfs4_xattr_size_error(size_t size);

// The decoder for reading only, which must show whatever another writer could
// store: every value of 8 + 20 * n bytes up to ACL_XATTR_VALUE_MAX, the empty
// ACL (n = 0) included. A new ACL owned by the caller, or NULL with errno as
// acl_nfs4_xattr_unpack, except that sizes follow
// acl_nfs4_xattr_listing_size_error and are refused without a message.
nfs4_acl* acl_nfs4_xattr_unpack_listing(std::span<const uint8_t> bytes, int is_directory);

// The reading decoder's size rule: 0 for 8 + 20 * n bytes up to 65536, else
// E2BIG above 65536 or EINVAL. Prints nothing.
int acl_nfs4_xattr_listing_size_error(size_t size);
