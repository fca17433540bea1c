#include "acl/trivial_acl.h"

#include <cerrno>
#include <cstring>

#include "acl/mode_from_acl.h"
#include "common/messages.h"

namespace {

// What every trivial allow entry grants regardless of the mode.
constexpr uint32_t kOwnerBase = ACE4_READ_NAMED_ATTRS | ACE4_WRITE_NAMED_ATTRS | ACE4_READ_ATTRIBUTES |
                                ACE4_WRITE_ATTRIBUTES | ACE4_READ_ACL | ACE4_WRITE_ACL | ACE4_WRITE_OWNER |
                                ACE4_SYNCHRONIZE;
constexpr uint32_t kOthersBase = ACE4_READ_NAMED_ATTRS | ACE4_READ_ATTRIBUTES | ACE4_READ_ACL | ACE4_SYNCHRONIZE;
// A mode's write bit stands for all of these.
constexpr uint32_t kWriteSet = ACE4_WRITE_DATA | ACE4_APPEND_DATA | ACE4_DELETE_CHILD;

// The allow mask of one class from its three mode bits (read, write, execute
// at `shift`: 6 owner, 3 group, 0 others).
uint32_t allow_mask(uint32_t base, mode_t mode, int shift) {
  const mode_t bits = (mode >> shift) & 07;
  uint32_t mask = base;
  if (bits & 04) mask |= ACE4_READ_DATA;
  if (bits & 02) mask |= kWriteSet;
  if (bits & 01) mask |= ACE4_EXECUTE;
  return mask;
}

struct TrivialMasks {
  uint32_t owner_allow;
  uint32_t group_allow;
  uint32_t everyone_allow;
  uint32_t owner_deny;      // what group or others may do and the owner may not
  uint32_t group_deny;      // what others may do and the group may not
  uint32_t owner_preallow;  // what the group deny would take from the owner too
};

TrivialMasks trivial_masks(mode_t mode) {
  TrivialMasks m{};
  m.owner_allow = allow_mask(kOwnerBase, mode, 6);
  m.group_allow = allow_mask(kOthersBase, mode, 3);
  m.everyone_allow = allow_mask(kOthersBase, mode, 0);
  m.owner_deny = (m.group_allow | m.everyone_allow) & ~m.owner_allow;
  m.group_deny = m.everyone_allow & ~m.group_allow;
  m.owner_preallow = m.group_deny & ~m.owner_deny;
  return m;
}

bool append_ace(nfs4_acl* child, int is_directory, uint32_t type, uint32_t flags, uint32_t mask, uint32_t whotype,
                int32_t who_id) {
  AcePtr ace(nfs4_new_ace(is_directory, type, flags, mask, whotype, who_id));
  if (!ace || acl_nfs4_insert_ace(child, ace.get(), child->naces) != 0) return false;
  ace.release();  // the child owns it now
  return true;
}

// The child's copy of a parent entry, with the flags it inherits: the same
// principal, a kept name included.
bool append_inherited(nfs4_acl* child, int is_directory, const nfs4_ace& parent_ace, uint32_t flags) {
  AcePtr ace(nfs4_new_ace(is_directory, parent_ace.type, flags, parent_ace.access_mask, parent_ace.whotype,
                          parent_ace.who_id));
  if (!ace || acl_nfs4_copy_who_name(ace.get(), &parent_ace) != 0) return false;
  if (acl_nfs4_insert_ace(child, ace.get(), child->naces) != 0) return false;
  ace.release();  // the child owns it now
  return true;
}

bool append_special(nfs4_acl* child, int is_directory, uint32_t type, uint32_t flags, uint32_t mask,
                    uint32_t whotype) {
  return append_ace(child, is_directory, type, flags, mask, whotype, -1);
}

// The flags a parent entry passes on to an object of the given kind, or false
// when the object does not inherit it.
bool inherited_flags(const nfs4_ace& parent_ace, int is_directory, uint32_t* flags) {
  const uint32_t f = parent_ace.flags;
  if (!(f & (ACE4_FILE_INHERIT_ACE | ACE4_DIRECTORY_INHERIT_ACE))) return false;
  if (parent_ace.type != ACE4_ACCESS_ALLOWED_ACE_TYPE && parent_ace.type != ACE4_ACCESS_DENIED_ACE_TYPE)
    return false;
  if (is_directory) {
    if (f & ACE4_NO_PROPAGATE_INHERIT_ACE) {
      // No further propagation: only a directory-inheritable entry reaches
      // the directory, and it stops there.
      if (!(f & ACE4_DIRECTORY_INHERIT_ACE)) return false;
      *flags = (f & ~ACE4_INHERITANCE_FLAGS) | ACE4_INHERITED_ACE;
    } else if (f & ACE4_DIRECTORY_INHERIT_ACE) {
      *flags = (f & ~ACE4_INHERIT_ONLY_ACE) | ACE4_INHERITED_ACE;
    } else {
      // Meant for files only: the directory passes it on to the files below
      // without being granted it itself.
      *flags = f | ACE4_INHERIT_ONLY_ACE | ACE4_INHERITED_ACE;
    }
    return true;
  }
  if (!(f & ACE4_FILE_INHERIT_ACE)) return false;
  *flags = (f & ~ACE4_INHERITANCE_FLAGS) | ACE4_INHERITED_ACE;  // a file passes nothing on
  return true;
}

}  // namespace

