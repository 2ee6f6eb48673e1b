// The handles' operations: each forwards to its backend object.
#include "quon/gpu/gpu.h"

#include <fmt/core.h>

#include "quon/gpu/backend.h"

namespace quon::gpu {
namespace {

template <typename H, typename T>
std::expected<H, Error> wrap(std::expected<std::shared_ptr<T>, Error> r) {
  if (!r) return std::unexpected(r.error());
  return H(std::move(*r));
}

}  // namespace

uint64_t Buffer::size() const {
  return impl().descriptor().size;
}
BufferUsage Buffer::usage() const {
  return impl().descriptor().usage;
}
const std::string& Buffer::label() const {
  return impl().descriptor().label;
}
MapState Buffer::map_state() const {
  return impl().map_state();
}
void Buffer::map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback cb) const {
  impl().map_async(mode, offset, size, std::move(cb));
}
std::span<std::byte> Buffer::mapped_range(uint64_t offset, uint64_t size) const {
  return impl().mapped_range(offset, size);
}
void Buffer::unmap() const {
  impl().unmap();
}
void Buffer::destroy() const {
  impl().destroy();
}

const TextureDescriptor& Texture::descriptor() const {
  return impl().descriptor();
}
std::expected<TextureView, Error> Texture::create_view(const TextureViewDescriptor& d) const {
  return wrap<TextureView>(impl().create_view(d));
}
void Texture::destroy() const {
  impl().destroy();
}

std::string describe(const BindGroupLayoutEntry& entry) {
  static constexpr const char* kTypes[] = {"buffer",           "sampler",
                                           "texture",          "storage texture",
                                           "external texture", "acceleration structure"};
  static_assert(std::size(kTypes) == std::variant_size_v<decltype(entry.type)>);
  std::string text = fmt::format("{} ({}", entry.binding, kTypes[entry.type.index()]);
  if (entry.count) text += fmt::format(" array of {}", *entry.count);
  return text + ")";
}

const std::string& ShaderModule::source() const {
  return impl().source();
}
std::vector<CompilationMessage> ShaderModule::compilation_info() const {
  return impl().compilation_info();
}

std::expected<BindGroupLayout, Error> RenderPipeline::get_bind_group_layout(uint32_t i) const {
  return wrap<BindGroupLayout>(impl().get_bind_group_layout(i));
}
bool RenderPipeline::precompiled() const {
  return impl().precompiled();
}
std::expected<BindGroupLayout, Error> ComputePipeline::get_bind_group_layout(uint32_t i) const {
  return wrap<BindGroupLayout>(impl().get_bind_group_layout(i));
}

RenderPassEncoder::RenderPassEncoder(std::unique_ptr<backend::RenderPass> impl)
    : impl_(std::move(impl)) {}
RenderPassEncoder::RenderPassEncoder(RenderPassEncoder&&) noexcept = default;
RenderPassEncoder& RenderPassEncoder::operator=(RenderPassEncoder&&) noexcept = default;
RenderPassEncoder::~RenderPassEncoder() = default;
void RenderPassEncoder::set_pipeline(const RenderPipeline& p) {
  impl_->set_pipeline(p.impl());
}
void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                       std::span<const uint32_t> offsets) {
  impl_->set_bind_group(index, group.impl(), offsets);
}
void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset,
                                          std::optional<uint64_t> size) {
  impl_->set_vertex_buffer(slot, buffer.impl(), offset, size);
}
void RenderPassEncoder::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset,
                                         std::optional<uint64_t> size) {
  impl_->set_index_buffer(buffer.impl(), format, offset, size);
}
void RenderPassEncoder::set_viewport(float x, float y, float w, float h, float min_depth,
                                     float max_depth) {
  impl_->set_viewport(x, y, w, h, min_depth, max_depth);
}
void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  impl_->set_scissor_rect(x, y, w, h);
}
void RenderPassEncoder::set_blend_constant(Color c) {
  impl_->set_blend_constant(c);
}
void RenderPassEncoder::draw(uint32_t vertices, uint32_t instances, uint32_t first_vertex,
                             uint32_t first_instance) {
  impl_->draw(vertices, instances, first_vertex, first_instance);
}
void RenderPassEncoder::draw_indexed(uint32_t indices, uint32_t instances, uint32_t first_index,
                                     int32_t base_vertex, uint32_t first_instance) {
  impl_->draw_indexed(indices, instances, first_index, base_vertex, first_instance);
}
void RenderPassEncoder::draw_indirect(const Buffer& buffer, uint64_t offset) {
  impl_->draw_indirect(buffer.impl(), offset);
}
void RenderPassEncoder::draw_indexed_indirect(const Buffer& buffer, uint64_t offset) {
  impl_->draw_indexed_indirect(buffer.impl(), offset);
}
void RenderPassEncoder::set_stencil_reference(uint32_t r) {
  impl_->set_stencil_reference(r);
}
void RenderPassEncoder::set_immediates(uint32_t offset, std::span<const std::byte> data) {
  impl_->set_immediates(offset, data);
}
void RenderPassEncoder::write_timestamp(const QuerySet& set, uint32_t index) {
  impl_->write_timestamp(set.impl(), index);
}
void RenderPassEncoder::begin_occlusion_query(uint32_t index) {
  impl_->begin_occlusion_query(index);
}
void RenderPassEncoder::end_occlusion_query() {
  impl_->end_occlusion_query();
}
void RenderPassEncoder::insert_debug_marker(std::string_view l) {
  impl_->insert_debug_marker(l);
}
void RenderPassEncoder::push_debug_group(std::string_view l) {
  impl_->push_debug_group(l);
}
void RenderPassEncoder::pop_debug_group() {
  impl_->pop_debug_group();
}
void RenderPassEncoder::end() {
  if (impl_) impl_->end();
}

