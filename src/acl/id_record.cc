/*
 * Asks the principal cache whether a named entry's id has a record and maps the answer to an
 * IdRecord; a separate function words the warning for an id without an answer, from an error
 * number its caller passes in.
 */
#include "acl/id_record.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "acl/principal_cache.h"
#include "common/escape.h"
#include "common/messages.h"

namespace {

bool names_group(const nfs4_ace& ace) { return (ace.flags & ACE4_IDENTIFIER_GROUP) != 0; }

}  // namespace

IdRecord id_record_of(const nfs4_ace& ace) {
  std::string name;
  switch (principal_name_of_id(names_group(ace), static_cast<uint32_t>(ace.who_id), &name)) {
    case PrincipalLookup::found:
      return IdRecord::held;
    case PrincipalLookup::none:
      return IdRecord::orphaned;
    case PrincipalLookup::no_memory:
      errno = ENOMEM;
      break;
    // errno stays as the lookup left it, for the caller to report.
    case PrincipalLookup::failed:
      break;
  }
  return IdRecord::unknown;
}

void report_unanswered_id(const char* path, uint32_t position, const nfs4_ace& ace, int error) {
  warn_msg("%s: entry %u: cannot tell whether its %s id %u exists: %s", escape_control_characters(path).c_str(),
           position, names_group(ace) ? "group" : "user", static_cast<uint32_t>(ace.who_id), std::strerror(error));
}
