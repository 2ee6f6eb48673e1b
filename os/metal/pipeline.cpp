// Libraries resolve their functions to ported entry points; pipeline states become the soft
// GPU's pipelines.
#include "os/metal/pipeline.h"

#include <fmt/core.h>

namespace os::metal {
namespace {

bool type_matches(FunctionType type, const softgpu::EntryPoint& port) {
  switch (type) {
    case FunctionType::Vertex:
      return std::holds_alternative<softgpu::VertexEntry>(port);
    case FunctionType::Fragment:
      return std::holds_alternative<softgpu::FragmentEntry>(port);
    case FunctionType::Kernel:
      return std::holds_alternative<softgpu::ComputeEntry>(port);
  }
  return false;
}

// Metal's write bits (red 8 .. alpha 1) as the soft GPU's (red 1 .. alpha 8).
uint8_t soft_write_mask(uint8_t metal) {
  uint8_t out = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (metal & (8 >> bit)) out |= static_cast<uint8_t>(1 << bit);
  return out;
}

}  // namespace

std::expected<std::shared_ptr<Library>, std::string> Library::create(LibrarySource source) {
  auto library = std::make_shared<Library>();
  library->text_ = std::move(source.text);
  for (auto& f : source.functions) {
    auto port = softgpu::find_entry(f.module, f.entry);
    if (!port || !type_matches(f.type, *port))
      return std::unexpected(fmt::format("function {}: no ported entry point {}", f.name, f.entry));
    std::string name = f.name;
    library->functions_[name] =
        std::shared_ptr<Function>(new Function(std::move(f), std::move(*port)));
  }
  return library;
}

std::shared_ptr<Function> Library::new_function_with_name(const std::string& name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : it->second;
}

std::expected<std::shared_ptr<RenderPipelineState>, std::string> new_render_pipeline_state(
    Device&, const RenderPipelineDescriptor& desc) {
  if (!desc.vertex_function || desc.vertex_function->source().type != FunctionType::Vertex)
    return std::unexpected("a render pipeline needs a vertex function");
  if (desc.fragment_function && desc.fragment_function->source().type != FunctionType::Fragment)
    return std::unexpected("the fragment function is not a fragment function");
  if (desc.raster_sample_count != 1) return std::unexpected("the soft GPU draws one sample");
  if (desc.input_primitive_topology != PrimitiveTopologyClass::Triangle)
    return std::unexpected("the soft GPU draws only triangles");

  auto state = std::make_shared<RenderPipelineState>();
  state->vertex_ = desc.vertex_function;
  state->fragment_ = desc.fragment_function;
  auto& soft = state->soft_;
  soft.vertex = std::get<softgpu::VertexEntry>(desc.vertex_function->port());
  if (desc.fragment_function)
    soft.fragment = std::get<softgpu::FragmentEntry>(desc.fragment_function->port());

  size_t targets = 0;
  for (size_t i = 0; i < desc.color_attachments.size(); ++i)
    if (desc.color_attachments[i].pixel_format != PixelFormat::Invalid) targets = i + 1;
  for (size_t i = 0; i < targets; ++i) {
    const auto& a = desc.color_attachments[i];
    softgpu::ColorTargetState t;
    if (a.pixel_format != PixelFormat::Invalid) {
      auto format = soft_format(a.pixel_format);
      if (!format)
        return std::unexpected(fmt::format("colour attachment {}: unsupported pixel format", i));
      t.format = *format;
    }
    t.blend = a.blending;
    t.write_mask = a.pixel_format == PixelFormat::Invalid ? 0 : soft_write_mask(a.write_mask);
    soft.targets.push_back(t);
  }

  if (desc.vertex_descriptor) {
    // Soft slots in the order of Metal buffer index, highest first (vertex buffer i sits at
    // 30 - i in the own backend).
    for (auto it = desc.vertex_descriptor->layouts.rbegin();
         it != desc.vertex_descriptor->layouts.rend(); ++it) {
      softgpu::VertexBufferLayout layout;
      layout.stride =
          it->second.step_function == VertexStepFunction::Constant ? 0 : it->second.stride;
      layout.step = it->second.step_function == VertexStepFunction::PerInstance
                        ? softgpu::StepMode::Instance
                        : softgpu::StepMode::Vertex;
      for (const auto& [location, attribute] : desc.vertex_descriptor->attributes)
        if (attribute.buffer_index == it->first)
          layout.attributes.push_back({attribute.format, attribute.offset, location});
      soft.buffers.push_back(std::move(layout));
      state->vertex_indices_.push_back(it->first);
    }
    for (const auto& [location, attribute] : desc.vertex_descriptor->attributes)
      if (!desc.vertex_descriptor->layouts.contains(attribute.buffer_index))
        return std::unexpected(fmt::format("attribute {} reads buffer {}, which has no layout",
                                           location, attribute.buffer_index));
  }
  return state;
}

std::array<uint32_t, 3> ComputePipelineState::threads_per_threadgroup() const {
  return std::get<softgpu::ComputeEntry>(function_->port()).workgroup_size;
}

std::expected<std::shared_ptr<ComputePipelineState>, std::string> new_compute_pipeline_state(
    Device&, const std::shared_ptr<Function>& function) {
  if (!function || function->source().type != FunctionType::Kernel)
    return std::unexpected("a compute pipeline needs a kernel function");
  auto state = std::make_shared<ComputePipelineState>();
  state->function_ = function;
  return state;
}

}  // namespace os::metal
