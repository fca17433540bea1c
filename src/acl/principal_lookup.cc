/*
 * Turns the C library's reentrant passwd and group calls into lookups that answer found, not_found
 * or failed. Each public lookup hands ask a closure that makes the call and one that copies out
 * the wanted fields; ask owns the scratch memory, retries on ERANGE and lets lookup_result_of sort
 * the error. No state is shared between lookups, and errno carries the reason of a failure.
 */
#include "acl/principal_lookup.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace {

// Far beyond any real record (a group of millions of members), so that only
// a database that answers ERANGE whatever it is given meets it.
constexpr size_t kLargestScratch = size_t{1} << 30;

// Asks with a growing scratch area: call(record, scratch, size, &found)
// is one of the four reentrant calls, take(found) copies the answer out
// while the scratch area still holds it.
template <typename Record, typename Call, typename Take>
LookupResult ask(Call call, Take take) {
  for (size_t size = WHO_BUFFER_SIZE;; size *= 2) {
    // Freed at the end of each round, before the next size is allocated, so one lookup holds one
    // area at a time. The bytes are left uninitialized, which spares filling a large area.
    const std::unique_ptr<char[]> scratch(new (std::nothrow) char[size]);
    if (!scratch) {
      errno = ENOMEM;
      return LookupResult::failed;
    }
    Record record{};
    Record* found = nullptr;
    // Cleared so that a call answering -1 without setting errno is not judged by an older error.
    errno = 0;
    int error = call(&record, scratch.get(), size, &found);
    // Some name-service shims answer -1 and leave the error in errno.
    if (error == -1) error = errno;
    // Sizes run 65536, 131072 and so on up to 1073741824; ERANGE at that last size falls through
    // and becomes a failure.
    if (error == ERANGE && size < kLargestScratch) continue;
    const LookupResult result = lookup_result_of(error, found != nullptr);
    if (result == LookupResult::failed) {
      errno = error;
    } else if (result == LookupResult::found) {
      // Copying a name into a std::string may throw; that becomes ENOMEM, like a scratch area that
      // could not be had.
      try {
        take(*found);
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return LookupResult::failed;
      }
    }
    return result;
  }
}

// The name is copied because pw_name points into the scratch area, which is gone once ask returns.
void take_account(const passwd& found, UserAccount* account) {
  account->uid = static_cast<uint32_t>(found.pw_uid);
  account->gid = static_cast<uint32_t>(found.pw_gid);
  account->name = found.pw_name;
}

auto by_uid(uint32_t uid) {
  return [uid](passwd* record, char* scratch, size_t size, passwd** found) {
    return getpwuid_r(static_cast<uid_t>(uid), record, scratch, size, found);
  };
}

// Captures the pointer, not the text: name must stay valid until ask has finished its last retry.
auto by_user_name(const char* name) {
  return [name](passwd* record, char* scratch, size_t size, passwd** found) {
    return getpwnam_r(name, record, scratch, size, found);
  };
}

}  // namespace

// The record matters only when error is 0; ERANGE lands in the default branch.
LookupResult lookup_result_of(int error, bool has_record) {
  switch (error) {
    case 0:
      return has_record ? LookupResult::found : LookupResult::not_found;
    case ENOENT:
    case ESRCH:
    case EBADF:
    case EPERM:
      return LookupResult::not_found;
    default:
      return LookupResult::failed;
  }
}

LookupResult user_name_of_uid(uint32_t uid, std::string* name) {
  return ask<passwd>(by_uid(uid), [name](const passwd& found) { *name = found.pw_name; });
}

LookupResult group_name_of_gid(uint32_t gid, std::string* name) {
  return ask<group>(
      [gid](group* record, char* scratch, size_t size, group** found) {
        return getgrgid_r(static_cast<gid_t>(gid), record, scratch, size, found);
      },
      [name](const group& found) { *name = found.gr_name; });
}

LookupResult uid_of_user_name(const char* name, uint32_t* uid) {
  return ask<passwd>(by_user_name(name), [uid](const passwd& found) { *uid = static_cast<uint32_t>(found.pw_uid); });
}

LookupResult gid_of_group_name(const char* name, uint32_t* gid) {
  return ask<group>(
      [name](group* record, char* scratch, size_t size, group** found) {
        return getgrnam_r(name, record, scratch, size, found);
      },
      [gid](const group& found) { *gid = static_cast<uint32_t>(found.gr_gid); });
}

LookupResult user_account_of_name(const char* name, UserAccount* account) {
  return ask<passwd>(by_user_name(name), [account](const passwd& found) { take_account(found, account); });
}

LookupResult user_account_of_uid(uint32_t uid, UserAccount* account) {
  return ask<passwd>(by_uid(uid), [account](const passwd& found) { take_account(found, account); });
}
