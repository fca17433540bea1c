#include "xattr/acl_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "common/no_memory.h"
#include "text/entry_name_escape.h"
#include "xattr/acl_nfs4_xattr_pack.h"
#include "xattr/nfs4_wire_acl.h"
#include "xattr/wire_who.h"

namespace {

constexpr char kXdrName[] = "system.nfs4_acl_xdr";

bool is_sacl_type(uint32_t type) { return type == ACE4_SYSTEM_AUDIT_ACE_TYPE || type == ACE4_SYSTEM_ALARM_ACE_TYPE; }

int decode_wire(std::span<const uint8_t> bytes, WireForm form, bool listing, WireAcl* out) {
  return listing ? nfs4_wire_acl_decode_listing(bytes, form, out) : nfs4_wire_acl_decode(bytes, form, out);
}

// Appends the wire entries to acl, their principals mapped.
bool append_wire(nfs4_acl* acl, const WireAcl& wire) {
  for (const WireAce& entry : wire.aces) {
    AcePtr ace(nfs4_new_ace(acl->is_directory, entry.type, entry.flag, entry.access_mask, NFS4_WHO_OWNER, -1));
    if (!ace || wire_who_to_principal(entry.who, ace.get()) != 0) return false;
    if (acl_nfs4_insert_ace(acl, ace.get(), acl->naces) != 0) return false;
    ace.release();  // the ACL owns it now
  }
  return true;
}

nfs4_acl* decode_strings(AclEncoding encoding, std::span<const uint8_t> held, int is_directory, bool listing) {
  AclPtr acl(nfs4_new_acl(is_directory));
  if (!acl) return nullptr;
  WireAcl dacl;
  WireAcl sacl;
  if (encoding == AclEncoding::nfs40) {
    if (decode_wire(held, WireForm::kAcl40, listing, &dacl) != 0) return nullptr;
  } else {
    const std::optional<HeldPair> pair = held_pair_of(held);
    if (!pair) {
      errno = EINVAL;
      return nullptr;
    }
    if (decode_wire(pair->dacl, WireForm::kAcl41, listing, &dacl) != 0) return nullptr;
    if (!pair->sacl.empty() && decode_wire(pair->sacl, WireForm::kAcl41, listing, &sacl) != 0) return nullptr;
    acl->acl_flags = dacl.acl_flags.value_or(0);
  }
  if (!append_wire(acl.get(), dacl) || !append_wire(acl.get(), sacl)) return nullptr;
  return acl.release();
}

// The who strings the object keeps, by the principal they stand for, so
// that an entry an edit leaves alone keeps its bytes.
struct KeptWho {
  nfs4_ace principal;
  std::string who;
  bool taken = false;  // by an entry of the new list already
};

bool same_principal(const nfs4_ace& a, const nfs4_ace& b) {
  return a.whotype == b.whotype && a.who_id == b.who_id && a.who_name == b.who_name &&
         (a.flags & ACE4_IDENTIFIER_GROUP) == (b.flags & ACE4_IDENTIFIER_GROUP);
}

void collect_whos(const WireAcl& wire, std::vector<KeptWho>* whos) {
  for (const WireAce& entry : wire.aces) {
    KeptWho kept;
    kept.principal.flags = entry.flag & ACE4_IDENTIFIER_GROUP;
    if (wire_who_to_principal(entry.who, &kept.principal) != 0) continue;
    if (kept.principal.whotype != NFS4_WHO_NAMED || acl_nfs4_who_is_kept(&kept.principal)) continue;
    kept.who = entry.who;
    whos->push_back(std::move(kept));
  }
}

struct HeldWire {
  std::vector<KeptWho> whos;
  uint32_t sacl_flags = 0;
};

HeldWire held_wire(AclEncoding encoding, std::span<const uint8_t> held) {
  HeldWire result;
  if (held.empty()) return result;
  WireAcl wire;
  if (encoding == AclEncoding::nfs40) {
    if (nfs4_wire_acl_decode_listing(held, WireForm::kAcl40, &wire) == 0) collect_whos(wire, &result.whos);
    return result;
  }
  const std::optional<HeldPair> pair = held_pair_of(held);
  if (!pair) return result;
  if (nfs4_wire_acl_decode_listing(pair->dacl, WireForm::kAcl41, &wire) == 0) collect_whos(wire, &result.whos);
  if (!pair->sacl.empty() && nfs4_wire_acl_decode_listing(pair->sacl, WireForm::kAcl41, &wire) == 0) {
    collect_whos(wire, &result.whos);
    result.sacl_flags = wire.acl_flags.value_or(0);
  }
  return result;
}

// One principal may stand in the held bytes in two forms ("0" and
// "root@DOMAIN"): the entries take them in order, each form once, and only
// then again.
bool who_of(const nfs4_ace& ace, std::vector<KeptWho>* whos, std::string* who) {
  KeptWho* again = nullptr;
  for (KeptWho& kept : *whos) {
    if (!same_principal(kept.principal, ace)) continue;
    if (!kept.taken) {
      kept.taken = true;
      *who = kept.who;
      return true;
    }
    if (!again) again = &kept;
  }
  if (again) {
    *who = again->who;
    return true;
  }
  return wire_who_of_principal(ace, who) == 0;
}

ssize_t encode_strings(AclEncoding encoding, const nfs4_acl* acl, std::span<const uint8_t> held,
                       std::vector<uint8_t>* out) {
  if (encoding == AclEncoding::nfs40 && acl->acl_flags != 0) {
    errno = EINVAL;
    return -1;
  }
  HeldWire kept = held_wire(encoding, held);
  WireAcl dacl;
  WireAcl sacl;
  for (const nfs4_ace& ace : aces(acl)) {
    WireAce entry{ace.type, ace.flags, ace.access_mask, {}};
    if (!who_of(ace, &kept.whos, &entry.who)) return -1;
    WireAcl& part = encoding == AclEncoding::nfs41 && is_sacl_type(ace.type) ? sacl : dacl;
    part.aces.push_back(std::move(entry));
  }
  std::vector<uint8_t> dacl_bytes;
  if (encoding == AclEncoding::nfs40) {
    if (nfs4_wire_acl_encode(dacl, &dacl_bytes) < 0) return -1;
    *out = std::move(dacl_bytes);
    return static_cast<ssize_t>(out->size());
  }
  dacl.acl_flags = acl->acl_flags;
  sacl.acl_flags = kept.sacl_flags;
  std::vector<uint8_t> sacl_bytes;
  if (nfs4_wire_acl_encode(dacl, &dacl_bytes) < 0 || nfs4_wire_acl_encode(sacl, &sacl_bytes) < 0) return -1;
  *out = held_of_pair(dacl_bytes, sacl_bytes);
  return static_cast<ssize_t>(out->size());
}

ssize_t encode_xdr(const nfs4_acl* acl, std::vector<uint8_t>* out) {
  const ssize_t length = acl_nfs4_xattr_pack(acl, out);
  if (length < 0) return -1;
  if (length < static_cast<ssize_t>(ACL_XATTR_MIN_SIZE)) {
    out->clear();
    errno = EINVAL;
    return -1;
  }
  return length;
}

// The entry as its text names it, for a refusal.
std::string entry_principal(const nfs4_ace& ace) {
  const std::string name = escape_entry_name(ace.who_name);
  if (acl_nfs4_who_is_other_special(&ace)) return name;
  return ((ace.flags & ACE4_IDENTIFIER_GROUP) != 0 ? "group:" : "user:") + name;
}

}  // namespace

