// The paint record's fields as a GPU stage reads them: one four-word attribute per field, in the
// record's order. The renderer's vertex layout and the shaders' WGSL declaration of the record
// both come from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "quon/display/instance.h"

namespace quon::display {

struct InstanceField {
  const char* name;
  size_t offset;
  bool words;  // four unsigned words; else four floats
};

inline constexpr std::array<InstanceField, 8> kInstanceFields{{
    {"rect", offsetof(Instance, rect), false},
    {"radii", offsetof(Instance, radii), false},
    {"fill", offsetof(Instance, fill), false},
    {"border", offsetof(Instance, border), false},
    {"params", offsetof(Instance, params), false},
    {"uv", offsetof(Instance, uv), false},
    {"clip", offsetof(Instance, clip), false},
    {"fade", offsetof(Instance, fade), true},
}};

// The fields tile the record: each starts where the one before it ends, and the last fills it.
constexpr bool fields_tile_record() {
  size_t at = 0;
  for (const InstanceField& f : kInstanceFields) {
    if (f.offset != at) return false;
    at += 16;
  }
  return at == sizeof(Instance);
}
static_assert(fields_tile_record());

// The WGSL struct `Instance` the vertex stages take, with a location per field.
const std::string& instance_wgsl();

}  // namespace quon::display
