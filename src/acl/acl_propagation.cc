#include "acl/acl_propagation.h"

#include <cerrno>

#include "acl/trivial_acl.h"

nfs4_acl* acl_nfs4_propagate(const nfs4_acl* parent, const nfs4_acl* child) {
  if (!child) {
    errno = EINVAL;
    return nullptr;
  }
  if (child->acl_flags & ACL4_PROTECTED) return acl_nfs4_copy(child, child->is_directory);

  AclPtr result(nfs4_new_acl(child->is_directory));
  if (!result) return nullptr;
  result->acl_flags = child->acl_flags | ACL4_AUTO_INHERIT;
  for (const nfs4_ace& ace : aces(child)) {
    if (ace.flags & ACE4_INHERITED_ACE) continue;  // replaced by what the parent passes on now
    if (acl_nfs4_append_copy(result.get(), &ace) != 0) return nullptr;
  }
  if (!inherit_parent_aces(parent, result.get(), result->is_directory)) return nullptr;
  return result.release();
}
