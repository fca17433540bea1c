/*
 * Converts a JSON document to an ACL in one pass: text is parsed, entries are converted and
 * appended in array order, then the ACL flags are read. Validation problems gather in one verrors
 * array, and the ACL is handed out only if that array is still empty at the end. The inner
 * functions return an AclImport with a record, with an exit request, or with neither when a
 * message has already been printed. The two outermost functions pass that result to
 * release_or_end_process.
 */
#include "json/nfs4_json_to_acl.h"

#include <cstddef>
#include <string>
#include <utility>

#include "common/messages.h"
#include "json/json_owners.h"
#include "json/json_to_ace.h"
#include "json/named_bits.h"
#include "json/verrors.h"

namespace {

// Returning nothing means the problem is recorded and the import goes on. Only a formatting
// failure reports errno, since record_problem then returns before it touches the JSON library.
std::optional<ImportExit> record_aclflags_problem(json_t* verrors, const CStringPtr& message) {
  switch (record_problem(verrors, format_text("acl.nfs41_flags"), message)) {
    case Recording::recorded:
      return std::nullopt;
    case Recording::format_failed:
      return end_process_with_errno(EX_OSERR, "asprintf() failed");
    case Recording::append_failed:
      break;
  }
  return end_process(EX_OSERR, "(get_aclflags_from_json() failed.");
}

// The problems as one line of JSON: ", " between elements, ": " after names.
AclImport end_with_problems(json_t* verrors) {
  // json_dumps allocates the text, and the owner frees it on both paths.
  const CStringPtr text(json_dumps(verrors, 0));
  if (!text) {
    warn_msg("Failed to convert verrors to JSON text");
    return {};
  }
  return {nullptr, end_process(EX_DATAERR, text.get())};
}

}  // namespace

std::optional<ImportExit> get_aclflags_from_json(json_t* document, nfs4_acl* acl, json_t* verrors) {
  // An absent member gives a null pointer and is accepted, whereas a JSON null is a value of its
  // own and is recorded as a problem.
  json_t* flags = json_object_get(document, "nfs41_flags");
  if (!flags) return std::nullopt;
  if (!json_is_object(flags)) {
    return record_aclflags_problem(verrors, format_text("'nfs41_flags' field must be JSON object."));
  }
  const CollectedBits collected = collect_named_bits(flags, json_aclflag_names);
  if (collected.problem != CollectedBits::none) {
    return record_aclflags_problem(verrors, collected_bits_problem(collected, "ACL flag"));
  }
  // Reached only after all members have passed, so a true member that precedes a bad one leaves no
  // flag behind.
  acl->acl_flags = collected.bits;
  return std::nullopt;
}

AclImport json_document_to_acl(json_t* document, int is_directory) {
  AclPtr acl(nfs4_new_acl(is_directory));
  if (!acl) return {nullptr, end_process(EX_OSERR, "nfs4_new_acl() failed")};
  const JsonPtr verrors(json_array());
  if (!verrors) return {nullptr, end_process_with_errno(EX_OSERR, "Failed to generate JSON array for verrors")};

  json_t* entries = json_object_get(document, "acl");
  // json_object_get also gives null when the document itself is not an object, so a top-level
  // array ends here too.
  if (!json_is_array(entries)) {
    warn_msg("{\"acl\": \"ACES array not found\"}");
    return {};
  }
  for (size_t i = 0; i < json_array_size(entries); ++i) {
    const int index = static_cast<int>(i);
    json_t* element = json_array_get(entries, i);
    if (!json_is_object(element)) {
      return {nullptr, end_process(EX_OSERR, "json_array_get() failed for idx " + std::to_string(index))};
    }
    AceImport entry = json_entry_to_ace(element, is_directory, index, verrors.get());
    if (entry.exit) return {nullptr, std::move(entry.exit)};
    if (entry.record) {
      // Inserting at naces appends. The label index can run ahead of it: if entry 0 has a problem,
      // entry 1 goes in at position 0 but is still reported as 1. Ownership is released only after
      // the insert has succeeded, so a failed insert still frees the entry.
      if (acl_nfs4_insert_ace(acl.get(), entry.record.get(), acl->naces) != 0) {
        return {nullptr, end_process(EX_OSERR, "Failed to add entry " + std::to_string(index) + " to ACL")};
      }
      (void)entry.record.release();  // the ACL owns it now
      continue;
    }
    // No entry and nothing recorded: a failure with its own message, such as
    // a name that no user bears. With problems recorded, go on collecting.
    if (json_array_size(verrors.get()) == 0) return {};
  }

  // This runs after the loop so that a flags problem is listed behind those of the entries.
  if (std::optional<ImportExit> failed = get_aclflags_from_json(document, acl.get(), verrors.get())) {
    return {nullptr, std::move(failed)};
  }
  if (json_array_size(verrors.get()) != 0) return end_with_problems(verrors.get());
  return {std::move(acl), std::nullopt};
}

AclImport json_text_to_acl(const char* text, int is_directory) {
  json_error_t error;
  // With flags 0 the parser accepts only an array or an object at the top level, refuses text
  // after it, and lets the last of two equal member names win.
  const JsonPtr document(json_loads(text, 0, &error));
  if (!document) {
    return {nullptr,
            end_process(EX_DATAERR, "JSON error on line " + std::to_string(error.line) + ": " + error.text)};
  }
  return json_document_to_acl(document.get(), is_directory);
}

nfs4_acl* acl_nfs4_from_json(const char* text, int is_directory) {
  return release_or_end_process(json_text_to_acl(text, is_directory));
}

nfs4_acl* convert_json_to_acl(json_t* document, int is_directory) {
  return release_or_end_process(json_document_to_acl(document, is_directory));
}
