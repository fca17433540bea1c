/*
 * Converts between the in-memory ACL and the held bytes of three encodings. The numeric form goes
 * straight to the xattr pack and unpack functions. The two string forms pass through WireAcl
 * lists, where every principal is a who string that is mapped on decode and spelled again on
 * encode. Several spellings can map to one principal, so an encode also reads the bytes the object
 * holds now and reuses their spellings. A caller therefore passes the same held bytes to the
 * encode that it decoded before editing.
 */
#include "xattr/acl_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "acl/principal.h"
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
  // Entries go in at position naces, so wire order is kept. NFS4_WHO_OWNER is just the starting
  // value until the who string is mapped. If mapping or insertion fails, the AcePtr still owns the
  // entry and frees it.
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
    // An empty sacl span means that the object has none, so it is skipped instead of being decoded
    // as a malformed list.
    if (!pair->sacl.empty() && decode_wire(pair->sacl, WireForm::kAcl41, listing, &sacl) != 0) return nullptr;
    // The ACL has one flag word and it takes the dacl's. The sacl's own word is dropped here, and
    // encoding recovers it from the held bytes.
    acl->acl_flags = dacl.acl_flags.value_or(0);
  }
  if (!append_wire(acl.get(), dacl) || !append_wire(acl.get(), sacl)) return nullptr;
  return acl.release();
}

// The who strings the object keeps, with the entry that wrote each, so
// that an entry an edit leaves alone keeps its bytes.
struct KeptWho {
  nfs4_ace principal;
  uint32_t type = 0;
  uint32_t flag = 0;
  uint32_t access_mask = 0;
  std::string who;
  bool taken = false;  // by an entry of the new list already
};

// The kept forms of one part (the dacl or the sacl): an entry takes a form
// only from the part it is written to, so that an edit of one part cannot
// change the bytes of the other.
using KeptWhos = std::vector<KeptWho>;

// Of the flags only the group bit counts, because uid 1000 and gid 1000 are different principals.
// A change to the inheritance or audit flags thus leaves the principal the same, and the edited
// entry can still find its old spelling.
bool same_principal(const nfs4_ace& a, const nfs4_ace& b) {
  return a.whotype == b.whotype && a.who_id == b.who_id && a.who_name == b.who_name &&
         (a.flags & ACE4_IDENTIFIER_GROUP) == (b.flags & ACE4_IDENTIFIER_GROUP);
}

bool same_entry(const KeptWho& kept, const nfs4_ace& ace) {
  return kept.type == ace.type && kept.flag == ace.flags && kept.access_mask == ace.access_mask &&
         same_principal(kept.principal, ace);
}

void collect_whos(const WireAcl& wire, KeptWhos* whos) {
  for (const WireAce& entry : wire.aces) {
    KeptWho kept;
    kept.principal.flags = entry.flag & ACE4_IDENTIFIER_GROUP;
    // A who that cannot be mapped is passed over, not reported: the collected forms are an aid to
    // spelling, and a missing one must not stop the encode.
    if (wire_who_to_principal(entry.who, &kept.principal) != 0) continue;
    // Special principals and kept names are left out, so whos_of_part spells them from the entry
    // itself. What remains are principals held by id, where "0" and a name in the domain can mean
    // the same one.
    if (kept.principal.whotype != NFS4_WHO_NAMED || acl_nfs4_who_is_kept(&kept.principal)) continue;
    kept.type = entry.type;
    kept.flag = entry.flag;
    kept.access_mask = entry.access_mask;
    kept.who = entry.who;
    whos->push_back(std::move(kept));
  }
}

struct HeldWire {
  KeptWhos dacl;
  KeptWhos sacl;  // empty for "system.nfs4_acl", which has one list
  // Carried over because the in-memory ACL has no place for it; 0 when no sacl was held.
  uint32_t sacl_flags = 0;
};

