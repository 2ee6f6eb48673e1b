// Metal's objects over the soft GPU.
#include "os/metal/metal.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/core.h>

#include "base/fatal.h"

namespace os::metal {
namespace {

using softgpu::Format;

std::mutex g_devices_mutex;
std::optional<std::vector<std::shared_ptr<Device>>> g_devices;

}  // namespace

std::optional<Format> soft_format(PixelFormat format) {
  switch (format) {
    case PixelFormat::R8Unorm:
      return Format::R8Unorm;
    case PixelFormat::R8Snorm:
      return Format::R8Snorm;
    case PixelFormat::Rg8Unorm:
      return Format::Rg8Unorm;
    case PixelFormat::Rgba8Unorm:
      return Format::Rgba8Unorm;
    case PixelFormat::Rgba8UnormSrgb:
      return Format::Rgba8UnormSrgb;
    case PixelFormat::Rgba8Snorm:
      return Format::Rgba8Snorm;
    case PixelFormat::Rgba8Uint:
      return Format::Rgba8Uint;
    case PixelFormat::Bgra8Unorm:
      return Format::Bgra8Unorm;
    case PixelFormat::Bgra8UnormSrgb:
      return Format::Bgra8UnormSrgb;
    case PixelFormat::Rgb10a2Unorm:
      return Format::Rgb10a2Unorm;
    case PixelFormat::R16Float:
      return Format::R16Float;
    case PixelFormat::Rg16Float:
      return Format::Rg16Float;
    case PixelFormat::Rgba16Float:
      return Format::Rgba16Float;
    case PixelFormat::R32Float:
      return Format::R32Float;
    case PixelFormat::Rg32Float:
      return Format::Rg32Float;
    case PixelFormat::Rgba32Float:
      return Format::Rgba32Float;
    case PixelFormat::R32Uint:
      return Format::R32Uint;
    case PixelFormat::Rgba32Uint:
      return Format::Rgba32Uint;
    case PixelFormat::Depth16Unorm:
      return Format::Depth16Unorm;
    case PixelFormat::Depth32Float:
      return Format::Depth32Float;
    default:
      return std::nullopt;
  }
}

// Shared events.

uint64_t SharedEvent::signaled_value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedEvent::set_signaled_value(uint64_t value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  changed_.notify_all();
}

bool SharedEvent::wait_until_signaled_value(uint64_t value, uint64_t timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return value_ >= value; });
}

// Blit encoders.

void BlitCommandEncoder::record(softgpu::Command command) {
  if (ended_) base::fatal("os::metal: a blit command after endEncoding");
  owner_->commands_.push_back(std::move(command));
}

void BlitCommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset,
                                               const Buffer& dst, uint64_t dst_offset,
                                               uint64_t size) {
  record(softgpu::CopyBufferToBuffer{src.raw(), src_offset, dst.raw(), dst_offset, size});
}

void BlitCommandEncoder::copy_buffer_to_texture(const Buffer& src, uint64_t src_offset,
                                                uint32_t bytes_per_row, uint32_t bytes_per_image,
                                                softgpu::Extent3d size, const Texture& dst,
                                                uint32_t slice, uint32_t level,
                                                softgpu::Origin3d origin) {
  uint32_t rows = bytes_per_row > 0 && bytes_per_image > 0 ? bytes_per_image / bytes_per_row : 0;
  if (dst.texture_type() != TextureType::Type3D) origin.z = slice;
  record(softgpu::CopyBufferToTexture{
      src.raw(), {src_offset, bytes_per_row, rows}, dst.raw(), {level, origin}, size});
}

void BlitCommandEncoder::copy_texture_to_buffer(const Texture& src, uint32_t slice, uint32_t level,
                                                softgpu::Origin3d origin, softgpu::Extent3d size,
                                                const Buffer& dst, uint64_t dst_offset,
                                                uint32_t bytes_per_row, uint32_t bytes_per_image) {
  uint32_t rows = bytes_per_row > 0 && bytes_per_image > 0 ? bytes_per_image / bytes_per_row : 0;
  if (src.texture_type() != TextureType::Type3D) origin.z = slice;
  record(softgpu::CopyTextureToBuffer{
      src.raw(), {level, origin}, dst.raw(), {dst_offset, bytes_per_row, rows}, size});
}

