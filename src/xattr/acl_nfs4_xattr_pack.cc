#include "xattr/acl_nfs4_xattr_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "common/messages.h"
#include "common/no_memory.h"
#include "xattr/xdr_words.h"

namespace {

constexpr uint32_t kHeaderSize = 8;      // acl_flags and count
constexpr uint32_t kWireAceSize = 20;    // five 32-bit words
constexpr uint32_t kSpecialBit = 0x1;    // only bit 0 of `special` counts on reading

bool xdr_xattr_ace(ByteWriter& out, const xattr_ace& ace) {
  return out.put_u32(ace.type) && out.put_u32(ace.flags) && out.put_u32(ace.special) &&
         out.put_u32(ace.access_mask) && out.put_u32(ace.who);
}

bool xdr_xattr_ace(ByteReader& in, xattr_ace* ace) {
  return in.get_u32(&ace->type) && in.get_u32(&ace->flags) && in.get_u32(&ace->special) &&
         in.get_u32(&ace->access_mask) && in.get_u32(&ace->who);
}

// The length word `count` followed by that many entries.
bool xdr_xattr_acl(ByteWriter& out, const xattr_acl& acl) {
  if (acl.entries.size() < acl.count) return false;
  if (!out.put_u32(acl.acl_flags) || !out.put_u32(acl.count)) return false;
  for (uint32_t k = 0; k < acl.count; ++k)
    if (!xdr_xattr_ace(out, acl.entries[k])) return false;
  return true;
}

// Reads the stored count and exactly that many entries, no more; fails when
// the bytes end first. The reservation is bounded by the bytes at hand, so a
// hostile count cannot make it allocate more than the input could describe.
bool xdr_xattr_acl(ByteReader& in, xattr_acl* acl) {
  if (!in.get_u32(&acl->acl_flags) || !in.get_u32(&acl->count)) return false;
  acl->entries.clear();
  acl->entries.reserve(std::min<size_t>(acl->count, in.remaining() / kWireAceSize));
  for (uint32_t k = 0; k < acl->count; ++k) {
    xattr_ace ace{};
    if (!xdr_xattr_ace(in, &ace)) return false;
    acl->entries.push_back(ace);
  }
  return true;
}

// The wire form of one entry's principal; false for a whotype the format has
// no code for, which must not silently become a named id.
bool wire_principal(const nfs4_ace& ace, xattr_ace* wire) {
  // The attribute holds ids only: a principal kept by name has none.
  if (acl_nfs4_who_is_kept(&ace)) return false;
  switch (ace.whotype) {
    case NFS4_WHO_NAMED:
      wire->special = 0;
      wire->who = static_cast<uint32_t>(ace.who_id);
      return true;
    case NFS4_WHO_OWNER:
    case NFS4_WHO_GROUP:
    case NFS4_WHO_EVERYONE:
      wire->special = 1;
      wire->who = ace.whotype;
      return true;
    default:
      return false;
  }
}

// Builds the in-memory entry for one decoded wire entry, or NULL with errno.
AcePtr entry_from_wire(const xattr_ace& wire, int is_directory) {
  uint32_t whotype = NFS4_WHO_NAMED;
  int32_t who_id = static_cast<int32_t>(wire.who);
  if (wire.special & kSpecialBit) {
    if (wire.who < NFS4_WHO_OWNER || wire.who > NFS4_WHO_EVERYONE) {
      print_error("Unknown id: 0x%08x\n", wire.who);
      errno = EINVAL;
      return nullptr;
    }
    whotype = wire.who;
    who_id = -1;
  }
  return AcePtr(nfs4_new_ace(is_directory, wire.type, wire.flags, wire.access_mask, whotype, who_id));
}

// Decodes a value whose size a size rule has taken (at least the header, and
// a whole number of entries): the stored count must match the size.
nfs4_acl* decode_value(std::span<const uint8_t> bytes, int is_directory) {
  const auto n = static_cast<uint32_t>((bytes.size() - kHeaderSize) / kWireAceSize);

  AclPtr acl(nfs4_new_acl(is_directory));
  if (!acl) return nullptr;

  xattr_acl wire{};
  const bool decoded = or_enomem(false, [&] {
    ByteReader reader(bytes);
    // A count above n runs out of bytes; one below n leaves entries the count
    // does not cover. Either way size and count disagree: refuse the value.
    if (!xdr_xattr_acl(reader, &wire) || wire.count != n) {
      errno = EINVAL;
      return false;
    }
    return true;
  });
  if (!decoded) return nullptr;
  acl->acl_flags = wire.acl_flags;

  for (const xattr_ace& entry : wire.entries) {
    AcePtr ace = entry_from_wire(entry, is_directory);
    if (!ace) return nullptr;
    if (acl_nfs4_insert_ace(acl.get(), ace.get(), acl->naces) != 0) return nullptr;
    ace.release();  // the ACL owns it now
  }
  return acl.release();
}

bool whole_entries(size_t size) { return size >= kHeaderSize && (size - kHeaderSize) % kWireAceSize == 0; }

}  // namespace

ssize_t acl_nfs4_xattr_pack(const nfs4_acl* acl, std::vector<uint8_t>* out) {
  if (!out) {
    errno = EINVAL;
    return -1;
  }
  out->clear();
  if (!acl) {
    errno = EINVAL;
    return -1;
  }
  const size_t length = kHeaderSize + size_t{kWireAceSize} * acl->naces;
  // Out is written only at the end, by a move that cannot throw: a failure
  // leaves it empty.
  return or_enomem(ssize_t{-1}, [&]() -> ssize_t {
    xattr_acl wire{acl->acl_flags, acl->naces, std::vector<xattr_ace>(acl->naces)};
    uint32_t i = 0;
    for (const nfs4_ace& ace : aces(acl)) {
      internal_check(i < acl->naces);
      xattr_ace& entry = wire.entries[i++];
      entry.type = ace.type;
      entry.flags = ace.flags;
      entry.access_mask = ace.access_mask;
      if (!wire_principal(ace, &entry)) {
        errno = EINVAL;
        return -1;
      }
    }
    std::vector<uint8_t> buffer(length, 0);
    ByteWriter writer(buffer);
    if (!xdr_xattr_acl(writer, wire)) return -1;
    *out = std::move(buffer);
    return static_cast<ssize_t>(length);
  });
}

nfs4_acl* acl_nfs4_xattr_unpack(std::span<const uint8_t> bytes, int is_directory) {
  const size_t size = bytes.size();
  if (const int error = acl_nfs4_xattr_size_error(size); error != 0) {
    // Only a size within the limit is worth a message.
    if (error == EINVAL) print_error("xattr size: %d is invalid\n", static_cast<int>(size));
    errno = error;
    return nullptr;
  }
  return decode_value(bytes, is_directory);
}

nfs4_acl* acl_nfs4_xattr_unpack_listing(std::span<const uint8_t> bytes, int is_directory) {
  if (const int error = acl_nfs4_xattr_listing_size_error(bytes.size()); error != 0) {
    errno = error;
    return nullptr;
  }
  return decode_value(bytes, is_directory);
}

int acl_nfs4_xattr_size_error(size_t size) {
  if (size > ACL_XATTR_MAX_SIZE) return E2BIG;
  if (size < ACL_XATTR_MIN_SIZE || !whole_entries(size)) return EINVAL;
  return 0;
}

int acl_nfs4_xattr_listing_size_error(size_t size) {
  if (size > ACL_XATTR_VALUE_MAX) return E2BIG;
  return whole_entries(size) ? 0 : EINVAL;
}