// Held bytes that do not split or decode give no forms and no error, so an ACL can still be
// encoded over a damaged attribute, with each principal spelled afresh.
HeldWire held_wire(AclEncoding encoding, std::span<const uint8_t> held) {
  HeldWire result;
  if (held.empty()) return result;
  WireAcl wire;
  if (encoding == AclEncoding::nfs40) {
    if (nfs4_wire_acl_decode_listing(held, WireForm::kAcl40, &wire) == 0) collect_whos(wire, &result.dacl);
    return result;
  }
  const std::optional<HeldPair> pair = held_pair_of(held);
  if (!pair) return result;
  if (nfs4_wire_acl_decode_listing(pair->dacl, WireForm::kAcl41, &wire) == 0) collect_whos(wire, &result.dacl);
  if (!pair->sacl.empty() && nfs4_wire_acl_decode_listing(pair->sacl, WireForm::kAcl41, &wire) == 0) {
    collect_whos(wire, &result.sacl);
    result.sacl_flags = wire.acl_flags.value_or(0);
  }
  return result;
}

// The who of each of a part's entries. One principal may stand in the held
// bytes in two forms ("0" and "root@DOMAIN"): first every entry that is
// still as it was held (type, flag, mask and principal) takes its own form;
// then the other entries take the principal's untaken forms in order; then
// any of its forms again; else the principal's own who.
int whos_of_part(const std::vector<const nfs4_ace*>& entries, KeptWhos* kept, std::vector<std::string>* whos) {
  whos->assign(entries.size(), {});
  std::vector<bool> chosen(entries.size(), false);
  // Gives entry i the first untaken form that matches and marks both as used. Without a match,
  // chosen[i] stays false for the next pass.
  const auto take = [&](size_t i, bool whole_entry) {
    for (KeptWho& form : *kept) {
      if (form.taken || !(whole_entry ? same_entry(form, *entries[i]) : same_principal(form.principal, *entries[i])))
        continue;
      form.taken = true;
      (*whos)[i] = form.who;
      chosen[i] = true;
      return;
    }
  };
  // Whole-entry matches must finish before looser ones start. Say "0" with mask 0x2 and
  // "root@DOMAIN" with mask 0x1 are held, and a new uid 0 entry with mask 0x20 is put first. The
  // two old entries claim their own forms here, the second pass finds none untaken, and the last
  // gives the new entry "0" again. In a single pass the new entry would take "0" from its owner.
  for (size_t i = 0; i < entries.size(); ++i) take(i, true);
  for (size_t i = 0; i < entries.size(); ++i)
    if (!chosen[i]) take(i, false);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (chosen[i]) continue;
    const auto again = std::find_if(kept->begin(), kept->end(),
                                    [&](const KeptWho& form) { return same_principal(form.principal, *entries[i]); });
    if (again != kept->end()) {
      (*whos)[i] = again->who;
    } else if (wire_who_of_principal(*entries[i], &(*whos)[i]) != 0) {
      return -1;
    }
  }
  return 0;
}

int encode_part(const std::vector<const nfs4_ace*>& entries, KeptWhos* kept, WireAcl* part) {
  std::vector<std::string> whos;
  if (whos_of_part(entries, kept, &whos) != 0) return -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const nfs4_ace& ace = *entries[i];
    part->aces.push_back(WireAce{ace.type, ace.flags, ace.access_mask, std::move(whos[i])});
  }
  return 0;
}

