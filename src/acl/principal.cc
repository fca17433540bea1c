#include "acl/principal.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/messages.h"

namespace {

// One database lookup's scratch area; released as soon as the lookup's result
// has been read.
using Scratch = std::unique_ptr<char[]>;

Scratch new_scratch() { return Scratch(new (std::nothrow) char[WHO_BUFFER_SIZE]); }

bool names_group(const nfs4_ace* ace) { return (ace->flags & ACE4_IDENTIFIER_GROUP) != 0; }

const char* special_principal_text(uint32_t whotype) {
  switch (whotype) {
    case NFS4_WHO_OWNER:
      return "OWNER@";
    case NFS4_WHO_GROUP:
      return "GROUP@";
    case NFS4_WHO_EVERYONE:
      return "EVERYONE@";
    default:
      return nullptr;
  }
}

// The name of the user or group with this id, read from the scratch area; NULL
// when the database has no record for it (or the record does not fit).
const char* name_of_id(bool is_group, int32_t who_id, char* scratch) {
  const auto id = static_cast<uint32_t>(who_id);
  if (is_group) {
    struct group grp {};
    struct group* found = nullptr;
    if (getgrgid_r(static_cast<gid_t>(id), &grp, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return nullptr;
    return found->gr_name;
  }
  passwd pwd{};
  passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(id), &pwd, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return nullptr;
  return found->pw_name;
}

// The id of the user or group with this name; nothing when there is none.
std::optional<uint32_t> id_of_name(bool is_group, const char* name, char* scratch) {
  if (is_group) {
    struct group grp {};
    struct group* found = nullptr;
    if (getgrnam_r(name, &grp, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return std::nullopt;
    return static_cast<uint32_t>(found->gr_gid);
  }
  passwd pwd{};
  passwd* found = nullptr;
  if (getpwnam_r(name, &pwd, scratch, WHO_BUFFER_SIZE, &found) != 0 || !found) return std::nullopt;
  return static_cast<uint32_t>(found->pw_uid);
}

// Copies text and its NUL into who_str, refusing to cut it.
int copy_who(const char* text, char* who_str, size_t size) {
  const size_t len = std::strlen(text);
  if (size < len) {
    errno = ERANGE;
    return -1;
  }
  if (size == len) {
    print_error("acl_nfs4_get_who(): truncated who_str\n");
    errno = EINVAL;
    return -1;
  }
  std::memcpy(who_str, text, len + 1);
  return 0;
}

enum class NumberReading { not_a_number, id, out_of_range };

// Reads a name made only of a number (leading blanks and a sign allowed, as
// strtoul takes them). Only values an id can hold are ids: an empty text, or
// one beyond -2147483648..4294967295, must never wrap into another id. The
// signed reading sees the sign itself, where strtoul would negate the value
// in unsigned arithmetic and turn "-18446744073709551615" into 1.
NumberReading read_number(const char* name, uint32_t* id) {
  if (*name == '\0') return NumberReading::out_of_range;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(name, &end, 10);
  if (end == name || *end != '\0') return NumberReading::not_a_number;
  if (errno == ERANGE || value < INT32_MIN || value > int64_t{UINT32_MAX}) return NumberReading::out_of_range;
  *id = static_cast<uint32_t>(value);  // the low 32 bits: -2 is 0xfffffffe
  return NumberReading::id;
}

int refuse_name(const char* name) {
  print_error("acl_nfs4_set_who(): name [%s] is invalid\n", name);
  errno = EINVAL;
  return -1;
}

}  // namespace

bool acl_nfs4_name_is_number(const char* name) {
  const int saved = errno;  // a question, not an operation: errno stays
  uint32_t ignored = 0;
  const bool number = read_number(name, &ignored) != NumberReading::not_a_number;
  errno = saved;
  return number;
}

int acl_nfs4_get_who(const nfs4_ace* ace, int32_t* id_out, char* who_str, size_t size) {
  if (!ace) {
    errno = EINVAL;
    return -1;
  }
  if (ace->whotype != NFS4_WHO_NAMED) {
    const char* text = special_principal_text(ace->whotype);
    if (!text) {
      errno = EINVAL;
      return -1;
    }
    if (id_out) *id_out = -1;
    return who_str ? copy_who(text, who_str, size) : 0;
  }

  if (id_out) *id_out = ace->who_id;
  if (!who_str) return 0;

  const Scratch scratch = new_scratch();
  if (!scratch) {
    errno = ENOMEM;
    return -1;
  }
  // The name lives in the scratch area, so it is copied out before release.
  // A name that reads as a number would name another principal when read
  // back (to acl_nfs4_set_who "2000" is id 2000, whoever bears that name), so
  // such a principal is written by its id, like one without a name.
  const char* name = name_of_id(names_group(ace), ace->who_id, scratch.get());
  if (name && !acl_nfs4_name_is_number(name)) return copy_who(name, who_str, size);
  std::snprintf(who_str, size, "%d", ace->who_id);
  return 0;
}

int acl_nfs4_set_who(nfs4_ace* ace, uint32_t whotype, const char* name, const int32_t* id) {
  if (!ace || whotype > NFS4_WHO_EVERYONE) {
    errno = EINVAL;
    return -1;
  }
  if (whotype != NFS4_WHO_NAMED) {
    ace->whotype = whotype;
    ace->who_id = -1;
    return 0;
  }
  if (!name && !id) {
    print_error("acl_nfs4_set_who(): no principal was provided\n");
    errno = EINVAL;
    return -1;
  }
  if (!name) {
    ace->whotype = NFS4_WHO_NAMED;
    ace->who_id = *id;
    return 0;
  }

  uint32_t new_id = 0;
  switch (read_number(name, &new_id)) {
    case NumberReading::id:
      break;
    case NumberReading::out_of_range:
      return refuse_name(name);
    case NumberReading::not_a_number: {
      const Scratch scratch = new_scratch();
      if (!scratch) {
        errno = ENOMEM;
        return -1;
      }
      const std::optional<uint32_t> found = id_of_name(names_group(ace), name, scratch.get());
      if (!found) return refuse_name(name);
      new_id = *found;
      break;
    }
  }
  // 0xffffffff is the "no id" of the system calls, never a principal.
  if (new_id == UINT32_MAX) return refuse_name(name);

  ace->whotype = NFS4_WHO_NAMED;
  ace->who_id = static_cast<int32_t>(new_id);
  return 0;
}
