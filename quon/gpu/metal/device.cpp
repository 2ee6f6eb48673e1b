// The own backend's instance, adapter, device and queue.
#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/format.h"
#include "quon/gpu/metal/encode.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/pipeline.h"
#include "quon/gpu/metal/query.h"
#include "quon/gpu/metal/resource.h"
#include "quon/gpu/soft_types.h"

namespace quon::gpu::metal {
namespace {

Limits fixed_limits() {
  Limits l;
  l.max_texture_dimension_2d = 16384;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_uniform_buffer_binding_size = 65536;
  l.max_storage_buffer_binding_size = 134217728;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 1073741824;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.max_inter_stage_shader_variables = 16;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  l.max_color_attachments = 8;
  l.max_compute_workgroup_storage_size = 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroups_per_dimension = 65535;
  l.max_texture_dimension_1d = 16384;
  l.max_texture_dimension_3d = 2048;
  l.max_bind_groups_plus_vertex_buffers = 24;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage = 8;
  l.max_storage_textures_per_shader_stage = 4;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_immediate_size = 4096;
  l.max_non_sampler_bindings = 1000000;
  l.max_buffers_per_shader_stage = 28;
  return l;
}

AdapterInfo info_of(const os::metal::Device& device) {
  AdapterInfo info;
  info.name = device.name();
  info.driver = "quon metal";
  info.device_type =
      device.has_unified_memory() ? DeviceType::IntegratedGpu : DeviceType::DiscreteGpu;
  info.backend = BackendKind::Metal;
  return info;
}

Features features_of(const os::metal::Device& device) {
  Features f = Features::Immediates;
  if (device.supports_counter_sampling_at_stage_boundary()) f = f | Features::TimestampQuery;
  return f;
}

MetalBuffer& metal_buffer(const backend::Buffer& buffer) {
  return const_cast<MetalBuffer&>(backend::as<MetalBuffer>(buffer, "a Metal buffer"));
}

struct MetalQueue : backend::Queue {
  static inline const backend::TypeId kType{"MetalQueue"};
  const backend::TypeId& type() const override { return kType; }
  std::shared_ptr<Shared> shared;
  std::shared_ptr<DeviceUsers> users;

  void write_buffer(const backend::Buffer& target, uint64_t offset,
                    std::span<const std::byte> data) override {
    if (data.empty()) return;
    MetalBuffer& buffer = metal_buffer(target);
    if (!buffer.store->pinned) {
      if (buffer.write_direct(offset, data)) return;
      std::unique_lock lock(buffer.store->mutex);
      if (shared->recording.load(std::memory_order_acquire) == 0) {
        buffer.rename_and_write(offset, data);
        return;
      }
    }
    // Recorded commands must see the old bytes: the new ones go through the GPU, in order.
    buffer.store->pinned = true;
    if (offset + data.size() < offset || offset + data.size() > buffer.desc.size)
      base::fatal("a write past the end of a buffer");
    auto current = buffer.current();
    auto upload = shared->device->new_buffer_with_bytes(data, 0);
    if (!upload) base::fatal("a Metal buffer");
    ++shared->buffers;
    std::lock_guard lock(shared->mutex);
    UploadBatch& batch = shared->upload_batch();
    batch.blit->copy_buffer_to_buffer(*upload, 0, *current->buffer, offset, data.size());
    // The temporary store is counted while the batch keeps it.
    batch.keep.push_back(std::shared_ptr<const void>(
        upload.get(), [upload, s = shared](const void*) mutable { --s->buffers; }));
    batch.keep.push_back(current);
  }