const char* acl_encoding_name(AclEncoding encoding) {
  switch (encoding) {
    case AclEncoding::xdr:
      return kXdrName;
    case AclEncoding::nfs40:
      return NFS4_ACL_XATTR_40;
    case AclEncoding::nfs41:
      return NFS4_DACL_XATTR;
  }
  return kXdrName;
}

std::optional<AclEncoding> acl_encoding_of_name(std::string_view name) {
  for (const AclEncoding encoding : {AclEncoding::xdr, AclEncoding::nfs40, AclEncoding::nfs41})
    if (name == acl_encoding_name(encoding)) return encoding;
  return std::nullopt;
}

bool acl_encoding_has_flags(AclEncoding encoding) { return encoding != AclEncoding::nfs40; }

std::optional<HeldPair> held_pair_of(std::span<const uint8_t> held) {
  uint32_t dacl_length = 0;
  if (held.size() < sizeof dacl_length) return std::nullopt;
  std::memcpy(&dacl_length, held.data(), sizeof dacl_length);
  const std::span<const uint8_t> rest = held.subspan(sizeof dacl_length);
  if (dacl_length > rest.size()) return std::nullopt;
  return HeldPair{rest.first(dacl_length), rest.subspan(dacl_length)};
}

std::vector<uint8_t> held_of_pair(std::span<const uint8_t> dacl, std::span<const uint8_t> sacl) {
  const auto dacl_length = static_cast<uint32_t>(dacl.size());
  std::vector<uint8_t> held(sizeof dacl_length + dacl.size() + sacl.size());
  std::memcpy(held.data(), &dacl_length, sizeof dacl_length);
  std::copy(dacl.begin(), dacl.end(), held.begin() + sizeof dacl_length);
  std::copy(sacl.begin(), sacl.end(), held.begin() + static_cast<std::ptrdiff_t>(sizeof dacl_length + dacl.size()));
  return held;
}

nfs4_acl* acl_encoding_decode(AclEncoding encoding, std::span<const uint8_t> held, int is_directory, bool listing) {
  if (encoding == AclEncoding::xdr)
    return listing ? acl_nfs4_xattr_unpack_listing(held, is_directory) : acl_nfs4_xattr_unpack(held, is_directory);
  return or_enomem(static_cast<nfs4_acl*>(nullptr), [&] { return decode_strings(encoding, held, is_directory, listing); });
}

ssize_t acl_encoding_encode(AclEncoding encoding, const nfs4_acl* acl, std::span<const uint8_t> held,
                            std::vector<uint8_t>* out) {
  out->clear();
  if (!acl) {
    errno = EINVAL;
    return -1;
  }
  if (encoding == AclEncoding::xdr) return encode_xdr(acl, out);
  return or_enomem(ssize_t{-1}, [&] {
    const ssize_t length = encode_strings(encoding, acl, held, out);
    if (length < 0) out->clear();
    return length;
  });
}

std::string acl_encoding_refusal(AclEncoding encoding, const nfs4_acl* acl) {
  const std::string attribute = acl_encoding_name(encoding);
  if (encoding == AclEncoding::nfs40 && acl->acl_flags != 0)
    return "ACL flags cannot be stored in " + attribute + ", which has none";
  if (encoding != AclEncoding::xdr) return {};
  uint32_t position = 0;
  for (const nfs4_ace& ace : aces(acl)) {
    if (acl_nfs4_who_is_kept(&ace)) {
      return "entry " + std::to_string(position) + " (" + entry_principal(ace) + ") cannot be stored in " +
             attribute + ", which holds only ids";
    }
    ++position;
  }
  return {};
}
