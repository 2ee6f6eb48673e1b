// The framework's WebGPU-style GPU interface. Every object is a small handle that shares its
// backend object (copying a handle shares it; the object goes when the last handle does).
// Creation answers std::expected; encoders collect the first misuse and report it from finish().
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quon/gpu/types.h"

namespace os::quartzcore {
class Layer;
}

namespace quon::gpu {

namespace backend {
struct Instance;
struct Adapter;
struct Device;
struct Queue;
struct Buffer;
struct Texture;
struct TextureView;
struct Sampler;
struct QuerySet;
struct BindGroupLayout;
struct BindGroup;
struct PipelineLayout;
struct ShaderModule;
struct RenderPipeline;
struct ComputePipeline;
struct CommandEncoder;
struct CommandBuffer;
struct RenderPass;
struct ComputePass;
struct Surface;
}  // namespace backend

// A handle: empty, or sharing one backend object.
template <typename Impl>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  explicit operator bool() const { return impl_ != nullptr; }
  Impl& impl() const { return *impl_; }
  const std::shared_ptr<Impl>& shared() const { return impl_; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.impl_ == b.impl_; }

 private:
  std::shared_ptr<Impl> impl_{};
};

using MapCallback = std::function<void(MapStatus, const std::string& message)>;
using WorkDoneCallback = std::function<void(bool ok, const std::string& message)>;
using DeviceLostCallback = std::function<void(const std::string& reason)>;
using ErrorCallback = std::function<void(const Error&)>;

struct BufferDescriptor {
  std::string label{};
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;
};

class Buffer : public Handle<backend::Buffer> {
 public:
  using Handle::Handle;
  uint64_t size() const;
  BufferUsage usage() const;
  const std::string& label() const;
  MapState map_state() const;
  // Maps once every submission made before the call has completed. The callback runs on the
  // thread that completes the work or polls, never inside this call.
  void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) const;
  // The mapped bytes; empty when the range is not mapped.
  std::span<std::byte> mapped_range(uint64_t offset, uint64_t size) const;
  void unmap() const;
  void destroy() const;
};

struct TextureDescriptor {
  std::string label{};
  Extent3d size{};
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats{};
};

struct TextureViewDescriptor {
  std::string label{};
  std::optional<TextureFormat> format{};  // the texture's own when empty
  uint32_t base_mip_level = 0;
  std::optional<uint32_t> mip_level_count{};
  uint32_t base_array_layer = 0;
  std::optional<uint32_t> array_layer_count{};
};

class TextureView : public Handle<backend::TextureView> {
 public:
  using Handle::Handle;
};

class Texture : public Handle<backend::Texture> {
 public:
  using Handle::Handle;
  const TextureDescriptor& descriptor() const;
  uint32_t width() const { return descriptor().size.width; }
  uint32_t height() const { return descriptor().size.height; }
  TextureFormat format() const { return descriptor().format; }
  std::expected<TextureView, Error> create_view(const TextureViewDescriptor& desc = {}) const;
  void destroy() const;
};

struct SamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0;
  float lod_max_clamp = 32;
};

class Sampler : public Handle<backend::Sampler> {
 public:
  using Handle::Handle;
};

enum class QueryType : uint8_t { Occlusion, Timestamp };

struct QuerySetDescriptor {
  std::string label{};
  QueryType type = QueryType::Timestamp;
  uint32_t count = 0;
};

class QuerySet : public Handle<backend::QuerySet> {
 public:
  using Handle::Handle;
};

enum class BufferBindingType : uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
};
// What the shader may do with a storage texture; only read-only ones are never written.
enum class StorageTextureAccess : uint8_t { WriteOnly, ReadOnly, ReadWrite };
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::WriteOnly;
  TextureFormat format = TextureFormat::Rgba8Unorm;
};
// Binding types that the interface names but neither backend binds.
struct ExternalTextureBindingLayout {};
struct AccelerationStructureBindingLayout {};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout,
               StorageTextureBindingLayout, ExternalTextureBindingLayout,
               AccelerationStructureBindingLayout>
      type;
  std::optional<uint32_t> count{};  // a binding array of this many elements
};

// The entry as messages name it: its binding number and type, e.g. "2 (storage texture)".
std::string describe(const BindGroupLayoutEntry& entry);

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

class BindGroupLayout : public Handle<backend::BindGroupLayout> {
 public:
  using Handle::Handle;
};

