// The paint record's vertex layout and its WGSL declaration, from the one field table.
#include "quon/render/instance_layout.h"

namespace quon::render {

gpu::VertexBufferLayout instance_vertex_layout() {
  gpu::VertexBufferLayout l;
  l.array_stride = sizeof(runtime::paint::Instance);
  l.step_mode = gpu::VertexStepMode::Instance;
  for (uint32_t i = 0; i < kInstanceFields.size(); ++i) {
    const InstanceField& f = kInstanceFields[i];
    l.attributes.push_back(
        {f.words ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4, f.offset, i});
  }
  return l;
}

const std::string& instance_wgsl() {
  static const std::string text = [] {
    std::string out = "struct Instance {\n";
    for (size_t i = 0; i < kInstanceFields.size(); ++i)
      out += "  @location(" + std::to_string(i) + ") " + kInstanceFields[i].name + ": vec4<" +
             (kInstanceFields[i].words ? "u32" : "f32") + ">,\n";
    return out + "};\n";
  }();
  return text;
}

}  // namespace quon::render