bool inherit_parent_aces(const nfs4_acl* parent, nfs4_acl* child, int is_directory) {
  if (!child) return false;
  for (const nfs4_ace& ace : aces(parent)) {
    uint32_t flags = 0;
    if (!inherited_flags(ace, is_directory, &flags)) continue;
    if (!append_inherited(child, is_directory, ace, flags)) return false;
  }
  return true;
}

bool calculate_inherited_acl(const nfs4_acl* parent, nfs4_acl* child, mode_t mode, bool inherit,
                             int is_directory) {
  if (!child || (inherit && !parent)) {
    errno = EINVAL;
    return false;
  }
  if (inherit) return inherit_parent_aces(parent, child, is_directory);

  const TrivialMasks m = trivial_masks(mode);
  if (m.owner_preallow &&
      !append_special(child, is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, m.owner_preallow, NFS4_WHO_OWNER))
    return false;
  if (m.owner_deny &&
      !append_special(child, is_directory, ACE4_ACCESS_DENIED_ACE_TYPE, 0, m.owner_deny, NFS4_WHO_OWNER))
    return false;
  if (m.group_deny && !append_special(child, is_directory, ACE4_ACCESS_DENIED_ACE_TYPE, ACE4_IDENTIFIER_GROUP,
                                      m.group_deny, NFS4_WHO_GROUP))
    return false;
  // Inherited entries go between the trivial denies and allows: the owner and
  // group denies still come first, and an inherited deny still precedes the
  // trivial allows it would otherwise be shadowed by.
  if (parent && !inherit_parent_aces(parent, child, is_directory)) return false;
  return append_special(child, is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, m.owner_allow, NFS4_WHO_OWNER) &&
         append_special(child, is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, ACE4_IDENTIFIER_GROUP, m.group_allow,
                        NFS4_WHO_GROUP) &&
         append_special(child, is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, m.everyone_allow,
                        NFS4_WHO_EVERYONE);
}

nfs4_acl* acl_nfs4_strip(const nfs4_acl* acl) {
  mode_t mode = 0;
  acl_nfs4_mode_from_acl(&mode, acl);
  AclPtr stripped(nfs4_new_acl(acl ? acl->is_directory : 0));
  if (!stripped) return nullptr;
  if (!calculate_inherited_acl(nullptr, stripped.get(), mode, false, stripped->is_directory)) {
    const int saved_errno = errno;
    print_error("Failed to calculate_inherited_acl: %s\n", std::strerror(saved_errno));
    stripped.reset();
    errno = saved_errno;  // the caller reports it again with the path
    return nullptr;
  }
  return stripped.release();
}

bool acl_nfs4_is_trivial(const nfs4_acl* acl) {
  if (acl == nullptr || acl->acl_flags != 0) return false;
  // Audit and alarm entries are never trivial; ruling them out first also
  // keeps the mode computation from reporting them.
  for (const nfs4_ace& ace : aces(acl)) {
    if (ace.type != ACE4_ACCESS_ALLOWED_ACE_TYPE && ace.type != ACE4_ACCESS_DENIED_ACE_TYPE) return false;
  }
  mode_t mode = 0;
  acl_nfs4_mode_from_acl(&mode, acl);
  AclPtr trivial(nfs4_new_acl(acl->is_directory));
  if (!trivial || !calculate_inherited_acl(nullptr, trivial.get(), mode, false, acl->is_directory)) return false;
  return acl_nfs4_acl_equal(acl, trivial.get());
}