  void write_texture(const TexelCopyTextureInfo& dst, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, Extent3d size) override {
    if (data.size() < layout.offset) base::fatal("texture data shorter than its layout's offset");
    if (data.size() == layout.offset || size.width == 0 || size.height == 0 ||
        size.depth_or_layers == 0)
      return;
    const TextureRecord& t =
        *backend::as<MetalTexture>(dst.texture.impl(), "a Metal texture").record;
    auto upload = shared->device->new_buffer_with_bytes(data.subspan(layout.offset), 0);
    if (!upload) base::fatal("a Metal buffer");
    ++shared->buffers;
    uint32_t row =
        layout.bytes_per_row ? layout.bytes_per_row : size.width * bytes_per_texel(t.desc.format);
    uint64_t image = uint64_t{row} * (layout.rows_per_image ? layout.rows_per_image : size.height);
    std::lock_guard lock(shared->mutex);
    UploadBatch& batch = shared->upload_batch();
    for (uint32_t i = 0; i < size.depth_or_layers; ++i)
      batch.blit->copy_buffer_to_texture(*upload, image * i, row, 0, {size.width, size.height, 1},
                                         *t.raw, dst.origin.z + i, dst.mip_level,
                                         {dst.origin.x, dst.origin.y, 0});
    batch.keep.push_back(std::shared_ptr<const void>(
        upload.get(), [upload, s = shared](const void*) mutable { --s->buffers; }));
    batch.keep.push_back(t.raw);
  }

  std::expected<uint64_t, Error> submit(std::span<const gpu::CommandBuffer> buffers) override {
    uint64_t last;
    std::vector<std::function<void()>> maps;
    {
      std::lock_guard lock(shared->mutex);
      shared->commit_held();
      shared->commit_pending();
      for (const gpu::CommandBuffer& b : buffers) {
        if (!b || &b.impl().type() != &MetalCommandBuffer::kType) continue;
        auto& own = static_cast<MetalCommandBuffer&>(b.impl());
        Recorded recorded;
        {
          std::lock_guard own_lock(own.mutex);
          recorded = std::move(own.recorded);
          own.recorded = {};
          for (auto& m : own.maps)
            maps.push_back(std::move(m));
          own.maps.clear();
        }
        if (!recorded.buffer) continue;
        // Of two drawable command buffers in one submission only the last stays held.
        shared->commit_held();
        --shared->recording;
        uint64_t value = shared->signal_and_track(recorded.buffer, std::move(recorded.keep));
        if (recorded.drawable)
          shared->state.held.emplace(std::move(recorded.buffer), value);
        else
          recorded.buffer->commit();
      }
      last = shared->state.last;
    }
    for (auto& m : maps)
      m();
    shared->drain_completed();
    return last;
  }

  void on_submitted_work_done(WorkDoneCallback callback) override {
    shared->queue_callback(std::move(callback));
  }
};

struct MetalDevice : backend::Device {
  static inline const backend::TypeId kType{"MetalDevice"};
  const backend::TypeId& type() const override { return kType; }
  std::shared_ptr<Shared> shared;
  std::shared_ptr<DeviceUsers> users;
  Features granted{};
  Limits granted_limits{};

  Features features() const override { return granted; }
  const Limits& limits() const override { return granted_limits; }
  AdapterInfo adapter_info() const override { return info_of(*shared->device); }

