// Metal as the GPU backend expects it: devices, buffers, textures, command queues, command
// buffers with status and error, blit encoders, shared events and drawables, executed by the
// soft GPU. Every step that can fail on a real device can be made to fail here.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/softgpu/commands.h"
#include "os/softgpu/device.h"

namespace os::metal {

// Pixel formats by Metal's own numbering.
enum class PixelFormat : uint32_t {
  Invalid = 0,
  R8Unorm = 10,
  R8Snorm = 12,
  R8Uint = 13,
  R8Sint = 14,
  R16Unorm = 20,
  R16Uint = 23,
  R16Sint = 24,
  R16Float = 25,
  Rg8Unorm = 30,
  Rg8Snorm = 32,
  Rg8Uint = 33,
  R32Uint = 53,
  R32Sint = 54,
  R32Float = 55,
  Rg16Unorm = 60,
  Rg16Uint = 63,
  Rg16Float = 65,
  Rgba8Unorm = 70,
  Rgba8UnormSrgb = 71,
  Rgba8Snorm = 72,
  Rgba8Uint = 73,
  Bgra8Unorm = 80,
  Bgra8UnormSrgb = 81,
  Rgb10a2Unorm = 90,
  Rg11b10Float = 92,
  Rg32Uint = 103,
  Rg32Float = 105,
  Rgba16Unorm = 110,
  Rgba16Uint = 113,
  Rgba16Float = 115,
  Rgba32Uint = 123,
  Rgba32Float = 125,
  Depth16Unorm = 250,
  Depth32Float = 252,
};

// The soft GPU's format for a pixel format, when the soft GPU has one.
std::optional<softgpu::Format> soft_format(PixelFormat format);

enum class TextureType : uint8_t { Type1D, Type2D, Type2DArray, TypeCube, TypeCubeArray, Type3D };

// Usage bits as Metal numbers them.
inline constexpr uint32_t kTextureUsageShaderRead = 1;
inline constexpr uint32_t kTextureUsageShaderWrite = 2;
inline constexpr uint32_t kTextureUsageRenderTarget = 4;
inline constexpr uint32_t kTextureUsagePixelFormatView = 0x10;

enum class StorageMode : uint8_t { Shared, Managed, Private, Memoryless };

struct TextureDescriptor {
  TextureType type = TextureType::Type2D;
  PixelFormat pixel_format = PixelFormat::Rgba8Unorm;
  uint32_t width = 1, height = 1, depth = 1;
  uint32_t mipmap_level_count = 1;
  uint32_t array_length = 1;
  uint32_t sample_count = 1;
  uint32_t usage = kTextureUsageShaderRead;
  StorageMode storage_mode = StorageMode::Private;
};

// The steps a test can make fail once each: creation answers nothing, a command buffer
// completes with an error.
enum class Step : uint8_t {
  CommandQueue,
  SharedEvent,
  Buffer,
  Texture,
  TextureView,
  CommandBuffer,
  BlitEncoder,
  Execution,  // the next committed command buffer ends in Error
};

class Buffer {
 public:
  explicit Buffer(std::shared_ptr<softgpu::Buffer> raw) : raw_(std::move(raw)) {}
  std::byte* contents() { return raw_->bytes().data(); }
  uint64_t length() const { return raw_->size(); }
  const std::shared_ptr<softgpu::Buffer>& raw() const { return raw_; }

 private:
  std::shared_ptr<softgpu::Buffer> raw_;
};

class Texture {
 public:
  Texture(std::shared_ptr<softgpu::Texture> raw, TextureDescriptor desc)
      : raw_(std::move(raw)), desc_(desc) {}
  PixelFormat pixel_format() const { return desc_.pixel_format; }
  TextureType texture_type() const { return desc_.type; }
  uint32_t width() const { return desc_.width; }
  uint32_t height() const { return desc_.height; }
  uint32_t depth() const { return desc_.depth; }
  uint32_t array_length() const { return desc_.array_length; }
  uint32_t mipmap_level_count() const { return desc_.mipmap_level_count; }
  uint32_t usage() const { return desc_.usage; }
  StorageMode storage_mode() const { return desc_.storage_mode; }
  const std::shared_ptr<softgpu::Texture>& raw() const { return raw_; }
  // The texture as a shader reads it: its own format, every level and layer, unless this is a
  // view made with new_texture_view.
  const softgpu::View& view() const { return view_; }

