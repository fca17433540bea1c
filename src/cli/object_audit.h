// An audit of ravlen-get: instead of the ACL, each object's report on one
// question (which entries name a principal, which name unknown ids, how the
// inherited entries drift, how the ACL differs from a dump). Under -J the
// audit is asked from several threads at once; each object's report is
// written in the serial walk's order by the caller.
#pragma once

#include <atomic>
#include <string>

#include "cli/audit_report.h"
#include "walk/tree_walker.h"
#include "xattr/xattr_read.h"

// One object as an audit sees it; the references live for the call.
struct AuditedObject {
  const char* path;           // as ravlen-get shows it
  const WalkObject* walked;   // null for a path given without -R
};

class ObjectAudit {
 public:
  virtual ~ObjectAudit() = default;

  // Before the walk of the tree at operand (as typed), whose top resolves
  // to canonical.
  virtual void begin_tree(const char* /*operand*/, const char* /*canonical*/) {}

  // The report on an object whose ACL was read (read.acl is set) in
  // *report, left empty when there is nothing to say. False after a
  // message of the audit's own on standard error: the object failed.
  virtual bool audit(const AuditedObject& object, const AclRead& read, std::string* report) = 0;

  // After that tree's walk: what is left to say about it, as audit().
  virtual bool end_tree(std::string* /*report*/) { return true; }

  // After the last tree's walk (of -R only): what is left to say about all
  // of them, as audit().
  virtual bool end_run(std::string* /*report*/) { return true; }

  // Whether any object differed from what the audit expects (status 2).
  bool found_difference() const { return differs_; }

 protected:
  void mark_difference() { differs_ = true; }

 private:
  std::atomic<bool> differs_ = false;
};

// Renders report (audit_report_text) into *out; false after a line naming
// the object and why it cannot be written.
bool render_audit_report(const AuditReport& report, bool json, int format_options, std::string* out);