ssize_t encode_strings(AclEncoding encoding, const nfs4_acl* acl, std::span<const uint8_t> held,
                       std::vector<uint8_t>* out) {
  // This encoding has no flag word, so nonzero flags are refused rather than silently lost.
  if (encoding == AclEncoding::nfs40 && acl->acl_flags != 0) {
    errno = EINVAL;
    return -1;
  }
  HeldWire kept = held_wire(encoding, held);
  std::vector<const nfs4_ace*> dacl_entries;
  std::vector<const nfs4_ace*> sacl_entries;
  // Splits by type only for the NFSv4.1 pair, keeping the order within each part. For
  // "system.nfs4_acl" audit and alarm entries stay in the one list, and sacl_entries is empty.
  for (const nfs4_ace& ace : aces(acl))
    (encoding == AclEncoding::nfs41 && is_sacl_type(ace.type) ? sacl_entries : dacl_entries).push_back(&ace);
  WireAcl dacl;
  WireAcl sacl;
  if (encode_part(dacl_entries, &kept.dacl, &dacl) != 0 || encode_part(sacl_entries, &kept.sacl, &sacl) != 0)
    return -1;
  std::vector<uint8_t> dacl_bytes;
  if (encoding == AclEncoding::nfs40) {
    if (nfs4_wire_acl_encode(dacl, &dacl_bytes) < 0) return -1;
    *out = std::move(dacl_bytes);
    return static_cast<ssize_t>(out->size());
  }
  // Set only on this path; the NFSv4.0 list above is encoded with acl_flags unset.
  dacl.acl_flags = acl->acl_flags;
  sacl.acl_flags = kept.sacl_flags;
  std::vector<uint8_t> sacl_bytes;
  // The sacl is encoded even with no entries, so its flag word is still carried.
  if (nfs4_wire_acl_encode(dacl, &dacl_bytes) < 0 || nfs4_wire_acl_encode(sacl, &sacl_bytes) < 0) return -1;
  *out = held_of_pair(dacl_bytes, sacl_bytes);
  return static_cast<ssize_t>(out->size());
}

ssize_t encode_xdr(const nfs4_acl* acl, std::vector<uint8_t>* out) {
  const ssize_t length = acl_nfs4_xattr_pack(acl, out);
  if (length < 0) return -1;
  // A packed result below the minimum size counts as a failure, and the buffer is emptied so that
  // no partial value is left in it.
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
      // The pair goes by its dacl name alone, so acl_encoding_of_name, which searches these names,
      // does not accept "system.nfs4_sacl".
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

// With a length word of 40 and 48 bytes after it, the dacl is the first 40 and the sacl the last
// 8. Fewer than 4 bytes, or a length beyond the rest, gives nullopt. Both spans point into held,
// which must outlive them.
std::optional<HeldPair> held_pair_of(std::span<const uint8_t> held) {
  uint32_t dacl_length = 0;
  if (held.size() < sizeof dacl_length) return std::nullopt;
  // Copied out because the bytes need not be aligned for a 32-bit read.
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
  // Cleared before held is read, so held must not be a view of *out.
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

// Foretells what encoding would reject, so its tests must stay in step with the encoders. The
// first obstacle found is the one reported. Unlike acl_encoding_encode, it needs a non-null acl.
std::string acl_encoding_refusal(AclEncoding encoding, const nfs4_acl* acl) {
  const std::string attribute = acl_encoding_name(encoding);
  if (encoding == AclEncoding::nfs40 && acl->acl_flags != 0)
    return "ACL flags cannot be stored in " + attribute + ", which has none";
  uint32_t position = 0;
  for (const nfs4_ace& ace : aces(acl)) {
    if (acl_nfs4_who_is_kept(&ace)) {
      const std::string entry =
          "entry " + std::to_string(position) + " (" + entry_principal(ace) + ") cannot be stored in " + attribute;
      if (encoding == AclEncoding::xdr) return entry + ", which holds only ids";
      // Measures the raw name, not the escaped one shown in the message: 1024 bytes pass and 1025
      // are refused.
      if (ace.who_name.size() > WIRE_WHO_MAX)
        return entry + ", whose principals are at most " + std::to_string(WIRE_WHO_MAX) + " bytes long";
      // Stored, the name would be read back as the special principal.
      if (acl_nfs4_name_spells_special(ace.who_name)) return entry + ", where it names a special principal";
    }
    // Counts every entry from 0, storable or not, so a foreign group after OWNER@ is reported as
    // entry 1.
    ++position;
  }
  return {};
}
