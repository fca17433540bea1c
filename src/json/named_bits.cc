#include "json/named_bits.h"

std::optional<uint32_t> bits_named(std::span<const NamedBits> table, std::string_view name) {
  for (const NamedBits& row : table) {
    if (row.name == name) return row.bits;
  }
  return std::nullopt;
}

CollectedBits collect_named_bits(json_t* object, std::span<const NamedBits> table) {
  CollectedBits collected;
  const char* name = nullptr;
  json_t* value = nullptr;
  json_object_foreach(object, name, value) {
    if (!json_is_boolean(value)) return {0, CollectedBits::not_boolean, name};
    const std::optional<uint32_t> bits = bits_named(table, name);
    if (!bits) return {0, CollectedBits::unknown_name, name};
    if (json_is_true(value)) collected.bits |= *bits;
  }
  return collected;
}
