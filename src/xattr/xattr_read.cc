/*
 * Fetches an object's ACL in three steps, attribute bytes, file type and decoding, and stops at
 * the first that fails. Its step and errno are returned in the result, with no warning printed.
 * The path form opens a descriptor and runs the same steps on it.
 */
#include "xattr/xattr_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/no_memory.h"
#include "xattr/acl_attribute.h"

namespace {

// An attribute that grows between every length query and read is not
// chased for ever.
constexpr int kLengthQueries = 8;

AclRead failure(AclReadStep step, int error) { return {nullptr, step, error}; }

}  // namespace

AclRead acl_nfs4_read_object(AclObject object, int is_directory) {
  std::vector<uint8_t> bytes;
  AclEncoding encoding = AclEncoding::xdr;
  if (!or_enomem(false, [&] { return acl_attribute_read(object, &bytes, kLengthQueries, &encoding); }))
    return failure(AclReadStep::read, errno);
  ObjectOwner owner;
  // The type must be known before decoding, since it decides whether inheritance flags are
  // accepted. The status call is made only when the caller does not know it.
  if (is_directory < 0) {
    struct stat st {};
    if (acl_object_status(object.fd, &st) != 0) return failure(AclReadStep::stat, errno);
    is_directory = acl_nfs4_mode_is_directory(st.st_mode);
    owner = {st.st_uid, st.st_gid};
  }
  // The reading decoder refuses sizes it does not take without a message.
  AclPtr acl(acl_encoding_decode(encoding, std::span<const uint8_t>(bytes), is_directory, true));
  if (!acl) return failure(AclReadStep::decode, errno);
  return {std::move(acl), AclReadStep::read, 0, owner, encoding};
}

AclRead acl_nfs4_read_path(const char* path) {
  if (path == nullptr) return failure(AclReadStep::read, EINVAL);
  const int fd = acl_object_open(AT_FDCWD, path, true);
  if (fd < 0) return failure(AclReadStep::read, errno);
  AclRead read = acl_nfs4_read_object({fd, true}, -1);
  // Any errno worth keeping is already in the result, so close() may change it.
  close(fd);
  return read;
}