  std::expected<std::shared_ptr<backend::ShaderModule>, Error> create_shader_module(
      const ShaderModuleDescriptor& desc) override {
    return make_shader_module(desc);
  }
  std::expected<std::shared_ptr<backend::BindGroupLayout>, Error> create_bind_group_layout(
      const BindGroupLayoutDescriptor& desc) override {
    return make_bind_group_layout(desc.entries);
  }
  std::expected<std::shared_ptr<backend::BindGroup>, Error> create_bind_group(
      const BindGroupDescriptor& desc) override {
    return make_bind_group(shared, desc);
  }
  std::expected<std::shared_ptr<backend::PipelineLayout>, Error> create_pipeline_layout(
      const PipelineLayoutDescriptor& desc) override {
    std::vector<std::shared_ptr<MetalBindGroupLayout>> groups;
    for (const BindGroupLayout& g : desc.bind_group_layouts) {
      if (!g) base::fatal("a Metal bind group layout");
      backend::as<MetalBindGroupLayout>(g.impl(), "a Metal bind group layout");
      groups.push_back(std::static_pointer_cast<MetalBindGroupLayout>(g.shared()));
    }
    return make_pipeline_layout(std::move(groups), desc.immediate_size);
  }
  std::expected<std::shared_ptr<backend::RenderPipeline>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& desc) override {
    return make_render_pipeline(shared, desc);
  }
  std::expected<std::shared_ptr<backend::ComputePipeline>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& desc) override {
    return make_compute_pipeline(shared, desc);
  }
  std::expected<std::shared_ptr<backend::QuerySet>, Error> create_query_set(
      const QuerySetDescriptor& desc) override {
    return make_query_set(*shared, desc);
  }
  std::expected<std::shared_ptr<backend::CommandEncoder>, Error> create_command_encoder(
      const CommandEncoderDescriptor&) override {
    return create_encoder(shared);
  }

  std::expected<std::shared_ptr<backend::Buffer>, Error> create_buffer(
      const BufferDescriptor& desc) override {
    auto buffer = std::make_shared<MetalBuffer>();
    buffer->desc = desc;
    buffer->shared = shared;
    buffer->store = std::make_shared<Store>();
    buffer->store->slots.current = make_store(shared, desc.size);
    return buffer;
  }

  std::expected<std::shared_ptr<backend::Texture>, Error> create_texture(
      const TextureDescriptor& desc) override {
    return create_texture_record(desc);
  }
  std::shared_ptr<MetalTexture> create_texture_record(const TextureDescriptor& desc) {
    return metal::create_texture(shared, desc);
  }

  std::expected<std::shared_ptr<backend::Sampler>, Error> create_sampler(
      const SamplerDescriptor& desc) override {
    auto sampler = std::make_shared<MetalSampler>();
    sampler->state = to_soft(desc);
    return sampler;
  }

  void set_device_lost_callback(DeviceLostCallback callback) override {
    std::lock_guard lock(shared->failure_mutex);
    shared->lost = std::move(callback);
  }
  // Failures stop the program instead; the handler would never be called.
  void set_uncaptured_error_handler(ErrorCallback) override {}

  std::expected<PollStatus, PollError> poll_wait(
      std::optional<uint64_t> index, std::optional<std::chrono::nanoseconds> timeout) override {
    uint64_t last;
    {
      std::lock_guard lock(shared->mutex);
      shared->commit_held();
      last = shared->state.last;
    }
    uint64_t target = index.value_or(last);
    if (target > last)
      return std::unexpected(PollError{PollError::Kind::WrongSubmissionIndex, target, last});
    if (shared->event->signaled_value() < target) {
      if (timeout) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout).count();
        if (!shared->event->wait_until_signaled_value(target, static_cast<uint64_t>(ms)))
          return std::unexpected(PollError{PollError::Kind::Timeout, target, last});
      } else {
        while (shared->event->signaled_value() < target)
          shared->event->wait_until_signaled_value(target, 1000);
      }
    }
    shared->drain_completed();
    return target != last ? PollStatus::WaitSucceeded : PollStatus::QueueEmpty;
  }

  bool poll(bool wait) override {
    if (!wait) {
      uint64_t s = shared->drain_completed();
      std::lock_guard lock(shared->mutex);
      return s >= shared->state.last && shared->state.callbacks.empty();
    }
    uint64_t last;
    {
      std::lock_guard lock(shared->mutex);
      shared->commit_held();
      last = shared->state.last;
    }
    while (shared->event->signaled_value() < last)
      shared->event->wait_until_signaled_value(last, 1000);
    shared->drain_completed();
    return true;
  }
};

