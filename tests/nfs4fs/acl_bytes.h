// The file system's own view of the "system.nfs4_acl_xdr" bytes, as a server
// would have it: whether a value is a well-formed encoding, and the trivial
// ACL that a new object gets for its mode. Independent of the tool's codec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

namespace nfs4fs {

// 8 + 20 * n bytes, count word n, special 0 or 1, special who 1 to 3, type
// at most 3.
bool is_well_formed_acl(std::span<const uint8_t> bytes);

// owner@, group@ and everyone@ allow entries carrying the mode's read, write
// and execute bits on top of what every principal may always do.
std::vector<uint8_t> trivial_acl_for_mode(mode_t mode);

}  // namespace nfs4fs
