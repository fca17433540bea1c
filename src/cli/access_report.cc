/*
 * Builds the --access report for one object, as text or as a single JSON line. Both forms evaluate
 * the ACL once for the user, then walk the same permission vocabulary and look up each
 * permission's verdict and deciding entry, so they list the same permissions in the same order.
 * The public functions wrap the builders in or_enomem, because string building can throw. Other
 * failures come back as an empty result with errno set.
 */
#include "cli/access_report.h"

#include <jansson.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/entry_line.h"
#include "common/no_memory.h"
#include "listing/get_listing.h"
#include "json/json_member.h"
#include "json/json_owners.h"
#include "text/acl_nfs4_support_bsd.h"
#include "text/nfs4_ace_to_text_bsd.h"

namespace {

// Room for the fourteen letters of a compact mask.
constexpr size_t kMaskSize = 32;

// The fourteen permissions in the order of the compact mask: the lettered
// rows of the access vocabulary.
template <typename Visit>
void for_each_permission(Visit visit) {
  for (const vocab_row* row = mask_vocabulary; row->letter != '\0'; ++row) visit(*row);
}

std::string compact_mask(uint32_t mask) {
  char text[kMaskSize];
  access_mask_to_text(text, sizeof text, mask, 0);
  return text;
}

const char* verdict_word(AccessVerdict verdict) {
  switch (verdict) {
    case AccessVerdict::allowed:
      return "allowed";
    case AccessVerdict::denied:
      return "denied";
    // Leaves the switch for the return below, which also gives any value outside the enumerators a
    // word.
    case AccessVerdict::not_granted:
      break;
  }
  return "not granted";
}

std::string named_id_text(const NamedId& who) {
  const std::string id = std::to_string(who.id);
  // A name comes with its id, as in "alice (1000)"; without a name the bare id stands, as in
  // "4242".
  return who.name ? *who.name + " (" + id + ")" : id;
}

// "alice (1000); groups: alice (1000), staff (50)", or "4242; groups: none".
std::string user_text(const AccessUser& user) {
  std::string text = named_id_text(user.user) + "; groups: ";
  if (user.groups.empty()) return text + "none";
  for (size_t i = 0; i < user.groups.size(); ++i) {
    if (i != 0) text += ", ";
    text += named_id_text(user.groups[i]);
  }
  return text;
}

std::optional<std::string> text_report(const char* path, const nfs4_acl* acl, const ObjectOwner& object,
                                       const AccessUser& user, int format_options) {
  const EffectiveAccess access = acl_nfs4_effective_access(acl, user.subject, object);
  std::string report = header_line("file", path);
  report += owner_lines(object, format_options);
  report += header_line("user", user_text(user).c_str());
  report += "allowed: " + compact_mask(access.allowed) + "\n";
  bool written = true;
  for_each_permission([&](const vocab_row& row) {
    const AccessDecision& decision = access.decision(row.value);
    char line[64];
    // A negative entry means that no ACL entry decided this permission, so there is no position or
    // text to print.
    if (decision.entry < 0) {
      std::snprintf(line, sizeof line, "%-16s  %s", row.name, verdict_word(decision.verdict));
      report += line;
    } else {
      std::string text;
      // The visitor cannot stop the walk, so a failure is remembered here: once written is false,
      // the && skips every later conversion and the partial report is dropped after the loop.
      written = written && entry_line_text(*acl_nfs4_get_ace(acl, static_cast<uint32_t>(decision.entry)), format_options, &text);
      // The name column is 16 wide, the length of "write_attributes", and the verdict column 7,
      // the length of "allowed", so the entry positions line up. The entry text is appended
      // separately because its length is not bounded by this buffer.
      std::snprintf(line, sizeof line, "%-16s  %-7s  entry %d: ", row.name, verdict_word(decision.verdict),
                    decision.entry);
      report += line + text;
    }
    report += '\n';
  });
  // Checked only after the walk, so errno is set last and no later call can overwrite it.
  if (!written) {
    errno = EINVAL;
    return std::nullopt;
  }
  return report + '\n';
}

// Takes over value in every case: json_array_append_new drops the reference even when it fails, so
// the caller must not free it. A null value is a constructor that failed, and counts as out of
// memory.
bool append(json_t* array, json_t* value) {
  if (value && json_array_append_new(array, value) == 0) return true;
  errno = ENOMEM;
  return false;
}

// json_string gives null for a name that is not UTF-8, which differs from the JSON null written
// for a missing name; the caller must treat it as an error.
json_t* name_value(const std::optional<std::string>& name) { return name ? json_string(name->c_str()) : json_null(); }

// {"name": ..., ID_KEY: ...}, or null with errno.
JsonPtr named_id_object(const NamedId& who, const char* id_key) {
  JsonPtr object(json_object());
  if (!object) {
    errno = ENOMEM;
    return nullptr;
  }
  // EILSEQ goes only with the name, since an integer has no encoding that could be refused.
  if (!json_take_member(object.get(), "name", name_value(who.name), EILSEQ) ||
      !json_take_member(object.get(), id_key, json_integer(static_cast<json_int_t>(who.id)))) {
    return nullptr;
  }
  return object;
}

JsonPtr json_document(const char* path, const nfs4_acl* acl, const ObjectOwner& object, const AccessUser& user) {
  const EffectiveAccess access = acl_nfs4_effective_access(acl, user.subject, object);
  // The groups and bits arrays have owners of their own until they are released into the document,
  // so an early return frees whatever has not been handed over.
  JsonPtr document(json_object());
  JsonPtr groups(json_array());
  JsonPtr bits(json_array());
  if (!document || !groups || !bits) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!json_take_member(document.get(), "path", json_string(path), EILSEQ)) return nullptr;
  if (!json_take_member(document.get(), "user", named_id_object(user.user, "uid").release())) return nullptr;
  for (const NamedId& group : user.groups) {
    JsonPtr element = named_id_object(group, "gid");
    // The element is tested before release, so a failure inside named_id_object keeps its own
    // errno, such as EILSEQ, instead of append's ENOMEM.
    if (!element || !append(groups.get(), element.release())) return nullptr;
  }
  if (!json_take_member(document.get(), "groups", groups.release())) return nullptr;
  if (!json_take_member(document.get(), "allowed", json_string(compact_mask(access.allowed).c_str()))) return nullptr;
  bool built = true;
  for_each_permission([&](const vocab_row& row) {
    const AccessDecision& decision = access.decision(row.value);
    JsonPtr element(json_object());
    // The order of the && chain matters: the element is released to the array only once its three
    // members are in. After one failure, later rows only create an empty object and free it again.
    built = built && element && json_take_member(element.get(), "name", json_string(row.name)) &&
            json_take_member(element.get(), "allowed", json_boolean(decision.verdict == AccessVerdict::allowed)) &&
            json_take_member(element.get(), "entry", decision.entry >= 0 ? json_integer(decision.entry) : json_null()) &&
            append(bits.get(), element.release());
  });
  if (!built || !json_take_member(document.get(), "bits", bits.release())) return nullptr;
  return document;
}

}  // namespace

std::optional<std::string> access_report(const char* path, const AclRead& read, const AccessUser& user, bool json,
                                         int format_options) {
  // The JSON form takes no format options, as it prints positions instead of entry text.
  return json ? access_json_report(path, read.acl.get(), read.owner, user)
              : access_text_report(path, read.acl.get(), read.owner, user, format_options);
}

std::optional<std::string> access_text_report(const char* path, const nfs4_acl* acl, const ObjectOwner& object,
                                              const AccessUser& user, int format_options) {
  return or_enomem(std::nullopt, [&] { return text_report(path, acl, object, user, format_options); });
}

std::optional<std::string> access_json_report(const char* path, const nfs4_acl* acl, const ObjectOwner& object,
                                              const AccessUser& user) {
  return or_enomem(std::nullopt, [&]() -> std::optional<std::string> {
    // The document must outlive json_line, which reads the whole tree from it.
    const JsonPtr document = json_document(path, acl, object, user);
    if (!document) return std::nullopt;
    return json_line(document.get());
  });
}
