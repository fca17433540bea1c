// Owners for what the JSON library and the C formatters hand out: a JSON
// value whose reference is dropped once, and a malloc'd C string.
#pragma once

#include <jansson.h>

#include <cstdlib>
#include <memory>

struct JsonDecref {
  void operator()(json_t* value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDecref>;

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using CStringPtr = std::unique_ptr<char, FreeDeleter>;
