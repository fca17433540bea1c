// Setting a member of a JSON object the way the exports build documents: the
// value (a new reference, possibly null from a failed constructor) is taken
// over whatever happens.
#pragma once

#include <jansson.h>

#include <cerrno>

// Sets object's member name to value: true, or false with errno: null_error
// when value is null (EILSEQ where a string could not be made because it was
// not UTF-8, the only other reason the library refuses one), else ENOMEM.
bool json_take_member(json_t* object, const char* name, json_t* value, int null_error = ENOMEM);
