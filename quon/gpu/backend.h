// The custom-backend table: the operations a backend implements for each object of the GPU
// interface. The built-in backend implements them on the soft GPU; another backend plugs in by
// implementing them too and handing its instance to Instance.
//
// Every object begins with the shared entries: its type identity (compared, then the object
// is used as its concrete type through `as`) and debug formatting.
#pragma once

#include <memory>
#include <string>

#include "base/fatal.h"
#include "quon/gpu/gpu.h"

namespace quon::gpu::backend {

// One static object per concrete type; its address is the type's identity.
struct TypeId {
  const char* name;
};

struct Object {
  virtual ~Object() = default;
  virtual const TypeId& type() const = 0;
  virtual std::string debug() const { return type().name; }
};

// The object as the backend's concrete type T (which has `static const TypeId kType`), or a
// fatal stop naming what was expected.
template <typename T>
T& as(Object& object, std::string_view expected) {
  if (&object.type() != &T::kType) base::fatal(expected);
  return static_cast<T&>(object);
}
template <typename T>
const T& as(const Object& object, std::string_view expected) {
  if (&object.type() != &T::kType) base::fatal(expected);
  return static_cast<const T&>(object);
}

struct Buffer : Object {
  virtual const BufferDescriptor& descriptor() const = 0;
  virtual MapState map_state() const = 0;
  virtual void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) = 0;
  virtual std::span<std::byte> mapped_range(uint64_t offset, uint64_t size) = 0;
  virtual void unmap() = 0;
  virtual void destroy() = 0;
};

struct TextureView : Object {};

struct Texture : Object {
  virtual const TextureDescriptor& descriptor() const = 0;
  virtual std::expected<std::shared_ptr<TextureView>, Error> create_view(
      const TextureViewDescriptor& desc) = 0;
  virtual void destroy() = 0;
};

struct Sampler : Object {};
struct QuerySet : Object {};
struct BindGroupLayout : Object {};
struct BindGroup : Object {};
struct PipelineLayout : Object {};
struct CommandBuffer : Object {};

struct ShaderModule : Object {
  virtual const std::string& source() const = 0;
  virtual std::vector<CompilationMessage> compilation_info() const = 0;
};

struct RenderPipeline : Object {
  virtual std::expected<std::shared_ptr<BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) = 0;
  virtual bool precompiled() const { return false; }
};

struct ComputePipeline : Object {
  virtual std::expected<std::shared_ptr<BindGroupLayout>, Error> get_bind_group_layout(
      uint32_t index) = 0;
};

// Passes end explicitly or when destroyed; a backend's destructor must end an open pass.
struct RenderPass : Object {
  virtual void end() = 0;
  virtual void set_pipeline(const RenderPipeline& pipeline) = 0;
  virtual void set_bind_group(uint32_t index, const BindGroup& group,
                              std::span<const uint32_t> dynamic_offsets) = 0;
  virtual void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset,
                                std::optional<uint64_t> size) = 0;
  virtual void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                 std::optional<uint64_t> size) = 0;
  virtual void set_blend_constant(Color color) = 0;
  virtual void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
  virtual void set_viewport(float x, float y, float width, float height, float min_depth,
                            float max_depth) = 0;
  virtual void draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                    uint32_t first_instance) = 0;
  virtual void draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                            int32_t base_vertex, uint32_t first_instance) = 0;
  virtual void draw_indirect(const Buffer& buffer, uint64_t offset) = 0;
  virtual void draw_indexed_indirect(const Buffer& buffer, uint64_t offset) = 0;
  virtual void set_stencil_reference(uint32_t reference) = 0;
  virtual void set_immediates(uint32_t offset, std::span<const std::byte> data) = 0;
  virtual void write_timestamp(const QuerySet& set, uint32_t index) = 0;
  virtual void begin_occlusion_query(uint32_t index) = 0;
  virtual void end_occlusion_query() = 0;
  virtual void insert_debug_marker(std::string_view) {}
  virtual void push_debug_group(std::string_view) {}
  virtual void pop_debug_group() {}
};

struct ComputePass : Object {
  virtual void end() = 0;
  virtual void set_pipeline(const ComputePipeline& pipeline) = 0;
  virtual void set_bind_group(uint32_t index, const BindGroup& group,
                              std::span<const uint32_t> dynamic_offsets) = 0;
  virtual void dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) = 0;
  virtual void dispatch_workgroups_indirect(const Buffer& buffer, uint64_t offset) = 0;
  virtual void set_immediates(uint32_t offset, std::span<const std::byte> data) = 0;
  virtual void write_timestamp(const QuerySet& set, uint32_t index) = 0;
};