 private:
  friend class Device;
  std::shared_ptr<softgpu::Texture> raw_;
  TextureDescriptor desc_;
  softgpu::View view_{};
};

// Counts completed work: command buffers signal it with rising values as they complete.
class SharedEvent {
 public:
  uint64_t signaled_value() const;
  void set_signaled_value(uint64_t value);
  // Answers false when the time ran out first.
  bool wait_until_signaled_value(uint64_t value, uint64_t timeout_ms);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t value_ = 0;
};

// A Metal drawable: presentation once the command buffer that presents it is done.
class Drawable {
 public:
  virtual ~Drawable() = default;
  virtual void present() = 0;
};

// Timestamps sampled by passes at their boundaries, in nanoseconds of the GPU's clock.
class CounterSampleBuffer {
 public:
  explicit CounterSampleBuffer(uint32_t count) : raw_(std::make_shared<softgpu::QuerySet>(count)) {}
  uint32_t sample_count() const { return raw_->count(); }
  const std::shared_ptr<softgpu::QuerySet>& raw() const { return raw_; }

 private:
  std::shared_ptr<softgpu::QuerySet> raw_;
};

// No sample at this boundary.
inline constexpr uint64_t kCounterDontSample = ~uint64_t{0};

// Where a pass samples: its start and end indices in a counter sample buffer.
struct SampleBufferAttachment {
  std::shared_ptr<CounterSampleBuffer> sample_buffer;
  uint64_t start = kCounterDontSample;
  uint64_t end = kCounterDontSample;
};

class CommandBuffer;

class BlitCommandEncoder {
 public:
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst,
                             uint64_t dst_offset, uint64_t size);
  // bytes_per_image 0: one image. The texture region starts at `origin` of `slice` (a layer; 3D
  // textures take their depth from origin z).
  void copy_buffer_to_texture(const Buffer& src, uint64_t src_offset, uint32_t bytes_per_row,
                              uint32_t bytes_per_image, softgpu::Extent3d size, const Texture& dst,
                              uint32_t slice, uint32_t level, softgpu::Origin3d origin);
  void copy_texture_to_buffer(const Texture& src, uint32_t slice, uint32_t level,
                              softgpu::Origin3d origin, softgpu::Extent3d size, const Buffer& dst,
                              uint64_t dst_offset, uint32_t bytes_per_row,
                              uint32_t bytes_per_image);
  void copy_texture_to_texture(const Texture& src, uint32_t src_slice, uint32_t src_level,
                               softgpu::Origin3d src_origin, softgpu::Extent3d size,
                               const Texture& dst, uint32_t dst_slice, uint32_t dst_level,
                               softgpu::Origin3d dst_origin);
  // Writes `count` samples from `first` on as 64-bit values at the destination offset.
  void resolve_counters(const CounterSampleBuffer& buffer, uint32_t first, uint32_t count,
                        const Buffer& dst, uint64_t dst_offset);
  // Only zero fills are needed; other values are not offered.
  void fill_buffer_zero(const Buffer& buffer, uint64_t offset, uint64_t length);
  void end_encoding();

 private:
  friend class CommandBuffer;
  explicit BlitCommandEncoder(CommandBuffer& owner) : owner_(&owner) {}
  void record(softgpu::Command command);
  CommandBuffer* owner_;
  bool ended_ = false;
};

enum class CommandBufferStatus : uint8_t {
  NotEnqueued,
  Enqueued,
  Committed,
  Scheduled,
  Completed,
  Error,
};

