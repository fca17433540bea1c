#include "json/json_to_ace.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "acl/principal.h"
#include "common/messages.h"
#include "json/json_path.h"
#include "json/named_bits.h"
#include "json/verrors.h"

namespace {

constexpr char kInheritOnlyAlone[] = "INHERIT_ONLY flag requires additional DIRECTORY_INHERIT or FILE_INHERIT flag.";
constexpr char kFormatFailed[] = "asprintf() failed";

// What a failure to record a problem leads to: the process ends with status
// 71 and the message, or, for a null message, the entry is dropped.
struct OnRecordFailure {
  const char* unformatted;  // the label or the message could not be made
  const char* unappended;   // verrors did not take the problem
};
constexpr OnRecordFailure kUsually{kFormatFailed, nullptr};
// A missing or malformed "perms" is a problem the import will not drop quietly.
constexpr OnRecordFailure kPermsShape{kFormatFailed, kFormatFailed};
constexpr OnRecordFailure kAlwaysDrop{nullptr, nullptr};

class EntryConversion {
 public:
  EntryConversion(json_t* element, int index, json_t* verrors, AcePtr ace)
      : element_(element), index_(index), verrors_(verrors), ace_(std::move(ace)) {}

  AceImport run() {
    // Every step runs whatever the earlier ones recorded; false ends the
    // conversion at once.
    if (!convert_type() || !convert_perms() || !convert_flags() || !convert_principal() || !convert_unnamed_bits()) {
      return {nullptr, std::move(exit_)};
    }
    if (json_array_size(verrors_) != 0) return {};
    return {std::move(ace_), std::nullopt};
  }

 private:
  bool convert_type() {
    json_t* type = json_object_get(element_, "type");
    if (!type) return record("type", format_text("ACE 'type' field is required."));
    if (!json_is_string(type)) return record("type", format_text("ACE type must be a string."));
    const std::optional<uint32_t> value = bits_named(json_type_names, json_text(type));
    if (!value) return record("type", format_text("Invalid ACE type: %s", json_string_value(type)));
    ace_->type = *value;
    return true;
  }

  bool convert_perms() {
    json_t* perms = json_object_get(element_, "perms");
    if (!perms) return record("perms", format_text("ACE 'perms' field is required."), kPermsShape);
    if (!json_is_object(perms)) return record("perms", format_text("ACE perms is not a JSON object."), kPermsShape);
    // "BASIC" alone counts when present.
    if (json_t* basic = json_object_get(perms, "BASIC")) {
      if (!json_is_string(basic)) return record("perms", format_text("BASIC ACE permset is not a string."), kPermsShape);
      const std::optional<uint32_t> mask = bits_named(json_perm_set_names, json_text(basic));
      if (!mask) return record("perms", format_text("Invalid BASIC ACE type: %s", json_string_value(basic)), kAlwaysDrop);
      ace_->access_mask = *mask;
      return true;
    }
    const CollectedBits collected = collect_named_bits(perms, json_perm_names);
    if (collected.problem != CollectedBits::none) return record("perms", collected_bits_problem(collected, "ACE perm"));
    ace_->access_mask = collected.bits;
    return true;
  }

  bool convert_flags() {
    json_t* flags = json_object_get(element_, "flags");
    if (!flags) return record("flags", format_text("ACE 'flags' field is required."));
    if (!json_is_object(flags)) return record("flags", format_text("ACE flags is not a JSON object."));
    if (json_t* basic = json_object_get(flags, "BASIC")) {
      if (!json_is_string(basic)) return record("flags", format_text("BASIC ACE flagset is not a string."));
      const std::optional<uint32_t> bits = bits_named(json_flag_set_names, json_text(basic));
      if (!bits) return record("flags", format_text("Invalid BASIC ACE flag type: %s", json_string_value(basic)));
      ace_->flags = *bits;
      return true;
    }
    const CollectedBits collected = collect_named_bits(flags, json_flag_names);
    if (collected.problem != CollectedBits::none) return record("flags", collected_bits_problem(collected, "ACE flag"));
    // Presence counts here, whatever the value: a member set to false still
    // names the inheritance it goes with.
    const auto present = [flags](const char* name) { return json_object_get(flags, name) != nullptr; };
    if (present("INHERIT_ONLY") && !present("DIRECTORY_INHERIT") && !present("FILE_INHERIT")) {
      CStringPtr message(strdup(kInheritOnlyAlone));
      if (!message) return end_with("strdup() failed");
      return record("flags", std::move(message));
    }
    // Stored as given, for a file's entry too: the entry was created without
    // flags, so the refusal of inheritance on files does not apply.
    ace_->flags = collected.bits;
    return true;
  }

  bool convert_principal() {
    json_t* tag = json_object_get(element_, "tag");
    if (!tag) return record("tag", format_text("ACE 'tag' field is required."));
    if (!json_is_string(tag)) return record("tag", format_text("ACE tag is not a string."));
    const std::string_view name = json_text(tag);
    if (name == "owner@") return set_who(NFS4_WHO_OWNER, nullptr, nullptr);
    if (name == "everyone@") return set_who(NFS4_WHO_EVERYONE, nullptr, nullptr);
    if (name == "group@") {
      ace_->flags |= ACE4_IDENTIFIER_GROUP;
      return set_who(NFS4_WHO_GROUP, nullptr, nullptr);
    }
    if (name == "GROUP") {
      // Set before a name is resolved: it chooses the group database.
      ace_->flags |= ACE4_IDENTIFIER_GROUP;
      return set_named_principal(tag);
    }
    if (name == "USER") return set_named_principal(tag);
    return record("tag", format_text("ACE tag [%s] is invalid.", json_string_value(tag)));
  }

