/*
 * Builds the list of validation problems, one {label: message} object for each. Callers format
 * both texts with format_text and pass them to record_problem, which checks them before it calls
 * json_verrors_append.
 */
#include "json/verrors.h"

#include <cstdarg>
#include <cstdio>

#include "common/messages.h"

int json_verrors_append(json_t* verrors, const char* label, const char* message) {
  if (!json_is_array(verrors)) {
    warn_msg("verrors is not an array. Cannot append error: %s for field: %s", message, label);
    return -1;
  }
  JsonPtr error(json_object());
  if (!error) {
    warn_msg("json_verrors_append(): Failed to generate JSON object.");
    return -1;
  }
  // json_string gives null for text that is not valid UTF-8, and setting a null value fails, so
  // that case ends here too.
  if (json_object_set_new(error.get(), label, json_string(message)) != 0) {
    warn_msg("json_verrors_append(): Failed to generate JSON error message for [%s]", message);
    return -1;
  }
  // The array takes the object over even when the append fails.
  if (json_array_append_new(verrors, error.release()) != 0) {
    warn_msg("json_verrors_append(): Failed to append error message [%s] to JSON error array.", message);
    return -1;
  }
  return 0;
}

CStringPtr format_text(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = nullptr;
  const int length = vasprintf(&text, format, ap);
  va_end(ap);
  // After a failure the content of text is not defined, so the length decides.
  return CStringPtr(length < 0 ? nullptr : text);
}

Recording record_problem(json_t* verrors, const CStringPtr& label, const CStringPtr& message) {
  if (!label || !message) return Recording::format_failed;
  if (json_verrors_append(verrors, label.get(), message.get()) != 0) return Recording::append_failed;
  return Recording::recorded;
}