struct MetalAdapter : backend::Adapter {
  static inline const backend::TypeId kType{"MetalAdapter"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override { return "MetalAdapter { " + device->name() + " }"; }
  std::shared_ptr<os::metal::Device> device;

  AdapterInfo info() const override { return info_of(*device); }
  Features features() const override { return features_of(*device); }
  Limits limits() const override { return fixed_limits(); }

  std::expected<std::pair<std::shared_ptr<backend::Device>, std::shared_ptr<backend::Queue>>, Error>
  request_device(const DeviceDescriptor& desc) override {
    auto shared = std::make_shared<Shared>();
    shared->device = device;
    shared->queue = device->new_command_queue();
    if (!shared->queue) base::fatal("a Metal command queue");
    shared->event = device->new_shared_event();
    if (!shared->event) base::fatal("a Metal shared event");
    auto users = std::make_shared<DeviceUsers>(shared);
    auto d = std::make_shared<MetalDevice>();
    d->shared = shared;
    d->users = users;
    // Granted exactly as asked, not compared with the adapter's.
    d->granted = desc.required_features;
    d->granted_limits = desc.required_limits.value_or(Limits{});
    auto q = std::make_shared<MetalQueue>();
    q->shared = shared;
    q->users = std::move(users);
    return std::pair<std::shared_ptr<backend::Device>, std::shared_ptr<backend::Queue>>{d, q};
  }
};

struct MetalInstance : backend::Instance {
  static inline const backend::TypeId kType{"MetalInstance"};
  const backend::TypeId& type() const override { return kType; }

  std::expected<std::shared_ptr<backend::Surface>, Error> create_surface(
      SurfaceTarget target) override {
    if (!target.layer)
      base::fatal("QUON_GPU_BACKEND=metal needs an AppKit or UIKit view or a CALayer");
    return metal::create_surface(std::move(target.layer)).shared();
  }

  std::expected<std::shared_ptr<backend::Adapter>, Error> request_adapter(
      const RequestAdapterOptions& options) override {
    auto devices = os::metal::copy_all_devices();
    if (devices.empty()) return std::unexpected(Error("Quon's Metal backend needs a Metal device"));
    bool want_unified = options.power_preference != PowerPreference::HighPerformance;
    auto pick = devices.front();
    for (auto& d : devices) {
      if (d->has_unified_memory() == want_unified) {
        pick = d;
        break;
      }
    }
    auto adapter = std::make_shared<MetalAdapter>();
    adapter->device = pick;
    return adapter;
  }

  std::vector<std::shared_ptr<backend::Adapter>> enumerate_adapters() override {
    std::vector<std::shared_ptr<backend::Adapter>> out;
    for (auto& d : os::metal::copy_all_devices()) {
      auto adapter = std::make_shared<MetalAdapter>();
      adapter->device = d;
      out.push_back(adapter);
    }
    return out;
  }
};

}  // namespace

Instance create_instance() {
  return Instance(std::make_shared<MetalInstance>());
}

bool native(const Queue& queue) {
  return queue && &queue.impl().type() == &MetalQueue::kType;
}

std::shared_ptr<Shared> shared_of(const gpu::Device& device) {
  if (!device || &device.impl().type() != &MetalDevice::kType) return nullptr;
  return static_cast<MetalDevice&>(device.impl()).shared;
}

os::metal::Device* metal_device(const Device& device) {
  if (!device || &device.impl().type() != &MetalDevice::kType) return nullptr;
  return static_cast<MetalDevice&>(device.impl()).shared->device.get();
}

Texture wrap_texture(const Device& device, std::shared_ptr<os::metal::Texture> raw,
                     TextureDescriptor desc) {
  auto shared = shared_of(device);
  if (!shared || !raw) return {};
  auto record = std::make_shared<TextureRecord>();
  record->shared = std::move(shared);
  record->raw = std::move(raw);
  record->desc = std::move(desc);
  auto texture = std::make_shared<MetalTexture>();
  texture->record = std::move(record);
  return Texture(std::move(texture));
}

}  // namespace quon::gpu::metal
