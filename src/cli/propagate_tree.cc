#include "cli/propagate_tree.h"

#include <memory>
#include <vector>

#include "acl/acl_propagation.h"
#include "acl/nfs4_acl.h"
#include "cli/apply_action.h"
#include "common/escape.h"
#include "common/messages.h"
#include "xattr/acl_encoding.h"
#include "xattr/object_acl.h"
#include "xattr/xattr_access.h"

namespace {

std::shared_ptr<const nfs4_acl> shared(nfs4_acl* acl) { return {acl, AclDeleter{}}; }

class PropagateVisitor final : public CoreVisitor {
 public:
  using CoreVisitor::CoreVisitor;

 private:
  int act(const WalkObject& object) override {
    const char* path = object.shown.c_str();
    const int is_directory = acl_nfs4_mode_is_directory(object.type);
    std::vector<uint8_t> held;
    AclPtr acl(acl_load(core_.store(), object.object, is_directory, &held, path));
    if (!acl) {
      print_error("Failed to instantiate ACL.\n");
      return 1;
    }
    // The top is where the inheritable entries come from: it keeps its ACL.
    if (object.depth == 0) {
      core_.count_unchanged();
      return pass_on(object, std::move(acl));
    }

    const nfs4_acl* parent = parent_acl(object);
    if (!parent) {
      print_error("Failed to instantiate ACL.\n");
      return 1;
    }
    AclPtr propagated(acl_nfs4_propagate(parent, acl.get()));
    if (!propagated) {
      warn_errno_msg("%s: cannot compute the inherited entries", escape_control_characters(path).c_str());
      return 1;
    }
    // An attribute without ACL flags ("system.nfs4_acl") gets none set.
    if (!acl_encoding_has_flags(core_.store().encoding(object.object))) propagated->acl_flags = 0;
    if (propagated->naces == 0) {
      // An ACL without entries cannot be stored, and would let nobody in.
      warn_msg("%s: ACL kept as it is: it inherits nothing now and has no entries of its own",
               escape_control_characters(path).c_str());
      core_.count_unchanged();
      return pass_on(object, std::move(acl));
    }
    // Storing what is already stored would only cost a round trip; test mode
    // shows every object all the same.
    if (!core_.plan().test_mode && acl_nfs4_acl_same(acl.get(), propagated.get())) {
      core_.count_unchanged();
      return pass_on(object, std::move(propagated));
    }
    // What the directory should hold is what its contents inherit from,
    // also when it could not be stored on the directory itself.
    const int result = core_.show_or_store(path, object.object, propagated.get(), &held);
    pass_on(object, std::move(propagated));
    return result;
  }

  // A directory whose ACL could not be read or computed left nothing.
  bool contents_follow_failure(const WalkObject& object) const override { return *object.contents != nullptr; }

  static const nfs4_acl* parent_acl(const WalkObject& object) {
    if (!object.parent || !*object.parent) return nullptr;
    return static_cast<const nfs4_acl*>(object.parent->get());
  }

  // A directory's ACL as it now stands is what its contents inherit from.
  static int pass_on(const WalkObject& object, AclPtr acl) {
    if (object.contents) *object.contents = shared(acl.release());
    return 0;
  }
};

}  // namespace

int propagate_tree(const ActionCore& core, const WalkStart& start) {
  PropagateVisitor visitor(core);
  return walk_with_progress(core, start, visitor);
}
