/*
 * Loads an object's ACL and looks up the ids in its entries, for one path through act_on_held_path
 * or for a tree through a visitor; both end in survey_object. A record found orphaned passes here
 * just as a held one does: only an unknown answer or a failed load gives 1.
 */
#include "cli/orphan_survey.h"


#include <cerrno>

#include "acl/id_record.h"
#include "cli/apply_action.h"
#include "common/messages.h"

namespace {

int survey_object(const ActionCore& core, const char* path, AclObject object, mode_t type) {
  const AclPtr acl(acl_load(core.store(), object, acl_nfs4_mode_is_directory(type), nullptr, path));
  if (!acl) {
    print_error("Failed to instantiate ACL.\n");
    return 1;
  }
  uint32_t position = 0;
  for (const nfs4_ace* ace = acl_nfs4_first_ace(acl.get()); ace; ace = ace->next, ++position) {
    // Entries without a local id are skipped before any lookup. An unknown answer on the third
    // entry is reported at position 2, with the errno the lookup left.
    if (acl_nfs4_names_local_id(ace) && id_record_of(*ace) == IdRecord::unknown) {
      report_unanswered_id(path, position, *ace, errno);
      return 1;
    }
  }
  return 0;
}

class SurveyVisitor final : public WalkVisitor {
 public:
  explicit SurveyVisitor(const ActionCore& core) : core_(core) {}

  int visit(const WalkObject& object) override {
    return survey_object(core_, object.shown.c_str(), object.object, object.type);
  }

  // Any failure ends the survey: a part of the tree left unseen leaves its
  // ids unasked.
  int fail(const WalkFailure& failure) override { return report_walk_failure(failure, false); }

 private:
  const ActionCore& core_;
};

}  // namespace

int survey_path(const ActionCore& core, const char* path, const struct stat* st) {
  return act_on_held_path(path, st,
                          [&](AclObject object, mode_t type) { return survey_object(core, path, object, type); });
}

int survey_tree(const ActionCore& core, const WalkStart& start) {
  SurveyVisitor visitor(core);
  // A walk's -1 becomes 1 as well.
  return walk_with_progress(core, start, visitor) == 0 ? 0 : 1;
}
