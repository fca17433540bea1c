#include "text/ace_from_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "acl/ace_edits.h"
#include "acl/principal.h"
#include "common/messages.h"
#include "common/no_memory.h"
#include "text/acl_nfs4_support_bsd.h"
#include "text/entry_name_escape.h"
#include "text/unnamed_bits.h"

namespace {

constexpr char kSeparators[] = " ,\t\n\r";

// Hands out the ":"-separated fields of an entry text one by one. A field
// taken when no ":" was left is the last: the text has then ended.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  bool ended() const { return ended_; }
  bool rest_has_separator() const { return rest_.find(':') != std::string_view::npos; }

  std::string_view next() {
    const size_t colon = rest_.find(':');
    const std::string_view field = rest_.substr(0, colon);
    if (colon == std::string_view::npos) {
      rest_ = {};
      ended_ = true;
    } else {
      rest_.remove_prefix(colon + 1);
    }
    return field;
  }

 private:
  std::string_view rest_;
  bool ended_ = false;
};

struct Principal {
  uint32_t whotype;
  uint32_t group_flag;
  bool kept_tag = false;  // a special name beyond the three, kept as written
};

std::optional<Principal> principal_of_tag(std::string_view tag) {
  if (nfs4_is_other_special_who(tag)) return Principal{NFS4_WHO_NAMED, 0, true};
  if (tag == "owner@") return Principal{NFS4_WHO_OWNER, 0};
  if (tag == "group@") return Principal{NFS4_WHO_GROUP, ACE4_IDENTIFIER_GROUP};
  if (tag == "everyone@") return Principal{NFS4_WHO_EVERYONE, 0};
  if (tag == "user" || tag == "u") return Principal{NFS4_WHO_NAMED, 0};
  if (tag == "group" || tag == "g") return Principal{NFS4_WHO_NAMED, ACE4_IDENTIFIER_GROUP};
  return std::nullopt;
}

std::optional<uint32_t> type_of_word(std::string_view word) {
  if (word == "allow") return ACE4_ACCESS_ALLOWED_ACE_TYPE;
  if (word == "deny") return ACE4_ACCESS_DENIED_ACE_TYPE;
  if (word == "audit") return ACE4_SYSTEM_AUDIT_ACE_TYPE;
  if (word == "alarm") return ACE4_SYSTEM_ALARM_ACE_TYPE;
  return std::nullopt;
}

// A named principal's tag says which database its name or id belongs to, so
// given unnamed flag bits must keep the group flag as the tag has it; on a
// special principal they decide it.
bool unnamed_flags_agree(const std::optional<uint32_t>& unnamed, const Principal& principal, uint32_t tag_flags) {
  if (!unnamed || principal.whotype != NFS4_WHO_NAMED || principal.kept_tag) return true;
  return (*unnamed & ACE4_IDENTIFIER_GROUP) == (tag_flags & ACE4_IDENTIFIER_GROUP);
}

std::string_view skip_blanks(std::string_view field) {
  const size_t start = field.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : field.substr(start);
}

// Fills the fields of a new entry from the text; false when the text is
// malformed, after the field's message if it has one.
bool parse_fields(nfs4_ace* ace, std::string_view text, int* error) {
  *error = EINVAL;
  FieldReader fields(text);

  const std::string_view tag = skip_blanks(fields.next());
  if (tag.empty() && fields.ended()) {
    *error = ENODATA;
    return false;
  }
  const std::optional<Principal> principal = principal_of_tag(tag);
  if (!principal) {
    warn_msg("malformed ACL: invalid \"tag\" field");
    return false;
  }
  // Set before the name is resolved: it chooses the group database.
  ace->flags |= principal->group_flag;

  if (principal->kept_tag) {
    if (acl_nfs4_set_who(ace, NFS4_WHO_NAMED, std::string(tag).c_str(), nullptr) != 0) return false;
  } else if (principal->whotype != NFS4_WHO_NAMED) {
    const int32_t no_id = -1;
    if (acl_nfs4_set_who(ace, principal->whotype, nullptr, &no_id) != 0) return false;
  } else {
    if (fields.ended()) return false;
    const std::string qualifier = unescape_entry_name(fields.next());
    if (qualifier.empty()) {
      warn_msg("malformed ACL: empty \"qualifier\" field");
      return false;
    }
    if (acl_nfs4_set_who(ace, NFS4_WHO_NAMED, qualifier.c_str(), nullptr) != 0) return false;
  }

  if (fields.ended()) return false;
  SplitField mask_field;
  if (!split_unnamed_bits(fields.next(), kUnnamedMaskBits, &mask_field)) {
    warn_msg("malformed ACL: invalid unnamed bits in \"access permissions\" field");
    return false;
  }
  uint32_t mask = 0;
  if (access_mask_from_text(std::string(mask_field.named).c_str(), &mask) != 0) return false;
  ace->access_mask = mask | mask_field.unnamed.value_or(0);

  if (fields.ended()) return false;
  if (fields.rest_has_separator()) {
    SplitField flags_field;
    if (!split_unnamed_bits(fields.next(), kUnnamedFlagBits, &flags_field) ||
        !unnamed_flags_agree(flags_field.unnamed, *principal, ace->flags)) {
      warn_msg("malformed ACL: invalid unnamed bits in \"flags\" field");
      return false;
    }
    uint32_t flags = 0;
    if (ace_flags_from_text(std::string(flags_field.named).c_str(), &flags) != 0) return false;
    // Not re-tested against is_directory: a file's ACL may carry inheritance
    // flags written in its text. The unnamed bits, when given, replace
    // the group flag the tag implied.
    if (flags_field.unnamed) ace->flags = (ace->flags & ~kUnnamedFlagBits) | *flags_field.unnamed;
    ace->flags |= flags;
  }

  const std::optional<uint32_t> type = type_of_word(fields.next());
  if (!type) {
    warn_msg("malformed ACL: invalid \"type\" field");
    return false;
  }
  ace->type = *type;
  // Whatever follows the type (such as a printed id suffix) is not looked at.
  return true;
}

