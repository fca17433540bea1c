// The byte forms of the ACL attributes a Linux NFS client shows, whose
// principals are strings: "system.nfs4_acl" holds an NFSv4.0 fattr4_acl (a
// count, then per entry type, flag, access_mask and who), and
// "system.nfs4_dacl" and "system.nfs4_sacl" an NFSv4.1 nfsacl41 (a flag
// word, then the same counted entries). Words are big-endian; who is an XDR
// string: its length, its bytes, and zero bytes up to a multiple of four.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr char NFS4_ACL_XATTR_40[] = "system.nfs4_acl";
inline constexpr char NFS4_DACL_XATTR[] = "system.nfs4_dacl";
inline constexpr char NFS4_SACL_XATTR[] = "system.nfs4_sacl";

// The longest who taken either way: NFS4_OPAQUE_LIMIT, the bound the Linux
// client puts on a name it maps.
inline constexpr uint32_t WIRE_WHO_MAX = 1024;
// The most entries the editing decoder takes, as for "system.nfs4_acl_xdr".
inline constexpr uint32_t WIRE_ACL_MAX_ACES = 128;
// The largest value one extended attribute holds.
inline constexpr uint32_t WIRE_ACL_VALUE_MAX = 65536;

// One entry as it stands on the wire; who is kept byte for byte.
struct WireAce {
  uint32_t type = 0;
  uint32_t flag = 0;
  uint32_t access_mask = 0;
  std::string who;

  bool operator==(const WireAce&) const = default;
};

// A whole value: acl_flags is present exactly in the NFSv4.1 form.
struct WireAcl {
  std::optional<uint32_t> acl_flags;
  std::vector<WireAce> aces;

  bool operator==(const WireAcl&) const = default;
};

enum class WireForm {
  kAcl40,   // fattr4_acl: no flag word
  kAcl41,   // nfsacl41: a flag word first
};

// The form of the named attribute, or nullopt for a name of neither form.
std::optional<WireForm> wire_form_of_xattr(const char* name);

// Encodes acl into *out (replaced whole); its form follows acl_flags. Returns
// the encoded length, or -1 with EINVAL (out missing, an empty who, one
// longer than WIRE_WHO_MAX or one holding a NUL byte) or ENOMEM, *out then left empty. The entry
// count is not limited here; the decoders and the kernel set the bounds.
ssize_t nfs4_wire_acl_encode(const WireAcl& acl, std::vector<uint8_t>* out);

// Decodes a value of the given form into *out (replaced whole). 0, or -1
// with errno: E2BIG (no message) for a value above WIRE_ACL_VALUE_MAX bytes
// or a count above WIRE_ACL_MAX_ACES; EINVAL, after the message
// "xattr size: %d is invalid\n" with the value's size, for a value that does
// not decode: too short for its count, a who that is empty, longer than
// WIRE_WHO_MAX or holds a NUL byte, padding that is not zero, or bytes after the last entry;
// ENOMEM. *out is left empty on failure.
int nfs4_wire_acl_decode(std::span<const uint8_t> bytes, WireForm form, WireAcl* out);

// The decoder for reading only, which must show whatever another writer
// could store: any count the value's size allows, and no message. Otherwise
// as nfs4_wire_acl_decode.
int nfs4_wire_acl_decode_listing(std::span<const uint8_t> bytes, WireForm form, WireAcl* out);