struct CommandEncoder : Object {
  virtual void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                                     uint64_t dst_offset, uint64_t size) = 0;
  virtual void copy_buffer_to_texture(const TexelCopyBufferInfo& src,
                                      const TexelCopyTextureInfo& dst, Extent3d size) = 0;
  virtual void copy_texture_to_buffer(const TexelCopyTextureInfo& src,
                                      const TexelCopyBufferInfo& dst, Extent3d size) = 0;
  virtual void copy_texture_to_texture(const TexelCopyTextureInfo& src,
                                       const TexelCopyTextureInfo& dst, Extent3d size) = 0;
  virtual std::unique_ptr<ComputePass> begin_compute_pass(const ComputePassDescriptor& desc) = 0;
  virtual std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<CommandBuffer>, Error> finish() = 0;
  virtual void clear_buffer(const Buffer& buffer, uint64_t offset,
                            std::optional<uint64_t> size) = 0;
  virtual void insert_debug_marker(std::string_view) {}
  virtual void push_debug_group(std::string_view) {}
  virtual void pop_debug_group() {}
  virtual void write_timestamp(const QuerySet& set, uint32_t index) = 0;
  virtual void resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count,
                                 const Buffer& dst, uint64_t dst_offset) = 0;
  virtual void map_buffer_on_submit(const Buffer& buffer, MapMode mode, uint64_t offset,
                                    uint64_t size, MapCallback callback) = 0;
};

struct Queue : Object {
  virtual void write_buffer(const Buffer& buffer, uint64_t offset,
                            std::span<const std::byte> data) = 0;
  virtual void write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                             const TexelCopyBufferLayout& layout, Extent3d size) = 0;
  virtual std::expected<uint64_t, Error> submit(std::span<const gpu::CommandBuffer> buffers) = 0;
  virtual float timestamp_period() const { return 1.0f; }
  virtual void on_submitted_work_done(WorkDoneCallback callback) = 0;
};

struct Device : Object {
  virtual Features features() const = 0;
  virtual const Limits& limits() const = 0;
  virtual AdapterInfo adapter_info() const = 0;
  virtual std::expected<std::shared_ptr<ShaderModule>, Error> create_shader_module(
      const ShaderModuleDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<BindGroupLayout>, Error> create_bind_group_layout(
      const BindGroupLayoutDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<BindGroup>, Error> create_bind_group(
      const BindGroupDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<PipelineLayout>, Error> create_pipeline_layout(
      const PipelineLayoutDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<RenderPipeline>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<ComputePipeline>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<Buffer>, Error> create_buffer(
      const BufferDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<Texture>, Error> create_texture(
      const TextureDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<Sampler>, Error> create_sampler(
      const SamplerDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<QuerySet>, Error> create_query_set(
      const QuerySetDescriptor& desc) = 0;
  virtual std::expected<std::shared_ptr<CommandEncoder>, Error> create_command_encoder(
      const CommandEncoderDescriptor& desc) = 0;
  virtual void set_device_lost_callback(DeviceLostCallback callback) = 0;
  virtual void set_uncaptured_error_handler(ErrorCallback callback) = 0;
  virtual bool poll(bool wait) = 0;
  // Backends without submission indices wait for everything.
  virtual std::expected<PollStatus, PollError> poll_wait(std::optional<uint64_t>,
                                                         std::optional<std::chrono::nanoseconds>) {
    return poll(true) ? PollStatus::QueueEmpty : PollStatus::WorkPending;
  }
  virtual void destroy() {}
};

struct Adapter : Object {
  virtual AdapterInfo info() const = 0;
  virtual Features features() const = 0;
  virtual Limits limits() const = 0;
  virtual std::expected<std::pair<std::shared_ptr<Device>, std::shared_ptr<Queue>>, Error>
  request_device(const DeviceDescriptor& desc) = 0;
};

struct Surface : Object {
  virtual SurfaceCapabilities capabilities(const Adapter& adapter) const = 0;
  virtual std::expected<void, Error> configure(const SurfaceConfiguration& config) = 0;
  virtual std::expected<SurfaceTexture, Error> get_current_texture() = 0;
  virtual void present() = 0;
  virtual void discard() {}
  virtual void set_changed(std::optional<std::array<uint32_t, 4>>) {}
};

struct Instance : Object {
  virtual std::expected<std::shared_ptr<Surface>, Error> create_surface(SurfaceTarget target) = 0;
  virtual std::expected<std::shared_ptr<Adapter>, Error> request_adapter(
      const RequestAdapterOptions& options) = 0;
  virtual std::vector<std::shared_ptr<Adapter>> enumerate_adapters() = 0;
};

}  // namespace quon::gpu::backend
