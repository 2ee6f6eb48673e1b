// The vertex buffer layout of a stream of paint records, from the display list's field table.
#pragma once

#include "quon/gpu/gpu.h"

namespace quon::render {

// One record per instance, one attribute per field.
gpu::VertexBufferLayout instance_vertex_layout();

}  // namespace quon::render
