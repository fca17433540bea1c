// The restore's dump reader over arbitrary bytes: every input gives either
// objects (kept or skipped) and no problems (status 0) or problems and no
// objects (65 or 71),
// and every object it keeps has a path the restore may follow: not empty,
// no ".." component, no NUL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dump/restore_dump.h"
#include "xattr/acl_nfs4_xattr_pack.h"

namespace {

bool has_parent_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (stream == nullptr) return 0;
  const Dump dump = read_dump(stream, "fuzz");
  std::fclose(stream);
  if (!dump.problems.empty() && !dump.objects.empty()) std::abort();
  if (dump.problems.empty()) {
    // An object whose ACL cannot be stored is skipped, not dropped.
    if (dump.status != 0 || (dump.objects.empty() && dump.skipped.empty())) std::abort();
  } else if (dump.status != 65 && dump.status != 71) {
    std::abort();
  }
  // The skipped objects are kept whole beside their messages.
  if (dump.unstorable.size() != dump.skipped.size()) std::abort();
  for (size_t i = 0; i < dump.unstorable.size(); ++i) {
    const DumpObject& object = dump.unstorable[i];
    if (object.acl == nullptr || object.line != dump.skipped[i].line ||
        (object.acl->naces != 0 && object.acl->naces <= ACL_XATTR_MAX_ACES)) {
      std::abort();
    }
  }
  for (const DumpObject& object : dump.objects) {
    if (object.path.empty() || object.path.find('\0') != std::string::npos || has_parent_component(object.path) ||
        object.acl == nullptr || object.line < 1) {
      std::abort();
    }
  }
  return 0;
}
