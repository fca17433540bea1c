#include "acl/acl_propagation.h"

#include <cerrno>

#include "acl/trivial_acl.h"

namespace {

// Whether acl holds an entry equal to ace once the inherited flag is set
// aside on both: inheriting ace again would only double it.
bool holds_aside_inherited(const nfs4_acl* acl, const nfs4_ace& ace) {
  nfs4_ace probe = ace;
  probe.flags &= ~ACE4_INHERITED_ACE;
  for (const nfs4_ace& held : aces(acl)) {
    nfs4_ace candidate = held;
    candidate.flags &= ~ACE4_INHERITED_ACE;
    if (acl_nfs4_ace_equal(&candidate, &probe)) return true;
  }
  return false;
}

}  // namespace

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
  // What the parent passes on comes first as the inheritance rules give it;
  // an entry that the new ACL already holds (an own entry that the same edit
  // gave to every object, or the same entry passed on twice) is left out.
  AclPtr inherited(nfs4_new_acl(child->is_directory));
  if (!inherited || !inherit_parent_aces(parent, inherited.get(), inherited->is_directory)) return nullptr;
  for (const nfs4_ace& ace : aces(inherited.get())) {
    if (holds_aside_inherited(result.get(), ace)) continue;
    if (acl_nfs4_append_copy(result.get(), &ace) != 0) return nullptr;
  }
  return result.release();
}
