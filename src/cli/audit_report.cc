/*
 * Renders the findings for one object, either as labelled text lines or as a single JSON line.
 * audit_report_text picks the form and runs the builder under or_enomem, while all_entries
 * supplies positions counted from 0. Both builders give up at the first part that cannot be
 * written, so a caller gets a whole report or none.
 */
#include "cli/audit_report.h"

#include <jansson.h>

#include <cerrno>
#include <new>

#include "cli/entry_line.h"
#include "common/no_memory.h"
#include "listing/get_listing.h"
#include "json/acl_to_json.h"
#include "json/json_member.h"
#include "json/json_owners.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

// The path goes through header_line, which escapes control characters, so a newline in a file name
// cannot start a second line.
std::optional<std::string> text_report(const AuditReport& report, int format_options) {
  std::string text = header_line("file", report.path.c_str());
  for (const ReportNote& note : report.notes) text += note.text + '\n';
  for (const EntrySection& section : report.sections) {
    for (const PositionedEntry& entry : section.entries) {
      std::string line;
      if (!entry_line_text(*entry.ace, format_options, &line)) return std::nullopt;
      // Without this test an empty label would leave a leading space: "stale" at position 2 gives
      // "stale entry 2: ", an empty label gives "entry 2: ".
      if (*section.label != '\0') text += std::string(section.label) + ' ';
      text += "entry " + std::to_string(entry.position) + ": " + line + '\n';
    }
  }
  return text + '\n';
}

// The export's entry objects for the section's entries, each with its
// "position": the entries are exported as one ACL of their own, so that each
// principal is named exactly as a listing names it.
JsonPtr section_array(const EntrySection& section, JsonPrincipals principals) {
  AclPtr selected(nfs4_new_acl(1));  // a directory's: it takes every flag
  if (!selected) return nullptr;
  for (const PositionedEntry& entry : section.entries) {
    if (acl_nfs4_append_copy(selected.get(), entry.ace) != 0) return nullptr;
  }
  const JsonPtr document = acl_nfs4_to_json(selected.get(), nullptr, principals);
  if (!document) return nullptr;
  // json_object_get lends a reference that ends with document; the extra count lets the array
  // outlive it.
  JsonPtr array(json_incref(json_object_get(document.get(), "acl")));
  // Objects and positions are paired by index below, so a different count would put positions on
  // the wrong entries. json_array_size gives 0 for a value that is not an array.
  if (!array || json_array_size(array.get()) != section.entries.size()) {
    errno = EINVAL;
    return nullptr;
  }
  for (size_t i = 0; i < section.entries.size(); ++i) {
    // This is the position in the audited ACL, not in the selection: a section holding only entry
    // 2 writes 2 at i = 0.
    if (!json_take_member(json_array_get(array.get(), i), "position", json_integer(section.entries[i].position))) {
      return nullptr;
    }
  }
  return array;
}

std::optional<std::string> json_report(const AuditReport& report, int format_options) {
  const JsonPrincipals principals =
      (format_options & FORMAT_NUMERIC_IDS) != 0 ? JsonPrincipals::ids : JsonPrincipals::names;
  const JsonPtr document(json_object());
  if (!document) {
    errno = ENOMEM;
    return std::nullopt;
  }
  // json_string yields null for text that is not UTF-8, the case for which callers are promised
  // EILSEQ.
  if (!json_take_member(document.get(), "path", json_string(report.path.c_str()), EILSEQ)) return std::nullopt;
  for (const ReportNote& note : report.notes) {
    if (!json_take_member(document.get(), note.member, json_string(note.value.c_str()), EILSEQ)) return std::nullopt;
  }
  for (const EntrySection& section : report.sections) {
    JsonPtr array = section_array(section, principals);
    if (!array || !json_take_member(document.get(), section.member, array.release())) return std::nullopt;
  }
  const CStringPtr text(json_dumps(document.get(), 0));
  if (!text) {
    errno = ENOMEM;
    return std::nullopt;
  }
  return std::string(text.get()) + '\n';
}

}  // namespace

// The result borrows its pointers from acl and must not outlive it; an ACL without entries gives
// an empty vector.
std::vector<PositionedEntry> all_entries(const nfs4_acl* acl) {
  std::vector<PositionedEntry> entries;
  uint32_t position = 0;
  for (const nfs4_ace& ace : aces(acl)) entries.push_back({position++, &ace});
  return entries;
}

std::optional<std::string> audit_report_text(const AuditReport& report, bool json, int format_options) {
  return or_enomem(std::optional<std::string>(), [&] {
    return std::optional<std::string>(json ? json_report(report, format_options) : text_report(report, format_options));
  });
}