  // The bits that no name shows, after the tag has set the group flag it
  // implies: the mask's are added, the flags' replace what the tag implied.
  // A named principal's group flag says which database its id is in, so the
  // member must keep it as the tag has it.
  bool convert_unnamed_bits() {
    std::optional<uint32_t> perms;
    std::optional<uint32_t> flags;
    if (!unnamed_member(json_unnamed_perms_member, json_unnamed_perm_bits(), &perms) ||
        !unnamed_member(json_unnamed_flags_member, json_unnamed_flag_bits(), &flags)) {
      return false;
    }
    if (perms) ace_->access_mask |= *perms;
    if (!flags) return true;
    if (ace_->whotype == NFS4_WHO_NAMED && (*flags & ACE4_IDENTIFIER_GROUP) != (ace_->flags & ACE4_IDENTIFIER_GROUP)) {
      return record(json_unnamed_flags_member,
                    format_text("ACE %s contradicts the tag's group flag.", json_unnamed_flags_member));
    }
    ace_->flags = (ace_->flags & ~json_unnamed_flag_bits()) | *flags;
    return true;
  }

  // *bits when the member is there: an integer of 32 bits, all within allowed.
  bool unnamed_member(const char* name, uint32_t allowed, std::optional<uint32_t>* bits) {
    json_t* member = json_object_get(element_, name);
    if (!member) return true;
    const json_int_t value = json_is_integer(member) ? json_integer_value(member) : -1;
    if (value < 0 || value > static_cast<json_int_t>(UINT32_MAX) || (static_cast<uint32_t>(value) & ~allowed) != 0) {
      return record(name, format_text("ACE %s is not an integer of unnamed bits.", name));
    }
    *bits = static_cast<uint32_t>(value);
    return true;
  }

  // "id" first; "who_hex", then "who", only without "id".
  bool set_named_principal(const json_t* tag) {
    if (json_t* id = json_object_get(element_, "id")) {
      if (!json_is_integer(id)) return record("id", format_text("ACE id is not an integer."));
      const json_int_t value = json_integer_value(id);
      // Any id that a signed or an unsigned 32-bit field can hold; the stored
      // id is its low 32 bits, so 4294967295 and -1 name the same id.
      if (value < INT32_MIN || value > static_cast<json_int_t>(UINT32_MAX)) {
        return record("id", format_text("ACE id [%lld] is out of range.", static_cast<long long>(value)));
      }
      const auto who_id = static_cast<int32_t>(static_cast<uint32_t>(value));
      return set_who(NFS4_WHO_NAMED, nullptr, &who_id);
    }
    // The bytes of a name that is not UTF-8, kept as written like any name
    // the export gives them for; "who" beside it is for the reader.
    if (json_t* hex = json_object_get(element_, "who_hex")) {
      const std::optional<std::string> bytes =
          json_is_string(hex) ? bytes_of_hex(json_text(hex)) : std::optional<std::string>();
      if (!bytes || bytes->empty()) {
        return record("who_hex", format_text("ACE who_hex is not the hexadecimal digits of a name."));
      }
      if (acl_nfs4_keep_who_name(ace_.get(), *bytes) != 0) return end_with("malloc() failed");
      return true;
    }
    if (json_t* who = json_object_get(element_, "who")) {
      if (!json_is_string(who)) return record("who", format_text("ACE who is not a string."));
      return set_who(NFS4_WHO_NAMED, json_string_value(who), nullptr);
    }
    return record("id", format_text("ACE principal for [%s] is unspecified.", json_string_value(tag)));
  }

  // A principal that cannot be set drops the entry without a recorded
  // problem; the principal module has said why.
  bool set_who(uint32_t whotype, const char* name, const int32_t* id) {
    return acl_nfs4_set_who(ace_.get(), whotype, name, id) == 0;
  }

  // Records message under "acl.<index>.<field>"; true lets the conversion go on.
  bool record(const char* field, CStringPtr message, OnRecordFailure on_failure = kUsually) {
    const CStringPtr label = format_text("acl.%d.%s", index_, field);
    switch (record_problem(verrors_, label, message)) {
      case Recording::recorded:
        return true;
      case Recording::format_failed:
        return end_with(on_failure.unformatted);
      case Recording::append_failed:
        return end_with(on_failure.unappended);
    }
    return false;
  }

  // Stops the conversion; with a message, the process is to end with it.
  bool end_with(const char* message) {
    if (message) exit_ = end_process_with_errno(EX_OSERR, message);
    return false;
  }

  json_t* element_;
  int index_;
  json_t* verrors_;
  AcePtr ace_;
  std::optional<ImportExit> exit_;
};

}  // namespace

AceImport json_entry_to_ace(json_t* element, int is_directory, int index, json_t* verrors) {
  nfs4_ace* out = nfs4_new_ace(is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, 0, NFS4_WHO_OWNER, -1);
  internal_check(out != NULL);  // NULL, not nullptr: the check's text is part of the abort message
  return EntryConversion(element, index, verrors, AcePtr(out)).run();
}

nfs4_ace* convert_json_to_ace(json_t* element, int is_directory, int index, json_t* verrors) {
  return release_or_end_process(json_entry_to_ace(element, is_directory, index, verrors));
}