ComputePassEncoder::ComputePassEncoder(std::unique_ptr<backend::ComputePass> impl)
    : impl_(std::move(impl)) {}
ComputePassEncoder::ComputePassEncoder(ComputePassEncoder&&) noexcept = default;
ComputePassEncoder& ComputePassEncoder::operator=(ComputePassEncoder&&) noexcept = default;
ComputePassEncoder::~ComputePassEncoder() = default;
void ComputePassEncoder::set_pipeline(const ComputePipeline& p) {
  impl_->set_pipeline(p.impl());
}
void ComputePassEncoder::set_bind_group(uint32_t index, const BindGroup& group,
                                        std::span<const uint32_t> offsets) {
  impl_->set_bind_group(index, group.impl(), offsets);
}
void ComputePassEncoder::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  impl_->dispatch_workgroups(x, y, z);
}
void ComputePassEncoder::dispatch_workgroups_indirect(const Buffer& buffer, uint64_t offset) {
  impl_->dispatch_workgroups_indirect(buffer.impl(), offset);
}
void ComputePassEncoder::set_immediates(uint32_t offset, std::span<const std::byte> data) {
  impl_->set_immediates(offset, data);
}
void ComputePassEncoder::write_timestamp(const QuerySet& set, uint32_t index) {
  impl_->write_timestamp(set.impl(), index);
}
void ComputePassEncoder::end() {
  if (impl_) impl_->end();
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset,
                                           const Buffer& dst, uint64_t dst_offset,
                                           uint64_t size) const {
  impl().copy_buffer_to_buffer(src.impl(), src_offset, dst.impl(), dst_offset, size);
}
void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& src,
                                            const TexelCopyTextureInfo& dst, Extent3d size) const {
  impl().copy_buffer_to_texture(src, dst, size);
}
void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& src,
                                            const TexelCopyBufferInfo& dst, Extent3d size) const {
  impl().copy_texture_to_buffer(src, dst, size);
}
void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& src,
                                             const TexelCopyTextureInfo& dst, Extent3d size) const {
  impl().copy_texture_to_texture(src, dst, size);
}
void CommandEncoder::clear_buffer(const Buffer& buffer, uint64_t offset,
                                  std::optional<uint64_t> size) const {
  impl().clear_buffer(buffer.impl(), offset, size);
}
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) const {
  return RenderPassEncoder(impl().begin_render_pass(desc));
}
ComputePassEncoder CommandEncoder::begin_compute_pass(const ComputePassDescriptor& desc) const {
  return ComputePassEncoder(impl().begin_compute_pass(desc));
}
void CommandEncoder::write_timestamp(const QuerySet& set, uint32_t index) const {
  impl().write_timestamp(set.impl(), index);
}
void CommandEncoder::resolve_query_set(const QuerySet& set, uint32_t first, uint32_t count,
                                       const Buffer& dst, uint64_t dst_offset) const {
  impl().resolve_query_set(set.impl(), first, count, dst.impl(), dst_offset);
}
void CommandEncoder::map_buffer_on_submit(const Buffer& buffer, MapMode mode, uint64_t offset,
                                          uint64_t size, MapCallback callback) const {
  impl().map_buffer_on_submit(buffer.impl(), mode, offset, size, std::move(callback));
}
void CommandEncoder::insert_debug_marker(std::string_view l) const {
  impl().insert_debug_marker(l);
}
void CommandEncoder::push_debug_group(std::string_view l) const {
  impl().push_debug_group(l);
}
void CommandEncoder::pop_debug_group() const {
  impl().pop_debug_group();
}
std::expected<CommandBuffer, Error> CommandEncoder::finish() const {
  return wrap<CommandBuffer>(impl().finish());
}

void Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                         std::span<const std::byte> data) const {
  impl().write_buffer(buffer.impl(), offset, data);
}
void Queue::write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) const {
  impl().write_texture(dst, data, layout, size);
}
std::expected<uint64_t, Error> Queue::submit(std::span<const CommandBuffer> buffers) const {
  return impl().submit(buffers);
}
void Queue::on_submitted_work_done(WorkDoneCallback cb) const {
  impl().on_submitted_work_done(std::move(cb));
}
float Queue::timestamp_period() const {
  return impl().timestamp_period();
}

Features Device::features() const {
  return impl().features();
}
const Limits& Device::limits() const {
  return impl().limits();
}
AdapterInfo Device::adapter_info() const {
  return impl().adapter_info();
}
std::expected<Buffer, Error> Device::create_buffer(const BufferDescriptor& d) const {
  return wrap<Buffer>(impl().create_buffer(d));
}
std::expected<Texture, Error> Device::create_texture(const TextureDescriptor& d) const {
  return wrap<Texture>(impl().create_texture(d));
}
std::expected<Sampler, Error> Device::create_sampler(const SamplerDescriptor& d) const {
  return wrap<Sampler>(impl().create_sampler(d));
}
std::expected<QuerySet, Error> Device::create_query_set(const QuerySetDescriptor& d) const {
  return wrap<QuerySet>(impl().create_query_set(d));
}
std::expected<BindGroupLayout, Error> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& d) const {
  return wrap<BindGroupLayout>(impl().create_bind_group_layout(d));
}
std::expected<BindGroup, Error> Device::create_bind_group(const BindGroupDescriptor& d) const {
  return wrap<BindGroup>(impl().create_bind_group(d));
}
std::expected<PipelineLayout, Error> Device::create_pipeline_layout(
    const PipelineLayoutDescriptor& d) const {
  return wrap<PipelineLayout>(impl().create_pipeline_layout(d));
}
std::expected<ShaderModule, Error> Device::create_shader_module(
    const ShaderModuleDescriptor& d) const {
  return wrap<ShaderModule>(impl().create_shader_module(d));
}
std::expected<RenderPipeline, Error> Device::create_render_pipeline(
    const RenderPipelineDescriptor& d) const {
  return wrap<RenderPipeline>(impl().create_render_pipeline(d));
}
std::expected<ComputePipeline, Error> Device::create_compute_pipeline(
    const ComputePipelineDescriptor& d) const {
  return wrap<ComputePipeline>(impl().create_compute_pipeline(d));
}
std::expected<CommandEncoder, Error> Device::create_command_encoder(
    const CommandEncoderDescriptor& d) const {
  return wrap<CommandEncoder>(impl().create_command_encoder(d));
}
void Device::set_device_lost_callback(DeviceLostCallback cb) const {
  impl().set_device_lost_callback(std::move(cb));
}
void Device::set_uncaptured_error_handler(ErrorCallback cb) const {
  impl().set_uncaptured_error_handler(std::move(cb));
}
bool Device::poll(bool wait) const {
  return impl().poll(wait);
}
std::expected<PollStatus, PollError> Device::poll_wait(
    std::optional<uint64_t> index, std::optional<std::chrono::nanoseconds> timeout) const {
  return impl().poll_wait(index, timeout);
}
std::string PollError::message() const {
  if (kind == Kind::Timeout) return "the wait timed out";
  return fmt::format("submission index {} is past the last submission {}", requested, last);
}
void Device::destroy() const {
  impl().destroy();
}

AdapterInfo Adapter::info() const {
  return impl().info();
}
Features Adapter::features() const {
  return impl().features();
}
Limits Adapter::limits() const {
  return impl().limits();
}
std::expected<std::pair<Device, Queue>, Error> Adapter::request_device(
    const DeviceDescriptor& d) const {
  auto r = impl().request_device(d);
  if (!r) return std::unexpected(r.error());
  return std::pair{Device(std::move(r->first)), Queue(std::move(r->second))};
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  return impl().capabilities(adapter.impl());
}
std::expected<void, Error> Surface::configure(const SurfaceConfiguration& c) const {
  return impl().configure(c);
}
std::expected<SurfaceTexture, Error> Surface::get_current_texture() const {
  return impl().get_current_texture();
}
void Surface::present() const {
  impl().present();
}
void Surface::discard() const {
  impl().discard();
}
void Surface::set_changed(std::optional<std::array<uint32_t, 4>> changed) const {
  impl().set_changed(changed);
}

std::expected<Surface, Error> Instance::create_surface(SurfaceTarget target) const {
  return wrap<Surface>(impl().create_surface(std::move(target)));
}
std::expected<Adapter, Error> Instance::request_adapter(const RequestAdapterOptions& o) const {
  return wrap<Adapter>(impl().request_adapter(o));
}
std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> out;
  for (auto& a : impl().enumerate_adapters())
    out.emplace_back(std::move(a));
  return out;
}

}  // namespace quon::gpu