void BlitCommandEncoder::copy_texture_to_texture(const Texture& src, uint32_t src_slice,
                                                 uint32_t src_level, softgpu::Origin3d src_origin,
                                                 softgpu::Extent3d size, const Texture& dst,
                                                 uint32_t dst_slice, uint32_t dst_level,
                                                 softgpu::Origin3d dst_origin) {
  if (src.texture_type() != TextureType::Type3D) src_origin.z = src_slice;
  if (dst.texture_type() != TextureType::Type3D) dst_origin.z = dst_slice;
  record(softgpu::CopyTextureToTexture{
      src.raw(), {src_level, src_origin}, dst.raw(), {dst_level, dst_origin}, size});
}

void BlitCommandEncoder::fill_buffer_zero(const Buffer& buffer, uint64_t offset, uint64_t length) {
  record(softgpu::ClearBuffer{buffer.raw(), offset, length});
}

void BlitCommandEncoder::resolve_counters(const CounterSampleBuffer& buffer, uint32_t first,
                                          uint32_t count, const Buffer& dst, uint64_t dst_offset) {
  record(softgpu::ResolveQuerySet{buffer.raw(), first, count, dst.raw(), dst_offset});
}

void BlitCommandEncoder::end_encoding() {
  ended_ = true;
}

// Command buffers.

CommandBufferStatus CommandBuffer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> CommandBuffer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

BlitCommandEncoder* CommandBuffer::blit_command_encoder() {
  if (device_->take_failure(Step::BlitEncoder)) return nullptr;
  if (blit_ && !blit_->ended_) base::fatal("os::metal: a second encoder while one is open");
  blit_.reset(new BlitCommandEncoder(*this));
  return blit_.get();
}

void CommandBuffer::encode(softgpu::Command command) {
  std::lock_guard lock(mutex_);
  if (status_ != CommandBufferStatus::NotEnqueued)
    base::fatal("os::metal: encoding into a committed command buffer");
  commands_.push_back(std::move(command));
}

void CommandBuffer::encode_signal_event(std::shared_ptr<SharedEvent> event, uint64_t value) {
  std::lock_guard lock(mutex_);
  signals_.emplace_back(std::move(event), value);
}

void CommandBuffer::present_drawable(std::shared_ptr<Drawable> drawable) {
  std::lock_guard lock(mutex_);
  drawables_.push_back(std::move(drawable));
}

void CommandBuffer::add_completed_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  completed_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
  std::vector<softgpu::Command> commands;
  {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::NotEnqueued)
      base::fatal("os::metal: a command buffer committed twice");
    if (blit_ && !blit_->ended_) base::fatal("os::metal: commit with an encoder still open");
    status_ = CommandBufferStatus::Scheduled;
    commands.swap(commands_);
  }
  if (device_->take_failure(Step::Execution))
    device_->gpu().fail_next_submission("the GPU faulted while running the command buffer");
  // The timeline holds the command buffer until it completes, as Metal does while it runs.
  device_->gpu().submit(
      std::move(commands),
      [self = shared_from_this()](const softgpu::Completion& c) { self->complete(c); });
}

void CommandBuffer::complete(const softgpu::Completion& completion) {
  std::vector<std::pair<std::shared_ptr<SharedEvent>, uint64_t>> signals;
  std::vector<std::shared_ptr<Drawable>> drawables;
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    status_ = completion.ok() ? CommandBufferStatus::Completed : CommandBufferStatus::Error;
    error_ = completion.error;
    signals.swap(signals_);
    drawables.swap(drawables_);
    handlers.swap(completed_);
  }
  // A failed command buffer still signals, so that waiters learn it ended; its drawables are
  // not shown.
  for (auto& [event, value] : signals)
    event->set_signaled_value(value);
  if (completion.ok())
    for (auto& d : drawables)
      d->present();
  for (auto& h : handlers)
    h(*this);
  changed_.notify_all();
}

void CommandBuffer::wait_until_scheduled() {
  std::lock_guard lock(mutex_);
  if (status_ == CommandBufferStatus::NotEnqueued)
    base::fatal("os::metal: waiting on a command buffer never committed");
}

void CommandBuffer::wait_until_completed() {
  std::unique_lock lock(mutex_);
  if (status_ == CommandBufferStatus::NotEnqueued)
    base::fatal("os::metal: waiting on a command buffer never committed");
  changed_.wait(lock, [&] {
    return status_ == CommandBufferStatus::Completed || status_ == CommandBufferStatus::Error;
  });
}

// Queues.

std::shared_ptr<CommandBuffer> CommandQueue::command_buffer() {
  if (device_->take_failure(Step::CommandBuffer)) return nullptr;
  return std::shared_ptr<CommandBuffer>(new CommandBuffer(device_, true));
}

std::shared_ptr<CommandBuffer> CommandQueue::command_buffer_with_unretained_references() {
  if (device_->take_failure(Step::CommandBuffer)) return nullptr;
  return std::shared_ptr<CommandBuffer>(new CommandBuffer(device_, false));
}

