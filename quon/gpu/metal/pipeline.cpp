// Pipeline creation: stage functions looked up with the layout's per-stage resource maps,
// colour targets and vertex buffers mapped onto Metal's descriptors. Every failure stops the
// program with the pipeline's label and the reason.
#include "quon/gpu/metal/pipeline.h"

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/layout_entry.h"
#include "quon/gpu/soft_types.h"

namespace quon::gpu::metal {
namespace {

constexpr size_t kMaxColorTargets = 4;

std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> group_at(
    const MetalPipelineLayout& layout, uint32_t index) {
  if (index >= layout.groups.size())
    base::fatal(fmt::format("no bind group {} in the pipeline's layout", index));
  // A new interface object sharing the same entries.
  auto copy = std::make_shared<MetalBindGroupLayout>();
  copy->entries = layout.groups[index]->entries;
  return copy;
}

const MetalShaderModule& module_of(const ShaderModule& module) {
  if (!module) base::fatal("a Metal shader module");
  return backend::as<MetalShaderModule>(module.impl(), "a Metal shader module");
}

std::optional<std::string> entry_name(const std::string& entry) {
  return entry.empty() ? std::nullopt : std::optional<std::string>(entry);
}

struct DerivedStage {
  const MetalShaderModule* module;
  std::optional<std::string> entry;
  wgsl::Stage stage;
  ShaderStage bit;
};

// The layout a pipeline without one gets: every binding of each stage's module, visible to
// the stages that declare it; groups up to the highest used, gaps empty.
std::shared_ptr<MetalPipelineLayout> derive_layout(const std::string& label,
                                                   const std::vector<DerivedStage>& stages) {
  std::vector<std::vector<BindGroupLayoutEntry>> groups;
  for (const DerivedStage& s : stages) {
    const wgsl::Declarations& d = s.module->parse();
    bool found = false;
    int count = 0;
    for (const auto& e : d.entry_points) {
      if (e.stage != s.stage) continue;
      ++count;
      if (s.entry && e.name == *s.entry) found = true;
    }
    if (s.entry && !found) base::fatal(fmt::format("{}: no entry point {}", label, *s.entry));
    if (!s.entry && count != 1)
      base::fatal(fmt::format("{}: no single {} entry point", label,
                              s.stage == wgsl::Stage::Vertex     ? "Vertex"
                              : s.stage == wgsl::Stage::Fragment ? "Fragment"
                                                                 : "Compute"));
    for (const wgsl::Binding& b : d.bindings) {
      if (groups.size() <= b.group) groups.resize(b.group + 1);
      auto& entries = groups[b.group];
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const auto& e) { return e.binding == b.binding; });
      if (it != entries.end())
        it->visibility = it->visibility | s.bit;
      else
        entries.push_back(layout_entry(b, s.bit));
    }
  }
  std::vector<std::shared_ptr<MetalBindGroupLayout>> layouts;
  for (auto& entries : groups)
    layouts.push_back(make_bind_group_layout(std::move(entries)));
  return make_pipeline_layout(std::move(layouts), 0);
}

std::shared_ptr<MetalPipelineLayout> layout_of(const PipelineLayout& layout) {
  backend::as<MetalPipelineLayout>(layout.impl(), "a Metal pipeline layout");
  return std::static_pointer_cast<MetalPipelineLayout>(layout.shared());
}

StageFunction lookup(Shared& shared, const std::string& label, const StageRequest& request) {
  auto f = stage_function(shared, request);
  if (!f) base::fatal(fmt::format("{}: {}", label, f.error()));
  return std::move(*f);
}

}  // namespace

uint8_t metal_write_mask(uint8_t webgpu) {
  uint8_t out = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (webgpu & (1 << bit)) out |= static_cast<uint8_t>(8 >> bit);
  return out;
}

std::expected<std::shared_ptr<backend::BindGroupLayout>, Error>
MetalRenderPipeline::get_bind_group_layout(uint32_t index) {
  return group_at(*layout, index);
}

std::expected<std::shared_ptr<backend::BindGroupLayout>, Error>
MetalComputePipeline::get_bind_group_layout(uint32_t index) {
  return group_at(*layout, index);
}

std::string MetalComputePipeline::debug() const {
  return fmt::format("ComputePipeline {{ workgroup: {}x{}x{} }}", workgroup[0], workgroup[1],
                     workgroup[2]);
}

