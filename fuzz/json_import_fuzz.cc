// The JSON import over arbitrary text, through the inner conversion that
// hands back the request to end the process instead of ending it: every input
// yields an ACL, nothing, or such a request, never both a record and a
// request, and a rendered problem list is always valid JSON.
#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acl/principal_cache.h"
#include "json/nfs4_json_to_acl.h"

namespace {

// A status-65 request for validation problems carries the rendered array.
void check_problem_array(const ImportExit& request) {
  if (request.status != 65 || request.message.rfind("JSON error on line ", 0) == 0) return;
  json_error_t error;
  json_t* parsed = json_loads(request.message.c_str(), 0, &error);
  if (!parsed || !json_is_array(parsed) || json_array_size(parsed) == 0) std::abort();
  json_decref(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is a run of its own: no principal it names is known from an
  // earlier one, and the remembered ones do not pile up.
  principal_cache_clear();
  if (size == 0) return 0;
  const int is_directory = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  AclImport result = json_text_to_acl(text.c_str(), is_directory);
  if (result.exit) {
    if (result.record) std::abort();
    if (result.exit->status != 65 && result.exit->status != 71) std::abort();
    check_problem_array(*result.exit);
  }
  return 0;
}
