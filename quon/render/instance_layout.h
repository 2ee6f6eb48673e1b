// The paint record as the renderer's vertex stage reads it: one four-word attribute per field,
// in the record's order. The pipelines' vertex layout and the shaders' WGSL declaration of the
// record both come from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "quon/gpu/gpu.h"
#include "quon/runtime/paint/instance.h"

namespace quon::render {

struct InstanceField {
  const char* name;
  size_t offset;
  bool words;  // four unsigned words; else four floats
};

inline constexpr std::array<InstanceField, 8> kInstanceFields{{
    {"rect", offsetof(runtime::paint::Instance, rect), false},
    {"radii", offsetof(runtime::paint::Instance, radii), false},
    {"fill", offsetof(runtime::paint::Instance, fill), false},
    {"border", offsetof(runtime::paint::Instance, border), false},
    {"params", offsetof(runtime::paint::Instance, params), false},
    {"uv", offsetof(runtime::paint::Instance, uv), false},
    {"clip", offsetof(runtime::paint::Instance, clip), false},
    {"fade", offsetof(runtime::paint::Instance, fade), true},
}};

// The fields tile the record: each starts where the one before it ends, and the last fills it.
constexpr bool fields_tile_record() {
  size_t at = 0;
  for (const InstanceField& f : kInstanceFields) {
    if (f.offset != at) return false;
    at += 16;
  }
  return at == sizeof(runtime::paint::Instance);
}
static_assert(fields_tile_record());

// The vertex buffer layout of a stream of records, one record per instance.
gpu::VertexBufferLayout instance_vertex_layout();

// The WGSL struct `Instance` the vertex stages take, with a location per field.
const std::string& instance_wgsl();

}  // namespace quon::render