// Devices.

std::shared_ptr<Device> Device::create(Properties properties,
                                       std::shared_ptr<softgpu::Device> gpu) {
  if (!gpu) gpu = std::make_shared<softgpu::Device>();
  return std::shared_ptr<Device>(new Device(std::move(properties), std::move(gpu)));
}

void Device::fail_next(Step step) {
  std::lock_guard lock(mutex_);
  ++failures_[static_cast<size_t>(step)];
}

bool Device::take_failure(Step step) {
  std::lock_guard lock(mutex_);
  auto& n = failures_[static_cast<size_t>(step)];
  if (n == 0) return false;
  --n;
  return true;
}

std::shared_ptr<CommandQueue> Device::new_command_queue() {
  if (take_failure(Step::CommandQueue)) return nullptr;
  return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

std::shared_ptr<SharedEvent> Device::new_shared_event() {
  if (take_failure(Step::SharedEvent)) return nullptr;
  return std::make_shared<SharedEvent>();
}

std::shared_ptr<Buffer> Device::new_buffer(uint64_t length, uint32_t) {
  if (take_failure(Step::Buffer)) return nullptr;
  auto raw = gpu_->create_buffer(length);
  if (!raw) return nullptr;
  return std::make_shared<Buffer>(std::move(*raw));
}

std::shared_ptr<Buffer> Device::new_buffer_with_bytes(std::span<const std::byte> bytes,
                                                      uint32_t options) {
  auto buffer = new_buffer(bytes.size(), options);
  if (buffer && !bytes.empty()) std::memcpy(buffer->contents(), bytes.data(), bytes.size());
  return buffer;
}

std::shared_ptr<Texture> Device::new_texture(const TextureDescriptor& desc) {
  if (take_failure(Step::Texture)) return nullptr;
  auto format = soft_format(desc.pixel_format);
  if (!format || desc.sample_count != 1) return nullptr;
  uint32_t layers =
      desc.type == TextureType::Type3D ? std::max(desc.depth, 1u) : std::max(desc.array_length, 1u);
  if (desc.type == TextureType::TypeCube || desc.type == TextureType::TypeCubeArray) layers *= 6;
  auto raw =
      gpu_->create_texture(*format, {std::max(desc.width, 1u), std::max(desc.height, 1u), layers},
                           std::max(desc.mipmap_level_count, 1u));
  if (!raw) return nullptr;
  auto texture = std::make_shared<Texture>(std::move(*raw), desc);
  texture->view_ = {texture->raw_, *format, 0, texture->raw_->mip_level_count(), 0, layers};
  return texture;
}

std::expected<std::shared_ptr<CounterSampleBuffer>, std::string> Device::new_counter_sample_buffer(
    uint32_t sample_count, const std::string& counter_set) {
  if (std::find(props_.counter_sets.begin(), props_.counter_sets.end(), counter_set) ==
      props_.counter_sets.end())
    return std::unexpected(fmt::format("no counter set named {}", counter_set));
  return std::make_shared<CounterSampleBuffer>(sample_count);
}

std::shared_ptr<Texture> Device::new_texture_view(const std::shared_ptr<Texture>& texture,
                                                  PixelFormat format, TextureType type,
                                                  std::pair<uint32_t, uint32_t> levels,
                                                  std::pair<uint32_t, uint32_t> slices) {
  if (take_failure(Step::TextureView)) return nullptr;
  auto soft = soft_format(format);
  const softgpu::View& base = texture->view_;
  if (!soft || levels.first + levels.second > base.mip_level_count ||
      slices.first + slices.second > base.layer_count || levels.second == 0 || slices.second == 0)
    return nullptr;
  TextureDescriptor desc = texture->desc_;
  desc.pixel_format = format;
  desc.type = type;
  desc.mipmap_level_count = levels.second;
  desc.array_length = slices.second;
  auto view = std::make_shared<Texture>(texture->raw_, desc);
  view->view_ = {texture->raw_,
                 *soft,
                 base.base_mip_level + levels.first,
                 levels.second,
                 base.base_layer + slices.first,
                 slices.second};
  return view;
}

std::vector<std::shared_ptr<Device>> copy_all_devices() {
  std::lock_guard lock(g_devices_mutex);
  if (!g_devices) g_devices = std::vector{Device::create()};
  return *g_devices;
}

void set_system_devices(std::vector<std::shared_ptr<Device>> devices) {
  std::lock_guard lock(g_devices_mutex);
  g_devices = std::move(devices);
}

}  // namespace os::metal
