/*
 * Stands between the test binary and the four reentrant user and group lookups of the C library. A
 * wrapper first asks fault_answer, which counts the call, notes its buffer size and either makes
 * up an answer or lets the real function run. Counters, sizes and fault settings are shared by the
 * whole process. The counters are atomic and the sizes have a mutex, but the fault settings have
 * neither, so a DatabaseFault must begin and end while no other thread makes a lookup.
 */
#include "support/database_calls.h"

#include <grp.h>
#include <pwd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// A fault yields a positive error number or -1, so -2 cannot be mistaken for one.
constexpr int kAskTheDatabase = -2;

std::atomic<int> calls[testsupport::kDatabaseCalls];
std::mutex sizes_mutex;
std::vector<size_t> sizes;
int fault_error = 0;
size_t fault_fits_from = 0;

// The fault's answer for this call, or kAskTheDatabase.
template <typename Record>
int fault_answer(testsupport::DatabaseCall call, size_t size, Record** found) {
  ++calls[call];
  {
    const std::lock_guard lock(sizes_mutex);
    sizes.push_back(size);
  }
  // With error 0 and fits_from 4096, a 1024-byte buffer gets ERANGE and a 4096-byte one reaches
  // the database.
  if (fault_error == 0 && size >= fault_fits_from) return kAskTheDatabase;
  *found = nullptr;
  const int error = fault_error != 0 ? fault_error : ERANGE;
  if (error > 0) return error;
  errno = -error;  // the shims' way: -1 and the error in errno
  return -1;
}

}  // namespace

extern "C" {
int __real_getpwuid_r(uid_t, passwd*, char*, size_t, passwd**);
int __real_getgrgid_r(gid_t, group*, char*, size_t, group**);
int __real_getpwnam_r(const char*, passwd*, char*, size_t, passwd**);
int __real_getgrnam_r(const char*, group*, char*, size_t, group**);

int __wrap_getpwuid_r(uid_t uid, passwd* record, char* buffer, size_t size, passwd** found) {
  const int fault = fault_answer(testsupport::uid_lookup, size, found);
  return fault != kAskTheDatabase ? fault : __real_getpwuid_r(uid, record, buffer, size, found);
}
int __wrap_getgrgid_r(gid_t gid, group* record, char* buffer, size_t size, group** found) {
  const int fault = fault_answer(testsupport::gid_lookup, size, found);
  return fault != kAskTheDatabase ? fault : __real_getgrgid_r(gid, record, buffer, size, found);
}
int __wrap_getpwnam_r(const char* name, passwd* record, char* buffer, size_t size, passwd** found) {
  const int fault = fault_answer(testsupport::user_name_lookup, size, found);
  return fault != kAskTheDatabase ? fault : __real_getpwnam_r(name, record, buffer, size, found);
}
int __wrap_getgrnam_r(const char* name, group* record, char* buffer, size_t size, group** found) {
  const int fault = fault_answer(testsupport::group_name_lookup, size, found);
  return fault != kAskTheDatabase ? fault : __real_getgrnam_r(name, record, buffer, size, found);
}
}

namespace testsupport {

std::vector<int> database_call_counts() {
  std::vector<int> out;
  for (const auto& count : calls) out.push_back(count.load());
  return out;
}

std::vector<size_t> database_scratch_sizes() {
  const std::lock_guard lock(sizes_mutex);
  return sizes;
}

void reset_database_calls() {
  for (auto& count : calls) count = 0;
  const std::lock_guard lock(sizes_mutex);
  sizes.clear();
}

// The settings are overwritten, not stacked: once one of two nested faults ends, no fault is left.
DatabaseFault::DatabaseFault(int error, size_t fits_from) {
  fault_error = error;
  fault_fits_from = fits_from;
}

DatabaseFault::~DatabaseFault() {
  fault_error = 0;
  fault_fits_from = 0;
}

}  // namespace testsupport
