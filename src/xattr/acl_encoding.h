// The attributes an ACL is kept in, and the byte form of each: the server
// side's "system.nfs4_acl_xdr" (numeric principals), and the Linux NFS
// client's "system.nfs4_acl" (NFSv4.0, no ACL flags) and
// "system.nfs4_dacl" with "system.nfs4_sacl" (NFSv4.1). The bytes held for
// an object ("held") are what its attributes store, in one buffer: for the
// two NFSv4.1 attributes, the dacl's length (a 32-bit word in host order),
// the dacl, then the sacl (nothing when it has none).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/nfs4_acl.h"

enum class AclEncoding {
  xdr,    // "system.nfs4_acl_xdr"
  nfs40,  // "system.nfs4_acl"
  nfs41,  // "system.nfs4_dacl" and "system.nfs4_sacl"
};

// The attribute's name as messages and --xattr give it ("system.nfs4_dacl"
// for the pair).
const char* acl_encoding_name(AclEncoding encoding);
// The encoding an attribute name stands for, or nullopt.
std::optional<AclEncoding> acl_encoding_of_name(std::string_view name);
// Whether the encoding keeps ACL flags (all but "system.nfs4_acl").
bool acl_encoding_has_flags(AclEncoding encoding);

// The held bytes of the NFSv4.1 pair, and the pair as held bytes.
struct HeldPair {
  std::span<const uint8_t> dacl;
  std::span<const uint8_t> sacl;
};
std::optional<HeldPair> held_pair_of(std::span<const uint8_t> held);
std::vector<uint8_t> held_of_pair(std::span<const uint8_t> dacl, std::span<const uint8_t> sacl);

// Decodes held bytes into a new ACL owned by the caller, or NULL with errno
// as the encoding's decoder says (the editing decoder's messages; none from
// the reading one, which listing selects). The NFSv4.1 ACL is the dacl's
// entries, then the sacl's, with the dacl's flags.
nfs4_acl* acl_encoding_decode(AclEncoding encoding, std::span<const uint8_t> held, int is_directory, bool listing);

// Encodes acl into *out (replaced whole) as held bytes; held, when not
// empty, is what the object keeps now: a principal written there in a form
// of its own ("1000" for a uid with a name) is written so again, and the
// sacl's flag word stays. The length, or -1 with errno and no message
// (EINVAL for what the encoding cannot hold, ENOMEM, a lookup's reason).
ssize_t acl_encoding_encode(AclEncoding encoding, const nfs4_acl* acl, std::span<const uint8_t> held,
                            std::vector<uint8_t>* out);

// Why acl cannot be stored in the encoding's attribute, as a message's
// tail ("entry 2 (user:bob@other.example) cannot be stored in
// system.nfs4_acl_xdr, which holds only ids"), or "" when it can: a kept
// principal in the ids-only attribute, or in the others one longer than
// WIRE_WHO_MAX bytes or spelling "OWNER@", "GROUP@" or "EVERYONE@"; ACL
// flags in "system.nfs4_acl".
std::string acl_encoding_refusal(AclEncoding encoding, const nfs4_acl* acl);