struct BufferBinding {
  Buffer buffer{};
  uint64_t offset = 0;
  std::optional<uint64_t> size{};  // to the end of the buffer when empty
};

struct BindGroupEntry {
  uint32_t binding = 0;
  std::variant<BufferBinding, Sampler, TextureView> resource{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

class BindGroup : public Handle<backend::BindGroup> {
 public:
  using Handle::Handle;
};

struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
  uint32_t immediate_size = 0;
};

class PipelineLayout : public Handle<backend::PipelineLayout> {
 public:
  using Handle::Handle;
};

struct ShaderModuleDescriptor {
  std::string label{};
  std::string wgsl{};
};

struct CompilationMessage {
  enum class Kind : uint8_t { Error, Warning, Info } kind = Kind::Error;
  std::string message{};
};

class ShaderModule : public Handle<backend::ShaderModule> {
 public:
  using Handle::Handle;
  const std::string& source() const;
  std::vector<CompilationMessage> compilation_info() const;
};

struct ConstantEntry {
  std::string key{};
  double value = 0;
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

struct VertexState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<ConstantEntry> constants{};
  std::vector<VertexBufferLayout> buffers{};
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};
  uint8_t write_mask = kColorWriteAll;
};

struct FragmentState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<ConstantEntry> constants{};
  std::vector<ColorTargetState> targets{};
};

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct MultisampleState {
  uint32_t count = 1;
};

struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};  // empty: derived from the shader ("auto")
  VertexState vertex{};
  PrimitiveState primitive{};
  MultisampleState multisample{};
  std::optional<FragmentState> fragment{};
};

class RenderPipeline : public Handle<backend::RenderPipeline> {
 public:
  using Handle::Handle;
  std::expected<BindGroupLayout, Error> get_bind_group_layout(uint32_t index) const;
  // Whether every stage runs a function of a library built ahead of time, rather than one
  // compiled from the WGSL when the pipeline was made.
  bool precompiled() const;
};

struct ComputePipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  ShaderModule module{};
  std::string entry_point{};
  std::vector<ConstantEntry> constants{};
};

class ComputePipeline : public Handle<backend::ComputePipeline> {
 public:
  using Handle::Handle;
  std::expected<BindGroupLayout, Error> get_bind_group_layout(uint32_t index) const;
};

struct TexelCopyBufferLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};

struct TexelCopyBufferInfo {
  Buffer buffer{};
  TexelCopyBufferLayout layout{};
};

struct TexelCopyTextureInfo {
  Texture texture{};
  uint32_t mip_level = 0;
  Origin3d origin{};
};

struct RenderPassColorAttachment {
  TextureView view{};
  TextureView resolve_target{};
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value{};
};

struct PassTimestampWrites {
  QuerySet query_set{};
  std::optional<uint32_t> beginning_of_pass_write_index{};
  std::optional<uint32_t> end_of_pass_write_index{};
};

struct RenderPassDepthStencilAttachment {
  TextureView view{};
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1;
  LoadOp stencil_load_op = LoadOp::Clear;
  StoreOp stencil_store_op = StoreOp::Store;
  uint32_t stencil_clear_value = 0;
};

struct RenderPassDescriptor {
  std::string label{};
  std::vector<RenderPassColorAttachment> color_attachments{};
  std::optional<PassTimestampWrites> timestamp_writes{};
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
  QuerySet occlusion_query_set{};
};

struct ComputePassDescriptor {
  std::string label{};
  std::optional<PassTimestampWrites> timestamp_writes{};
};

// A render pass being recorded. It ends when end() is called or the object goes away.
class RenderPassEncoder {
 public:
  explicit RenderPassEncoder(std::unique_ptr<backend::RenderPass> impl);
  RenderPassEncoder(RenderPassEncoder&&) noexcept;
  RenderPassEncoder& operator=(RenderPassEncoder&&) noexcept;
  ~RenderPassEncoder();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0,
                         std::optional<uint64_t> size = {});
  void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0,
                        std::optional<uint64_t> size = {});
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void set_blend_constant(Color color);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void draw_indirect(const Buffer& buffer, uint64_t offset);
  void draw_indexed_indirect(const Buffer& buffer, uint64_t offset);
  void set_stencil_reference(uint32_t reference);
  void set_immediates(uint32_t offset, std::span<const std::byte> data);
  void write_timestamp(const QuerySet& set, uint32_t index);
  void begin_occlusion_query(uint32_t index);
  void end_occlusion_query();
  void insert_debug_marker(std::string_view label);
  void push_debug_group(std::string_view label);
  void pop_debug_group();
  void end();

 private:
  std::unique_ptr<backend::RenderPass> impl_{};
};

