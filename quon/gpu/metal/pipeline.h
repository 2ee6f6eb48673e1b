// Render and compute pipelines of the own backend: Metal pipeline states with the stage
// functions' size bindings, the layout they were made with (or one derived from the WGSL),
// and the fixed-function state the pass applies when the pipeline is set.
#pragma once

#include "os/metal/encoder.h"
#include "os/softgpu/render.h"
#include "quon/gpu/metal/shader.h"

namespace quon::gpu::metal {

// Vertex buffer slot i sits at the top of Metal's buffer table, clear of bind groups.
constexpr uint32_t vertex_buffer_index(uint32_t slot) {
  return 30 - slot;
}

// WebGPU's write bits (red 1 .. alpha 8) as Metal's (red 8 .. alpha 1).
uint8_t metal_write_mask(uint8_t webgpu);

struct MetalRenderPipeline : backend::RenderPipeline,
                             std::enable_shared_from_this<MetalRenderPipeline> {
  static inline const backend::TypeId kType{"RenderPipeline"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override { return "RenderPipeline { raw }"; }

  StageFunction vertex;
  std::optional<StageFunction> fragment;
  std::shared_ptr<os::metal::RenderPipelineState> raw;
  std::shared_ptr<MetalPipelineLayout> layout;
  os::metal::PrimitiveType primitive = os::metal::PrimitiveType::Triangle;
  os::softgpu::CullMode cull = os::softgpu::CullMode::None;
  os::softgpu::FrontFace winding = os::softgpu::FrontFace::Ccw;

  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) override;
  bool precompiled() const override { return vertex.built_in && (!fragment || fragment->built_in); }
};

struct MetalComputePipeline : backend::ComputePipeline,
                              std::enable_shared_from_this<MetalComputePipeline> {
  static inline const backend::TypeId kType{"ComputePipeline"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;

  StageFunction function;
  std::shared_ptr<os::metal::ComputePipelineState> raw;
  std::array<uint32_t, 3> workgroup{1, 1, 1};
  std::shared_ptr<MetalPipelineLayout> layout;

  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) override;
};

std::shared_ptr<MetalRenderPipeline> make_render_pipeline(const std::shared_ptr<Shared>& shared,
                                                          const RenderPipelineDescriptor& desc);
std::shared_ptr<MetalComputePipeline> make_compute_pipeline(const std::shared_ptr<Shared>& shared,
                                                            const ComputePipelineDescriptor& desc);

}  // namespace quon::gpu::metal
