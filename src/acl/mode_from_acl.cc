#include "acl/mode_from_acl.h"

#include "common/messages.h"

namespace {

// The mode bits that read, write and execute give one principal class;
// everyone@ speaks for all three classes at once.
struct ClassBits {
  mode_t read;
  mode_t write;
  mode_t execute;
};

bool class_bits_for(uint32_t whotype, ClassBits* bits) {
  switch (whotype) {
    case NFS4_WHO_OWNER:
      *bits = {0400, 0200, 0100};
      return true;
    case NFS4_WHO_GROUP:
      *bits = {0040, 0020, 0010};
      return true;
    case NFS4_WHO_EVERYONE:
      *bits = {0444, 0222, 0111};
      return true;
    default:
      return false;
  }
}

// Only data read, data write and execute map onto mode bits.
mode_t mode_bits_of(const nfs4_ace& ace, const ClassBits& bits) {
  mode_t result = 0;
  if (ace.access_mask & ACE4_READ_DATA) result |= bits.read;
  if (ace.access_mask & ACE4_WRITE_DATA) result |= bits.write;
  if (ace.access_mask & ACE4_EXECUTE) result |= bits.execute;
  return result;
}

}  // namespace

void acl_nfs4_mode_from_acl(mode_t* mode, const nfs4_acl* acl) {
  if (!mode) return;
  mode_t allowed = 0;
  mode_t denied = 0;
  for (const nfs4_ace& ace : aces(acl)) {
    if (ace.type != ACE4_ACCESS_ALLOWED_ACE_TYPE && ace.type != ACE4_ACCESS_DENIED_ACE_TYPE) {
      print_error("Invalid ACE type: %d\n", static_cast<int>(ace.type));
      continue;
    }
    ClassBits bits{};
    if (!class_bits_for(ace.whotype, &bits)) continue;  // named users and groups have no mode bits
    if (ace.type == ACE4_ACCESS_ALLOWED_ACE_TYPE)
      allowed |= mode_bits_of(ace, bits);
    else
      denied |= mode_bits_of(ace, bits);
  }
  // A deny wins wherever it stands in the list.
  *mode |= allowed & ~denied;
}
