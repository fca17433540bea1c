/*
 * Implements the audit for --who: audit walks the whole ACL so that positions stay those of the
 * full list, keeps the entries naming one of the principals, and renders them as one unlabelled
 * section.
 */
#include "cli/audit_who.h"

#include <utility>

namespace {

class WhoAudit final : public ObjectAudit {
 public:
  WhoAudit(std::vector<AuditPrincipal> principals, bool json, int format_options)
      : principals_(std::move(principals)), json_(json), format_options_(format_options) {}

  bool audit(const AuditedObject& object, const AclRead& read, std::string* report) override {
    EntrySection matching{"", "entries", {}};
    for (const PositionedEntry& entry : all_entries(read.acl.get())) {
      if (names_any(*entry.ace, principals_)) matching.entries.push_back(entry);
    }
    // No match is not a failure: the result is true and *report stays as the caller left it.
    if (matching.entries.empty()) return true;
    return render_audit_report({object.path, {}, {std::move(matching)}}, json_, format_options_, report);
  }

 private:
  const std::vector<AuditPrincipal> principals_;
  const bool json_;
  const int format_options_;
};

}  // namespace

std::unique_ptr<ObjectAudit> make_who_audit(std::vector<AuditPrincipal> principals, bool json, int format_options) {
  return std::make_unique<WhoAudit>(std::move(principals), json, format_options);
}
