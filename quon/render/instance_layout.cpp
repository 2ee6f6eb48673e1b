// The paint record's vertex layout.
#include "quon/render/instance_layout.h"

#include "quon/display/fields.h"

namespace quon::render {

gpu::VertexBufferLayout instance_vertex_layout() {
  gpu::VertexBufferLayout l;
  l.array_stride = sizeof(display::Instance);
  l.step_mode = gpu::VertexStepMode::Instance;
  for (uint32_t i = 0; i < display::kInstanceFields.size(); ++i) {
    const display::InstanceField& f = display::kInstanceFields[i];
    l.attributes.push_back(
        {f.words ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4, f.offset, i});
  }
  return l;
}

}  // namespace quon::render
