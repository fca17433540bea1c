#include "xattr/acl_attribute.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "common/errno_keeper.h"
#include "common/escape.h"
#include "common/messages.h"
#include "xattr/nfs4_wire_acl.h"

namespace {

// The order of the search: the server side's attribute, then the client's.
constexpr AclEncoding kSearchOrder[] = {AclEncoding::xdr, AclEncoding::nfs41, AclEncoding::nfs40};
// The flag word and count of an NFSv4.1 value without entries.
constexpr size_t kEmptyAcl41Size = 8;

struct Found {
  std::mutex mutex;
  std::map<dev_t, AclEncoding> by_device;
  std::optional<AclEncoding> forced;
  bool force_set = false;
};

Found& found() {
  static Found state;
  return state;
}

std::optional<AclEncoding> environment_setting() {
  static const std::optional<AclEncoding> setting = [] () -> std::optional<AclEncoding> {
    const char* name = std::getenv(ACL_XATTR_ENV);
    if (name == nullptr || *name == '\0') return std::nullopt;
    const std::optional<AclEncoding> encoding = acl_encoding_of_name(name);
    if (!encoding) warn_msg("%s: unknown ACL attribute %s, ignored", ACL_XATTR_ENV, escape_control_characters(name).c_str());
    return encoding;
  }();
  return setting;
}

std::optional<dev_t> device_of(AclObject object) {
  struct stat st {};
  if (acl_object_status(object.fd, &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::optional<AclEncoding> known(const std::optional<dev_t>& device) {
  if (std::optional<AclEncoding> forced = acl_attribute_forced()) return forced;
  if (!device) return std::nullopt;
  Found& state = found();
  const std::lock_guard lock(state.mutex);
  const auto it = state.by_device.find(*device);
  if (it == state.by_device.end()) return std::nullopt;
  return it->second;
}

void remember(const std::optional<dev_t>& device, AclEncoding encoding) {
  if (!device) return;
  Found& state = found();
  const std::lock_guard lock(state.mutex);
  state.by_device.emplace(*device, encoding);
}

bool read_encoded(AclEncoding encoding, AclObject object, std::vector<uint8_t>* held, int length_queries) {
  if (encoding != AclEncoding::nfs41) return acl_object_read_named(object, acl_encoding_name(encoding), held, length_queries);
  std::vector<uint8_t> dacl;
  std::vector<uint8_t> sacl;
  if (!acl_object_read_named(object, NFS4_DACL_XATTR, &dacl, length_queries)) return false;
  // No sacl is an empty one, and so is a sacl the server does not keep (a
  // dacl without sacl support answers EOPNOTSUPP for it).
  if (!acl_object_read_named(object, NFS4_SACL_XATTR, &sacl, length_queries)) {
    if (errno != ENODATA && errno != EOPNOTSUPP) return false;
    sacl.clear();
  }
  *held = held_of_pair(dacl, sacl);
  return true;
}

int write_named(AclObject object, const char* name, std::span<const uint8_t> bytes, int flags) {
  return acl_object_setxattr_named(object, name, bytes.data(), bytes.size(), flags);
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) { return std::ranges::equal(a, b); }

int write_pair(AclObject object, std::span<const uint8_t> held, const std::vector<uint8_t>* prior) {
  const std::optional<HeldPair> now = held_pair_of(held);
  if (!now) {
    errno = EINVAL;
    return -1;
  }
  const std::optional<HeldPair> before = prior ? held_pair_of(*prior) : std::nullopt;
  const bool dacl_changes = !before || !same_bytes(before->dacl, now->dacl);
  if (dacl_changes && write_named(object, NFS4_DACL_XATTR, now->dacl, 0) != 0) return -1;
  const bool had_sacl = before && !before->sacl.empty();
  const bool sacl_empty = now->sacl.size() == kEmptyAcl41Size;
  if (before && !had_sacl && sacl_empty) return 0;
  if (before && same_bytes(before->sacl, now->sacl)) return 0;
  if (write_named(object, NFS4_SACL_XATTR, now->sacl, 0) == 0) return 0;
  // A server that keeps no sacl has none to clear.
  if (errno == EOPNOTSUPP && sacl_empty) return 0;
  // The dacl is stored but the sacl was refused: the dacl goes back to what
  // it held (when that was read), so that a failed store leaves the ACL as it
  // was, not half of the new one.
  if (dacl_changes && before) {
    const ErrnoKeeper keep;
    write_named(object, NFS4_DACL_XATTR, before->dacl, 0);
  }
  return -1;
}

}  // namespace

void acl_attribute_force(std::optional<AclEncoding> encoding) {
  Found& state = found();
  const std::lock_guard lock(state.mutex);
  state.forced = encoding;
  state.force_set = encoding.has_value();
}

std::optional<AclEncoding> acl_attribute_forced() {
  {
    Found& state = found();
    const std::lock_guard lock(state.mutex);
    if (state.force_set) return state.forced;
  }
  return environment_setting();
}

void acl_attribute_forget() {
  Found& state = found();
  const std::lock_guard lock(state.mutex);
  state.by_device.clear();
}

bool acl_attribute_read(AclObject object, std::vector<uint8_t>* held, int length_queries, AclEncoding* encoding) {
  const std::optional<dev_t> device = device_of(object);
  if (const std::optional<AclEncoding> encoding_known = known(device)) {
    *encoding = *encoding_known;
    return read_encoded(*encoding, object, held, length_queries);
  }
  for (const AclEncoding candidate : kSearchOrder) {
    *encoding = candidate;
    if (read_encoded(candidate, object, held, length_queries)) {
      remember(device, candidate);
      return true;
    }
    if (errno == ENODATA) remember(device, candidate);
    if (errno != EOPNOTSUPP) return false;
  }
  // None at all: the file system keeps no ACL, and its objects say so with
  // one request each, as through the first attribute.
  remember(device, AclEncoding::xdr);
  *encoding = AclEncoding::xdr;
  errno = EOPNOTSUPP;
  return false;
}

AclEncoding acl_attribute_of(AclObject object) {
  const std::optional<dev_t> device = device_of(object);
  if (const std::optional<AclEncoding> encoding = known(device)) return *encoding;
  for (const AclEncoding candidate : kSearchOrder) {
    if (acl_object_getxattr_named(object, acl_encoding_name(candidate), nullptr, 0) >= 0 || errno == ENODATA) {
      remember(device, candidate);
      return candidate;
    }
    // The write that follows reports what keeps this object from answering.
    if (errno != EOPNOTSUPP) return candidate;
  }
  remember(device, AclEncoding::xdr);
  return AclEncoding::xdr;
}

int acl_attribute_write(AclEncoding encoding, AclObject object, std::span<const uint8_t> held,
                        const std::vector<uint8_t>* prior) {
  switch (encoding) {
    case AclEncoding::xdr:
      return write_named(object, acl_encoding_name(encoding), held, XATTR_REPLACE);
    case AclEncoding::nfs40:
      return write_named(object, acl_encoding_name(encoding), held, 0);
    case AclEncoding::nfs41:
      return write_pair(object, held, prior);
  }
  errno = EINVAL;
  return -1;
}
