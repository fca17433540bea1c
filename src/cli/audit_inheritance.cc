#include "cli/audit_inheritance.h"

#include <cerrno>
#include <cstring>

#include "acl/acl_propagation.h"
#include "common/escape.h"
#include "common/messages.h"

namespace {

std::vector<PositionedEntry> inherited_entries(const nfs4_acl* acl) {
  std::vector<PositionedEntry> inherited;
  for (const PositionedEntry& entry : all_entries(acl)) {
    if (entry.ace->flags & ACE4_INHERITED_ACE) inherited.push_back(entry);
  }
  return inherited;
}

std::shared_ptr<const nfs4_acl> shared(AclPtr acl) { return {acl.release(), AclDeleter{}}; }

class InheritanceAudit final : public ObjectAudit {
 public:
  InheritanceAudit(bool json, int format_options) : json_(json), format_options_(format_options) {}

  bool audit(const AuditedObject& object, const AclRead& read, std::string* report) override {
    const WalkObject* walked = object.walked;
    if (!walked) return true;  // a path given without -R has no parent to inherit from
    // The top keeps its ACL and passes it on.
    if (walked->depth == 0) return pass_on(*walked, acl_nfs4_copy(read.acl.get(), read.acl->is_directory));
    // Below a directory whose ACL could not be read nothing can be checked;
    // that directory's failure has been reported.
    if (!walked->parent || !*walked->parent) return true;
    const auto* parent = static_cast<const nfs4_acl*>(walked->parent->get());
    AclPtr expected(acl_nfs4_propagate(parent, read.acl.get()));
    if (!expected) {
      warn_errno_msg("%s: cannot compute the inherited entries", escape_control_characters(object.path).c_str());
      return false;
    }
    // Propagation keeps an ACL that would be left without entries.
    if (expected->naces == 0) expected.reset(acl_nfs4_copy(read.acl.get(), read.acl->is_directory));
    if (!expected) {
      warn_errno_msg("%s: cannot compute the inherited entries", escape_control_characters(object.path).c_str());
      return false;
    }
    InheritanceDrift drift = inheritance_drift(read.acl.get(), expected.get());
    if (!drift.lacks.empty() || !drift.stale.empty()) {
      mark_difference();
      const AuditReport drifted{
          object.path, {}, {{"lacks", "lacks", std::move(drift.lacks)}, {"stale", "stale", std::move(drift.stale)}}};
      if (!render_audit_report(drifted, json_, format_options_, report)) return false;
    }
    return pass_on(*walked, expected.release());
  }

 private:
  // What the directory's contents inherit from: its ACL as propagation
  // would leave it. False after a message when it cannot be kept.
  static bool pass_on(const WalkObject& walked, nfs4_acl* acl) {
    AclPtr kept(acl);
    if (!walked.contents) return true;
    if (!kept) {
      warn_errno_msg("%s: cannot keep the ACL for the objects below", escape_control_characters(walked.shown).c_str());
      return false;
    }
    *walked.contents = shared(std::move(kept));
    return true;
  }

  const bool json_;
  const int format_options_;
};

}  // namespace

InheritanceDrift inheritance_drift(const nfs4_acl* current, const nfs4_acl* expected) {
  InheritanceDrift drift;
  drift.stale = inherited_entries(current);
  for (const PositionedEntry& due : inherited_entries(expected)) {
    bool held = false;
    for (auto it = drift.stale.begin(); it != drift.stale.end(); ++it) {
      if (acl_nfs4_ace_equal(it->ace, due.ace)) {
        drift.stale.erase(it);
        held = true;
        break;
      }
    }
    if (!held) drift.lacks.push_back(due);
  }
  return drift;
}

std::unique_ptr<ObjectAudit> make_inheritance_audit(bool json, int format_options) {
  return std::make_unique<InheritanceAudit>(json, format_options);
}
