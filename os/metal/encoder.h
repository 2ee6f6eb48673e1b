// Render and compute command encoders: Metal's per-stage argument tables, gathered into the
// soft GPU's bindings at each draw or dispatch through the functions' argument lists.
#pragma once

#include <map>

#include "os/metal/pipeline.h"

namespace os::metal {

enum class LoadAction : uint8_t { DontCare, Load, Clear };
enum class StoreAction : uint8_t { DontCare, Store };
enum class PrimitiveType : uint8_t { Point, Line, LineStrip, Triangle, TriangleStrip };
enum class IndexType : uint8_t { UInt16, UInt32 };

struct RenderPassColorAttachment {
  std::shared_ptr<Texture> texture;
  LoadAction load_action = LoadAction::DontCare;
  StoreAction store_action = StoreAction::Store;
  softgpu::Vec4 clear_color{};
};

struct RenderPassDescriptor {
  std::vector<RenderPassColorAttachment> color_attachments;
  // Element 0 of sampleBufferAttachments: start of vertex and end of fragment work.
  std::optional<SampleBufferAttachment> sample_buffer{};
};

struct ComputePassDescriptor {
  // Element 0 of sampleBufferAttachments: start and end of the encoder.
  std::optional<SampleBufferAttachment> sample_buffer{};
};

// What one stage has bound, by Metal index.
struct StageArguments {
  std::map<uint32_t, softgpu::BufferBinding> buffers;
  std::map<uint32_t, softgpu::View> textures;
  std::map<uint32_t, softgpu::SamplerState> samplers;
  std::map<uint32_t, std::vector<std::byte>> bytes;
};

class RenderCommandEncoder {
 public:
  // Nothing when a command buffer is not given.
  static std::unique_ptr<RenderCommandEncoder> begin(std::shared_ptr<CommandBuffer> buffer,
                                                     const RenderPassDescriptor& desc);

  void set_render_pipeline_state(std::shared_ptr<RenderPipelineState> state);
  void set_vertex_buffer(const Buffer& buffer, uint64_t offset, uint32_t index);
  void set_fragment_buffer(const Buffer& buffer, uint64_t offset, uint32_t index);
  void set_vertex_bytes(std::span<const std::byte> bytes, uint32_t index);
  void set_fragment_bytes(std::span<const std::byte> bytes, uint32_t index);
  void set_vertex_texture(const Texture& texture, uint32_t index);
  void set_fragment_texture(const Texture& texture, uint32_t index);
  void set_vertex_sampler_state(softgpu::SamplerState sampler, uint32_t index);
  void set_fragment_sampler_state(softgpu::SamplerState sampler, uint32_t index);
  void set_viewport(softgpu::Viewport viewport);
  void set_scissor_rect(softgpu::Rect rect);
  void set_blend_color(softgpu::Vec4 color);
  void set_cull_mode(softgpu::CullMode mode);
  void set_front_facing_winding(softgpu::FrontFace winding);
  void draw_primitives(PrimitiveType type, uint32_t vertex_start, uint32_t vertex_count,
                       uint32_t instance_count, uint32_t base_instance);
  void draw_indexed_primitives(PrimitiveType type, uint32_t index_count, IndexType index_type,
                               const Buffer& index_buffer, uint64_t index_offset,
                               uint32_t instance_count, int32_t base_vertex,
                               uint32_t base_instance);
  // Records the pass into the command buffer.
  void end_encoding();

 private:
  RenderCommandEncoder() = default;
  std::shared_ptr<softgpu::DrawState> state_for_draw(softgpu::Topology topology);

  std::shared_ptr<CommandBuffer> buffer_;
  softgpu::RenderPass pass_;
  std::shared_ptr<RenderPipelineState> pipeline_;
  StageArguments vertex_, fragment_;
  softgpu::Viewport viewport_{};
  softgpu::Rect scissor_{};
  softgpu::Vec4 blend_{};
  softgpu::CullMode cull_ = softgpu::CullMode::None;
  softgpu::FrontFace winding_ = softgpu::FrontFace::Cw;
  std::optional<SampleBufferAttachment> samples_;
  bool ended_ = false;
};

class ComputeCommandEncoder {
 public:
  static std::unique_ptr<ComputeCommandEncoder> begin(std::shared_ptr<CommandBuffer> buffer,
                                                      const ComputePassDescriptor& desc = {});

  void set_compute_pipeline_state(std::shared_ptr<ComputePipelineState> state);
  void set_buffer(const Buffer& buffer, uint64_t offset, uint32_t index);
  void set_bytes(std::span<const std::byte> bytes, uint32_t index);
  void set_texture(const Texture& texture, uint32_t index);
  void set_sampler_state(softgpu::SamplerState sampler, uint32_t index);
  // Threads per threadgroup: the kernel's own workgroup size unless given.
  void dispatch_threadgroups(std::array<uint32_t, 3> groups,
                             std::optional<std::array<uint32_t, 3>> threads = {});
  void dispatch_threadgroups_indirect(const Buffer& buffer, uint64_t offset);
  void end_encoding();

 private:
  ComputeCommandEncoder() = default;
  softgpu::Dispatch dispatch();

  std::shared_ptr<CommandBuffer> buffer_;
  softgpu::ComputePass pass_;
  std::shared_ptr<ComputePipelineState> pipeline_;
  StageArguments arguments_;
  std::optional<SampleBufferAttachment> samples_;
  bool ended_ = false;
};

// The soft GPU's bindings of one function from a stage's arguments.
void bind_arguments(const Function& function, const StageArguments& arguments,
                    softgpu::Bindings& bindings);

}  // namespace os::metal