// Writes a fixed message without losing the errno that the caller reports.
void print_keeping_errno(const char* message) {
  const int saved = errno;
  print_error("%s", message);
  errno = saved;
}

}  // namespace

nfs4_ace* acl_nfs4_ace_from_text(int is_directory, const char* text) {
  AcePtr ace(nfs4_new_ace(is_directory, ACE4_ACCESS_ALLOWED_ACE_TYPE, 0, 0, NFS4_WHO_OWNER, -1));
  if (!ace) {
    print_keeping_errno("Failed to create new entry\n");
    return nullptr;
  }
  if (!text) {
    errno = EINVAL;
    return nullptr;
  }
  int error = 0;
  const auto out_of_memory = [&error] {
    error = ENOMEM;
    return false;
  };
  if (!or_enomem_with(out_of_memory, [&] { return parse_fields(ace.get(), text, &error); })) {
    errno = error;
    return nullptr;
  }
  return ace.release();
}

int acl_nfs4_insert_from_text(nfs4_acl* acl, const char* text, const uint32_t* position) {
  if (!acl) {
    errno = EINVAL;
    return -1;
  }
  AcePtr ace(acl_nfs4_ace_from_text(acl->is_directory, text));
  if (!ace) {
    print_keeping_errno("failed to generate ACL entry\n");
    return -1;
  }
  const int result = acl_nfs4_insert_ace(acl, ace.get(), position ? *position : acl->naces);
  if (result != 0) {
    print_keeping_errno("ACL action failed\n");
    return result;  // ace still owns the refused entry and releases it
  }
  ace.release();  // the ACL owns it now
  return 0;
}

nfs4_acl* acl_nfs4_entries_from_text(const char* text) {
  if (!text) {
    errno = EINVAL;
    return nullptr;
  }
  AclPtr entries(nfs4_new_acl(1));
  if (!entries) return nullptr;
  std::string pieces;
  if (!or_enomem(false, [&] {
        pieces.assign(text);
        return true;
      })) {
    return nullptr;
  }
  size_t from = 0;
  while ((from = pieces.find_first_not_of(kSeparators, from)) != std::string::npos) {
    size_t end = pieces.find_first_of(kSeparators, from);
    if (end == std::string::npos) end = pieces.size();
    pieces[end] = '\0';  // at size() this is the string's own terminator
    const char* piece = pieces.c_str() + from;
    from = end + 1;

    if (acl_nfs4_insert_from_text(entries.get(), piece, nullptr) != 0) {
      print_error("failed to get entry from text: %s\n", std::strerror(errno));
      return nullptr;
    }
  }
  return entries.release();
}

int acl_nfs4_add_from_text(nfs4_acl* acl, const char* text, int start) {
  if (!acl || !text) {
    errno = EINVAL;
    return -1;
  }
  const AclPtr entries(acl_nfs4_entries_from_text(text));
  if (!entries) return -1;
  // Decided once, before the first entry changes naces.
  const uint32_t position = acl_nfs4_add_position(acl, start);
  uint32_t inserted = 0;
  if (acl_nfs4_insert_entries(acl, entries.get(), position, &inserted) != 0) {
    print_keeping_errno("ACL action failed\n");
    print_error("failed to get entry from text: %s\n", std::strerror(errno));
    return -1;
  }
  return acl->naces == 0 ? -1 : 0;
}
