/*
 * Renders one object's audit report for the caller, or warns with the object's escaped path, the
 * format and errno's text.
 */
#include "cli/object_audit.h"

#include <cerrno>
#include <cstring>

#include "common/escape.h"
#include "common/messages.h"

bool render_audit_report(const AuditReport& report, bool json, int format_options, std::string* out) {
  std::optional<std::string> text = audit_report_text(report, json, format_options);
  if (!text) {
    warn_msg("%s: report cannot be written as %s: %s", escape_control_characters(report.path).c_str(),
             json ? "JSON" : "text", std::strerror(errno));
    // *out still holds what it did before the call.
    return false;
  }
  *out = std::move(*text);
  return true;
}
