// Preloaded into a program under test (LD_PRELOAD): a user or group
// database that cannot be reached. Every lookup by id fails with EIO, the
// way a directory service that is down makes it fail, never answering
// that there is no record. Lookups by name are left to the C library.
#include <grp.h>
#include <pwd.h>

#include <cerrno>

extern "C" {

int getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return EIO;
}

int getgrgid_r(gid_t, group*, char*, size_t, group** result) {
  *result = nullptr;
  return EIO;
}

}  // extern "C"
