/*
 * Finds the ACL entries whose user or group id has no record and reports them per object. The
 * audit asks id_record_of about each entry that names a local id and gathers the orphaned ones
 * into one section for render_audit_report. An id whose lookup gives no answer fails the object.
 */
#include "cli/audit_orphans.h"

#include <cerrno>
#include <string>

#include "acl/id_record.h"

namespace {

class OrphansAudit final : public ObjectAudit {
 public:
  OrphansAudit(bool json, int format_options) : json_(json), format_options_(format_options) {}

  bool audit(const AuditedObject& object, const AclRead& read, std::string* report) override {
    EntrySection orphaned{"", "entries", {}};
    for (const PositionedEntry& entry : all_entries(read.acl.get())) {
      // A principal kept as another system names it has no local id to lose.
      if (!acl_nfs4_names_local_id(entry.ace)) continue;
      switch (id_record_of(*entry.ace)) {
        case IdRecord::held:
          break;
        case IdRecord::orphaned:
          orphaned.entries.push_back(entry);
          break;
        case IdRecord::unknown:
          // Returning here drops the orphans gathered so far, so an object is never reported from
          // a partial check.
          report_unanswered_id(object.path, entry.position, *entry.ace, errno);
          return false;
      }
    }
    if (orphaned.entries.empty()) return true;
    return render_audit_report({object.path, {}, {std::move(orphaned)}}, json_, format_options_, report);
  }

 private:
  const bool json_;
  const int format_options_;
};

}  // namespace

std::unique_ptr<ObjectAudit> make_orphans_audit(bool json, int format_options) {
  return std::make_unique<OrphansAudit>(json, format_options);
}
