// The validation problems of one import, `verrors`: a JSON array of objects
// with one member each, {label: message}, in the order the problems are found.
#pragma once

#include <jansson.h>

#include "json/json_owners.h"

// Appends {label: message} to verrors; both texts stay the caller's. 0, or -1
// after a warning (verrors not an array, or the JSON library failed).
int json_verrors_append(json_t* verrors, const char* label, const char* message);

// The printf-formatted text in a new buffer, or null with errno set.
CStringPtr format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class Recording { recorded, format_failed, append_failed };

// Appends {label: message}; a null label or message is a text that could not
// be formatted (errno tells why) and appends nothing.
Recording record_problem(json_t* verrors, const CStringPtr& label, const CStringPtr& message);
