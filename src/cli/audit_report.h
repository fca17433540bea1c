// What ravlen-get's audits (--who, --orphans, --check-inheritance,
// --compare) print for one object: its "# file:" line, notes, and entries
// each with its position, as text or as one JSON line. No report is a dump:
// the text's entry lines begin with a label and the position, and the JSON
// carries its entries under members other than "acl", so that a restore
// refuses the output whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"

// An entry the audit points at, and its position in the ACL it belongs to;
// the entry is borrowed and must outlive the report.
struct PositionedEntry {
  uint32_t position;
  const nfs4_ace* ace;
};

// A group of entries: "LABEL entry N: TEXT" lines ("entry N: TEXT" for an
// empty label) in text, the JSON member's array of the export's entry
// objects, each with "position" added.
struct EntrySection {
  const char* label;
  const char* member;
  std::vector<PositionedEntry> entries;
};

// A line of its own: TEXT in text, MEMBER: VALUE in JSON.
struct ReportNote {
  std::string text;
  const char* member;
  std::string value;
};

struct AuditReport {
  std::string path;
  std::vector<ReportNote> notes;       // after the "# file:" line, in order
  std::vector<EntrySection> sections;  // after the notes, in order
};

// The positions of every entry of acl, for a section that shows it whole.
std::vector<PositionedEntry> all_entries(const nfs4_acl* acl);

// Text: "# file: PATH", the notes, the sections' lines and an empty line.
// JSON (json true): {"path", notes..., members...} and a newline, names in
// the export's choice (numeric under FORMAT_NUMERIC_IDS). None with errno:
// EINVAL for an entry that cannot be written, EILSEQ for a path or note that
// is not UTF-8, ENOMEM.
std::optional<std::string> audit_report_text(const AuditReport& report, bool json, int format_options);
