#include "cli/plan_entries.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "acl/file_entries.h"
#include "common/escape.h"
#include "common/message_capture.h"
#include "common/messages.h"
#include "json/nfs4_json_to_acl.h"
#include "text/ace_from_text.h"
#include "text/aclflags_text.h"

namespace {

EntryList shared(nfs4_acl* acl) { return EntryList(acl, AclDeleter{}); }

// The entries of the plan's text, or none after the parser's messages. An
// empty list is a list; refuse_empty makes it a failure, as it is for the
// actions that would be left with nothing to do.
std::optional<EntryList> parse_list(const RunPlan& plan, bool refuse_empty) {
  EntryList entries = shared(acl_nfs4_entries_from_text(plan.mod_string.c_str()));
  if (!entries || (refuse_empty && entries->naces == 0)) return std::nullopt;
  return entries;
}

// The text as the add's line shows it: every byte that could drive a
// terminal escaped, but the line breaks and tabs of a spec file's text kept,
// so that the line reads as it always did.
std::string shown_text(std::string_view text) {
  std::string shown;
  for (;;) {
    const size_t kept = text.find_first_of("\n\t");
    shown += escape_control_characters(text.substr(0, kept));
    if (kept == std::string_view::npos) return shown;
    shown += text[kept];
    text.remove_prefix(kept + 1);
  }
}

std::optional<int> fail(const char* closing_line) {
  print_error("%s", closing_line);
  return 1;
}

// The add's line names the position and text before anything else is said
// of it, as it does for every object: the parser's messages are held until
// it is known whether there are any.
std::optional<int> parse_add(RunPlan& plan) {
  const int32_t index = std::max<int32_t>(plan.ace_index, 0);
  // A spec file's text may hold any bytes: they cannot drive the terminal.
  plan.add_line = "ace_index: " + std::to_string(index) + ", mod_string: " + shown_text(plan.mod_string) +
                  "\n";
  std::optional<EntryList> entries;
  CapturedOutput messages;
  {
    MessageCapture capture;
    entries = parse_list(plan, false);
    messages = capture.take();
  }
  if (entries) {
    write_output(messages);
    plan.entries = std::move(*entries);
    // Made once: every file's rerun check compares against it.
    bool changed = false;
    plan.entries_on_file = shared(acl_nfs4_file_form(plan.entries.get(), &changed));
    if (!plan.entries_on_file) {
      print_error("Failed to allocate memory\n");
      return 1;
    }
    return std::nullopt;
  }
  print_error("%s", plan.add_line.c_str());
  write_output(messages);
  print_error("Failed while inserting ACE(s) (at index %d).\n", index);
  return 1;
}

std::optional<EntryList> parse_one(const char* text) {
  nfs4_ace* ace = acl_nfs4_ace_from_text(1, text);
  if (!ace) return std::nullopt;
  AclPtr list(nfs4_new_acl(1));
  if (!list || acl_nfs4_insert_ace(list.get(), ace, 0) != 0) {
    nfs4_free_ace(ace);
    return std::nullopt;
  }
  return shared(list.release());
}

std::optional<int> parse_modify(RunPlan& plan, const char* from_text, const char* to_text) {
  std::optional<EntryList> from = parse_one(from_text);
  if (!from) return fail("Failed while trying to replace ACE.\n");
  std::optional<EntryList> to = parse_one(to_text);
  if (!to) return fail("Failed while trying to replace ACE.\n");
  plan.from_ace = std::move(*from);
  plan.to_ace = std::move(*to);
  return std::nullopt;
}

// Both principals known before any object is read.
std::optional<int> parse_substitute(RunPlan& plan) {
  const std::optional<AuditPrincipal> from = parse_audit_principal(plan.from_text, "--substitute");
  if (!from) return 1;
  const std::optional<AuditPrincipal> to = parse_audit_principal(plan.to_text, "--substitute");
  if (!to) return 1;
  plan.substitute_from = *from;
  plan.substitute_to = *to;
  return std::nullopt;
}

std::optional<int> parse_json(RunPlan& plan) {
  // Checked as a directory's ACL, which may hold every flag; each object
  // then takes it for its own kind.
  nfs4_acl* acl = release_or_end_process(json_text_to_acl(plan.mod_string.c_str(), 1));
  if (!acl) return 1;
  plan.json_acl = shared(acl);
  return std::nullopt;
}

}  // namespace

std::optional<int> parse_plan_entries(RunPlan& plan) {
  switch (plan.action) {
    case ACTION_ADD:
      return parse_add(plan);
    case ACTION_SET:
    case ACTION_REMOVE: {
      if (plan.action == ACTION_REMOVE && plan.ace_index != -1) return std::nullopt;
      std::optional<EntryList> entries = parse_list(plan, true);
      if (!entries) {
        return fail(plan.action == ACTION_SET ? "Failed while inserting ACE(s).\n"
                                              : "Failed while removing matched ACE(s).\n");
      }
      plan.entries = std::move(*entries);
      return std::nullopt;
    }
    case ACTION_MODIFY:
      return parse_modify(plan, plan.from_text.c_str(), plan.to_text.c_str());
    case ACTION_ACLFLAGS:
      if (!aclflags_from_text(plan.mod_string.c_str(), &plan.acl_flags)) return 1;
      return std::nullopt;
    case ACTION_JSON:
      return parse_json(plan);
    case ACTION_SUBSTITUTE:
      return parse_substitute(plan);
    default:
      return std::nullopt;
  }
}