class Device;

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
 public:
  using Handler = std::function<void(CommandBuffer&)>;

  CommandBufferStatus status() const;
  // The reason a command buffer ended in Error.
  std::optional<std::string> error() const;
  bool retained_references() const { return retained_; }

  // Nothing when the step was made to fail. One encoder is open at a time.
  BlitCommandEncoder* blit_command_encoder();
  // Commands recorded by the caller's own encoding (render and compute passes).
  void encode(softgpu::Command command);
  void encode_signal_event(std::shared_ptr<SharedEvent> event, uint64_t value);
  void present_drawable(std::shared_ptr<Drawable> drawable);
  void add_completed_handler(Handler handler);

  // Hands the work to the GPU. A second commit is a programming error.
  void commit();
  void wait_until_scheduled();
  void wait_until_completed();

 private:
  friend class CommandQueue;
  friend class BlitCommandEncoder;
  CommandBuffer(std::shared_ptr<Device> device, bool retained)
      : device_(std::move(device)), retained_(retained) {}
  void complete(const softgpu::Completion& completion);

  std::shared_ptr<Device> device_;
  bool retained_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  CommandBufferStatus status_ = CommandBufferStatus::NotEnqueued;
  std::optional<std::string> error_;
  std::vector<softgpu::Command> commands_;
  std::unique_ptr<BlitCommandEncoder> blit_;
  std::vector<std::pair<std::shared_ptr<SharedEvent>, uint64_t>> signals_;
  std::vector<std::shared_ptr<Drawable>> drawables_;
  std::vector<Handler> completed_;
};

class CommandQueue {
 public:
  // Nothing when the step was made to fail.
  std::shared_ptr<CommandBuffer> command_buffer();
  std::shared_ptr<CommandBuffer> command_buffer_with_unretained_references();

 private:
  friend class Device;
  explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
  std::shared_ptr<Device> device_;
};

struct DeviceProperties {
  std::string name = "Soft GPU";
  bool has_unified_memory = true;
  bool counter_sampling = true;  // at stage boundaries
  std::vector<std::string> counter_sets = {"timestamp"};
};

// A GPU. Buffers use shared storage whatever the options say; the soft GPU has only one kind
// of memory.
class Device : public std::enable_shared_from_this<Device> {
 public:
  using Properties = DeviceProperties;

  static std::shared_ptr<Device> create(Properties properties = {},
                                        std::shared_ptr<softgpu::Device> gpu = nullptr);

  const std::string& name() const { return props_.name; }
  bool has_unified_memory() const { return props_.has_unified_memory; }
  bool supports_counter_sampling_at_stage_boundary() const { return props_.counter_sampling; }
  const std::vector<std::string>& counter_sets() const { return props_.counter_sets; }
  softgpu::Device& gpu() { return *gpu_; }

  std::shared_ptr<CommandQueue> new_command_queue();
  std::shared_ptr<SharedEvent> new_shared_event();
  // Storage options are accepted and ignored; contents start zeroed.
  std::shared_ptr<Buffer> new_buffer(uint64_t length, uint32_t options = 0);
  std::shared_ptr<Buffer> new_buffer_with_bytes(std::span<const std::byte> bytes,
                                                uint32_t options = 0);
  // Nothing for pixel formats the soft GPU cannot hold, or for multisampled textures.
  std::shared_ptr<Texture> new_texture(const TextureDescriptor& desc);
  std::shared_ptr<Texture> new_texture_view(const std::shared_ptr<Texture>& texture,
                                            PixelFormat format, TextureType type,
                                            std::pair<uint32_t, uint32_t> levels,
                                            std::pair<uint32_t, uint32_t> slices);

  // Fails naming the reason when the device has no counter set of that name.
  std::expected<std::shared_ptr<CounterSampleBuffer>, std::string> new_counter_sample_buffer(
      uint32_t sample_count, const std::string& counter_set);

  void fail_next(Step step);

 private:
  friend class CommandQueue;
  friend class CommandBuffer;
  Device(Properties props, std::shared_ptr<softgpu::Device> gpu)
      : props_(std::move(props)), gpu_(std::move(gpu)) {}
  bool take_failure(Step step);

  Properties props_;
  std::shared_ptr<softgpu::Device> gpu_;
  std::mutex mutex_;
  std::array<uint32_t, 8> failures_{};
};

// Every device of the system, in the system's order. Tests replace the list.
std::vector<std::shared_ptr<Device>> copy_all_devices();
void set_system_devices(std::vector<std::shared_ptr<Device>> devices);

}  // namespace os::metal
