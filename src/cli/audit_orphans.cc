#include "cli/audit_orphans.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "acl/principal_cache.h"
#include "common/escape.h"
#include "common/messages.h"

namespace {

enum class IdRecord { held, orphaned, unknown };

// The run's cache answers, so each id is looked up once.
IdRecord record_of(const nfs4_ace& ace) {
  std::string name;
  const bool is_group = (ace.flags & ACE4_IDENTIFIER_GROUP) != 0;
  switch (principal_name_of_id(is_group, static_cast<uint32_t>(ace.who_id), &name)) {
    case PrincipalLookup::found:
      return IdRecord::held;
    case PrincipalLookup::none:
      return IdRecord::orphaned;
    case PrincipalLookup::no_memory:
      errno = ENOMEM;
      break;
    case PrincipalLookup::failed:
      break;
  }
  return IdRecord::unknown;
}

class OrphansAudit final : public ObjectAudit {
 public:
  OrphansAudit(bool json, int format_options) : json_(json), format_options_(format_options) {}

  bool audit(const AuditedObject& object, const AclRead& read, std::string* report) override {
    EntrySection orphaned{"", "entries", {}};
    for (const PositionedEntry& entry : all_entries(read.acl.get())) {
      // A principal kept as another system names it has no local id to lose.
      if (entry.ace->whotype != NFS4_WHO_NAMED || acl_nfs4_who_is_kept(entry.ace)) continue;
      switch (record_of(*entry.ace)) {
        case IdRecord::held:
          break;
        case IdRecord::orphaned:
          orphaned.entries.push_back(entry);
          break;
        case IdRecord::unknown:
          warn_msg("%s: entry %u: cannot tell whether its %s id %u exists: %s",
                   escape_control_characters(object.path).c_str(), entry.position,
                   (entry.ace->flags & ACE4_IDENTIFIER_GROUP) ? "group" : "user", static_cast<uint32_t>(entry.ace->who_id),
                   std::strerror(errno));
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