std::shared_ptr<MetalRenderPipeline> make_render_pipeline(const std::shared_ptr<Shared>& shared,
                                                          const RenderPipelineDescriptor& d) {
  std::string label = d.label.empty() ? "pipeline" : d.label;
  const MetalShaderModule& vm = module_of(d.vertex.module);
  const MetalShaderModule* fm = d.fragment ? &module_of(d.fragment->module) : nullptr;
  auto p = std::make_shared<MetalRenderPipeline>();
  if (d.layout) {
    p->layout = layout_of(d.layout);
  } else {
    std::vector<DerivedStage> stages{
        {&vm, entry_name(d.vertex.entry_point), wgsl::Stage::Vertex, ShaderStage::Vertex}};
    if (fm)
      stages.push_back(
          {fm, entry_name(d.fragment->entry_point), wgsl::Stage::Fragment, ShaderStage::Fragment});
    p->layout = derive_layout(label, stages);
  }

  os::metal::RenderPipelineDescriptor m;
  p->vertex = lookup(*shared, label,
                     {&vm, entry_name(d.vertex.entry_point), wgsl::Stage::Vertex,
                      &d.vertex.constants, &p->layout->stage(StageIndex::Vertex), false});
  m.vertex_function = p->vertex.function;
  if (fm) {
    p->fragment = lookup(*shared, label,
                         {fm, entry_name(d.fragment->entry_point), wgsl::Stage::Fragment,
                          &d.fragment->constants, &p->layout->stage(StageIndex::Fragment), false});
    m.fragment_function = p->fragment->function;
    if (d.fragment->targets.size() > kMaxColorTargets)
      base::fatal(fmt::format("Quon's Metal backend doesn't support more than four color targets{}",
                              kStandardAdvice));
    for (size_t i = 0; i < d.fragment->targets.size(); ++i) {
      const ColorTargetState& t = d.fragment->targets[i];
      auto& a = m.color_attachments[i];
      a.pixel_format = pixel_format(t.format);
      a.write_mask = metal_write_mask(t.write_mask);
      if (t.blend) a.blending = to_soft(*t.blend);
    }
  }

  if (!d.vertex.buffers.empty()) {
    os::metal::VertexDescriptor v;
    for (size_t i = 0; i < d.vertex.buffers.size(); ++i) {
      const VertexBufferLayout& b = d.vertex.buffers[i];
      uint32_t index = vertex_buffer_index(static_cast<uint32_t>(i));
      os::metal::VertexBufferLayoutDescriptor layout;
      if (b.array_stride != 0) {
        layout.stride = b.array_stride;
        layout.step_function = b.step_mode == VertexStepMode::Instance
                                   ? os::metal::VertexStepFunction::PerInstance
                                   : os::metal::VertexStepFunction::PerVertex;
      } else {
        uint64_t end = 0;
        for (const auto& a : b.attributes)
          end = std::max(end, a.offset + os::softgpu::vertex_format_bytes(to_soft(a.format)));
        layout.stride = (end + 3) / 4 * 4;
        layout.step_function = os::metal::VertexStepFunction::Constant;
        layout.step_rate = 0;
      }
      v.layouts[index] = layout;
      for (const auto& a : b.attributes)
        v.attributes[a.shader_location] = {to_soft(a.format), a.offset, index};
    }
    m.vertex_descriptor = std::move(v);
  }
  m.input_primitive_topology = os::metal::PrimitiveTopologyClass::Triangle;
  m.raster_sample_count = d.multisample.count;
  auto state = os::metal::new_render_pipeline_state(*shared->device, m);
  if (!state) base::fatal(fmt::format("{}: {}", label, state.error()));
  p->raw = std::move(*state);
  p->primitive = d.primitive.topology == PrimitiveTopology::TriangleStrip
                     ? os::metal::PrimitiveType::TriangleStrip
                     : os::metal::PrimitiveType::Triangle;
  p->cull = to_soft(d.primitive.cull_mode);
  p->winding = to_soft(d.primitive.front_face);
  return p;
}

std::shared_ptr<MetalComputePipeline> make_compute_pipeline(const std::shared_ptr<Shared>& shared,
                                                            const ComputePipelineDescriptor& d) {
  std::string label = d.label.empty() ? "compute pipeline" : d.label;
  const MetalShaderModule& module = module_of(d.module);
  auto p = std::make_shared<MetalComputePipeline>();
  p->layout = d.layout ? layout_of(d.layout)
                       : derive_layout(label, {{&module, entry_name(d.entry_point),
                                                wgsl::Stage::Compute, ShaderStage::Compute}});
  p->function = lookup(*shared, label,
                       {&module, entry_name(d.entry_point), wgsl::Stage::Compute, &d.constants,
                        &p->layout->stage(StageIndex::Compute), false});
  auto state = os::metal::new_compute_pipeline_state(*shared->device, p->function.function);
  if (!state) base::fatal(fmt::format("{}: {}", label, state.error()));
  p->raw = std::move(*state);
  p->workgroup = p->function.workgroup;
  return p;
}

}  // namespace quon::gpu::metal
