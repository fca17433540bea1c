// One run of ravlen as the option scan and the spec-file step settle it,
// before any object is touched: the action, its entries already parsed, and
// how the paths are walked. Made once; everything after holds it as a const
// reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "cli/audit_principals.h"
#include "walk/walk_type.h"

inline constexpr int ACTION_NONE = 0;
inline constexpr int ACTION_MODIFY = 1;
inline constexpr int ACTION_SET = 2;
inline constexpr int ACTION_REMOVE = 3;
inline constexpr int ACTION_ADD = 4;
inline constexpr int ACTION_EDIT = 5;
inline constexpr int ACTION_STRIP = 6;
inline constexpr int ACTION_ACLFLAGS = 7;
inline constexpr int ACTION_JSON = 8;
inline constexpr int ACTION_RESTORE = 9;     // --restore: the dump names the objects
inline constexpr int ACTION_PROPAGATE = 10;  // --propagate: below a directory, from its ACL
inline constexpr int ACTION_SUBSTITUTE = 11;       // --substitute FROM TO: one principal for another
inline constexpr int ACTION_REMOVE_ORPHANS = 12;   // --remove-orphans: entries of ids without a record

// Parsed entries, shared read-only by every object (and every worker).
using EntryList = std::shared_ptr<const nfs4_acl>;

struct RunPlan {
  int action = ACTION_NONE;
  bool started_as_editor = false;
  int32_t ace_index = -1;  // -1: no position
  // The entry text as given (-a, -s, -x, -p, -j) or read from the spec
  // file: what the add's "ace_index" line shows.
  std::string mod_string;
  // The add's line, made once with the text escaped ("ace_index: N,
  // mod_string: TEXT\n"): said before the parse's messages and by each object.
  std::string add_line;
  std::string from_text;  // -m's two texts as given, or --substitute's two principals
  std::string to_text;
  // What the text says, parsed once: the entries of -a, -A, -s, -S, -x and
  // -X, -m's two entries (one each), the ACL of -j (marked a directory's,
  // so that it holds every flag written), the flags of -p.
  EntryList entries;
  EntryList entries_on_file;  // the add's entries as they act on a file
  EntryList from_ace;
  EntryList to_ace;
  EntryList json_acl;
  uint32_t acl_flags = 0;
  // --substitute's two principals, resolved once.
  AuditPrincipal substitute_from{};
  AuditPrincipal substitute_to{};
  bool test_mode = false;
  bool recursive = false;
  int walk_type = WALK_DEFAULT;
  bool progress = false;  // --progress: a progress meter for -R walks
  unsigned jobs = 1;      // workers of a tree walk (-J); 1 is the serial walk
  bool keep_going = false;  // -k: a failed object is reported and the run goes on
  bool quiet = false;       // -q: no per-object "ace_index" line
  std::string dump_file;  // --restore's argument
  std::vector<std::string> paths;
};

// The entry -m names on one side.
inline const nfs4_ace* single_entry(const EntryList& list) { return list ? list->first : nullptr; }