class ComputePassEncoder {
 public:
  explicit ComputePassEncoder(std::unique_ptr<backend::ComputePass> impl);
  ComputePassEncoder(ComputePassEncoder&&) noexcept;
  ComputePassEncoder& operator=(ComputePassEncoder&&) noexcept;
  ~ComputePassEncoder();

  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group,
                      std::span<const uint32_t> dynamic_offsets = {});
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
  void dispatch_workgroups_indirect(const Buffer& buffer, uint64_t offset);
  void set_immediates(uint32_t offset, std::span<const std::byte> data);
  void write_timestamp(const QuerySet& set, uint32_t index);
  void end();

 private:
  std::unique_ptr<backend::ComputePass> impl_{};
};

class CommandBuffer : public Handle<backend::CommandBuffer> {
 public:
  using Handle::Handle;
};

struct CommandEncoderDescriptor {
  std::string label{};
};

class CommandEncoder : public Handle<backend::CommandEncoder> {
 public:
  using Handle::Handle;
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                             uint64_t dst_offset, uint64_t size) const;
  void copy_buffer_to_texture(const TexelCopyBufferInfo& src, const TexelCopyTextureInfo& dst,
                              Extent3d size) const;
  void copy_texture_to_buffer(const TexelCopyTextureInfo& src, const TexelCopyBufferInfo& dst,
                              Extent3d size) const;
  void copy_texture_to_texture(const TexelCopyTextureInfo& src, const TexelCopyTextureInfo& dst,
                               Extent3d size) const;
  void clear_buffer(const Buffer& buffer, uint64_t offset = 0,
                    std::optional<uint64_t> size = {}) const;
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc) const;
  ComputePassEncoder begin_compute_pass(const ComputePassDescriptor& desc = {}) const;
  void write_timestamp(const QuerySet& set, uint32_t index) const;
  void resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count, const Buffer& dst,
                         uint64_t dst_offset) const;
  // Maps the buffer once this encoder's command buffer has been submitted and executed.
  void map_buffer_on_submit(const Buffer& buffer, MapMode mode, uint64_t offset, uint64_t size,
                            MapCallback callback) const;
  void insert_debug_marker(std::string_view label) const;
  void push_debug_group(std::string_view label) const;
  void pop_debug_group() const;
  // The recorded commands, or the first misuse in recording them.
  std::expected<CommandBuffer, Error> finish() const;
};

// What a poll found: nothing left to run, the awaited submission done, or work still pending.
enum class PollStatus : uint8_t { QueueEmpty, WaitSucceeded, WorkPending };

struct PollError {
  enum class Kind : uint8_t { Timeout, WrongSubmissionIndex } kind = Kind::Timeout;
  uint64_t requested = 0, last = 0;  // for a wrong submission index
  std::string message() const;
};

class Queue : public Handle<backend::Queue> {
 public:
  using Handle::Handle;
  // The bytes are taken now and land before any later submission runs.
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const std::byte> data) const;
  void write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d size) const;
  // Answers the submission's index, or the error that kept it from being queued.
  std::expected<uint64_t, Error> submit(std::span<const CommandBuffer> buffers) const;
  void on_submitted_work_done(WorkDoneCallback callback) const;
  float timestamp_period() const;
};

class Device : public Handle<backend::Device> {
 public:
  using Handle::Handle;
  Features features() const;
  const Limits& limits() const;
  AdapterInfo adapter_info() const;
  std::expected<Buffer, Error> create_buffer(const BufferDescriptor& desc) const;
  std::expected<Texture, Error> create_texture(const TextureDescriptor& desc) const;
  std::expected<Sampler, Error> create_sampler(const SamplerDescriptor& desc = {}) const;
  std::expected<QuerySet, Error> create_query_set(const QuerySetDescriptor& desc) const;
  std::expected<BindGroupLayout, Error> create_bind_group_layout(
      const BindGroupLayoutDescriptor& desc) const;
  std::expected<BindGroup, Error> create_bind_group(const BindGroupDescriptor& desc) const;
  std::expected<PipelineLayout, Error> create_pipeline_layout(
      const PipelineLayoutDescriptor& desc) const;
  std::expected<ShaderModule, Error> create_shader_module(const ShaderModuleDescriptor& desc) const;
  std::expected<RenderPipeline, Error> create_render_pipeline(
      const RenderPipelineDescriptor& desc) const;
  std::expected<ComputePipeline, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& desc) const;
  std::expected<CommandEncoder, Error> create_command_encoder(
      const CommandEncoderDescriptor& desc = {}) const;
  void set_device_lost_callback(DeviceLostCallback callback) const;
  void set_uncaptured_error_handler(ErrorCallback callback) const;
  // Runs callbacks that are due; with wait, first completes everything submitted, and returns
  // once callbacks another polling thread took have run too. Answers whether the queue is empty.
  bool poll(bool wait = false) const;
  // Waits until the submission `index` (the latest when none) completed, or the time-out
  // passed (no time-out: without limit), then runs what is due.
  std::expected<PollStatus, PollError> poll_wait(
      std::optional<uint64_t> index = {},
      std::optional<std::chrono::nanoseconds> timeout = {}) const;
  void destroy() const;
};

struct DeviceDescriptor {
  std::string label{};
  Features required_features = Features::None;
  std::optional<Limits> required_limits{};
};

class Adapter : public Handle<backend::Adapter> {
 public:
  using Handle::Handle;
  AdapterInfo info() const;
  Features features() const;
  Limits limits() const;
  std::expected<std::pair<Device, Queue>, Error> request_device(
      const DeviceDescriptor& desc = {}) const;
};

enum class PresentMode : uint8_t { Fifo, Immediate, Mailbox };
enum class CompositeAlphaMode : uint8_t { Opaque, PreMultiplied, PostMultiplied, Inherit };

enum class SurfaceColorSpace : uint8_t {
  Auto,
  Srgb,
  ExtendedSrgbLinear,
  DisplayP3,
  Bt2100Pq,
  Bt2100Hlg,
};

struct SurfaceConfiguration {
  Device device{};
  TextureFormat format = TextureFormat::Bgra8Unorm;
  TextureUsage usage = TextureUsage::RenderAttachment;
  uint32_t width = 0, height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
  std::vector<TextureFormat> view_formats{};
  // Frames the surface may queue ahead of the display.
  uint32_t desired_maximum_frame_latency = 2;
  SurfaceColorSpace color_space = SurfaceColorSpace::Auto;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats{};
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
  TextureUsage usages = TextureUsage::None;
};

// Occluded: the window cannot be seen, so no texture is handed out; try again later.
enum class SurfaceStatus : uint8_t { Good, Suboptimal, Timeout, Outdated, Lost, Occluded };

struct SurfaceTexture {
  Texture texture{};
  SurfaceStatus status = SurfaceStatus::Good;
  // The texture holds what was last drawn into it, as the built-in backend's ring of textures
  // does; a system drawable need not.
  bool kept = false;
};

// What a surface draws into: the built-in backend hands each presented texture to `present`.
struct SurfaceTarget {
  std::function<void(const Texture&)> present;
  // The Core Animation layer a native surface draws into (the own Metal backend's target).
  std::shared_ptr<os::quartzcore::Layer> layer{};
  // When set, takes the place of `present`, told also the pixels (x, y, width, height) outside
  // which the texture equals the one presented before it; none where it may differ anywhere.
  std::function<void(const Texture&, std::optional<std::array<uint32_t, 4>>)> present_changed{};
};

class Surface : public Handle<backend::Surface> {
 public:
  using Handle::Handle;
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  std::expected<void, Error> configure(const SurfaceConfiguration& config) const;
  std::expected<SurfaceTexture, Error> get_current_texture() const;
  void present() const;
  // Gives the acquired texture back without presenting it.
  void discard() const;
  // The pixels (x, y, width, height) outside which the acquired texture, as drawn, equals the
  // texture presented before it; until told, and again at each acquire, it may differ anywhere.
  void set_changed(std::optional<std::array<uint32_t, 4>> changed) const;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  Surface compatible_surface{};
};

class Instance : public Handle<backend::Instance> {
 public:
  using Handle::Handle;
  // An instance of the built-in backend over the soft GPU.
  static Instance builtin();
  std::expected<Surface, Error> create_surface(SurfaceTarget target) const;
  std::expected<Adapter, Error> request_adapter(const RequestAdapterOptions& options = {}) const;
  std::vector<Adapter> enumerate_adapters() const;
};

}  // namespace quon::gpu
