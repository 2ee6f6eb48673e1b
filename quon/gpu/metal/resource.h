// Buffers with renaming, textures with their zero fill, views and samplers of the own backend.
#pragma once

#include <atomic>
#include <deque>

#include "os/softgpu/sampler.h"
#include "quon/gpu/backend.h"
#include "quon/gpu/metal/shared.h"

namespace quon::gpu::metal {

// The advice every refusal ends with: how to draw with the generic backend instead.
inline constexpr std::string_view kStandardAdvice =
    "; draw with the soft GPU instead: App::gpu_backend(GpuBackend::Soft) or "
    "QUON_GPU_BACKEND=soft";

// One backing store: one Metal allocation, counted as a live buffer while it exists.
struct BufferRaw {
  BufferRaw(std::shared_ptr<os::metal::Buffer> buffer, std::shared_ptr<Shared> shared,
            uint64_t size);
  ~BufferRaw();
  std::shared_ptr<os::metal::Buffer> buffer;
  std::byte* contents;
  std::shared_ptr<Shared> shared;
  uint64_t size;
};

struct WriteLog {
  uint64_t number, start, end;
};

struct Slots {
  std::shared_ptr<BufferRaw> current;
  uint64_t writes = 0;
  std::deque<WriteLog> log;
  std::deque<std::pair<std::shared_ptr<BufferRaw>, uint64_t>> spares;
  uint64_t swaps = 0;
};

inline constexpr size_t kWriteLogLength = 8;
inline constexpr size_t kSpareStores = 2;

struct Store {
  std::mutex mutex;  // guards slots
  Slots slots;
  std::atomic<bool> pinned{false};
};

struct MetalBuffer : backend::Buffer, std::enable_shared_from_this<MetalBuffer> {
  static inline const backend::TypeId kType{"MetalBuffer"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;

  BufferDescriptor desc;
  std::shared_ptr<Store> store;
  std::shared_ptr<Shared> shared;

  const BufferDescriptor& descriptor() const override { return desc; }
  MapState map_state() const override { return MapState::Unmapped; }
  void map_async(MapMode mode, uint64_t offset, uint64_t size, MapCallback callback) override;
  std::span<std::byte> mapped_range(uint64_t offset, uint64_t size) override;
  void unmap() override {}
  void destroy() override {}

  // Answer whether the bytes were written.
  bool write_direct(uint64_t offset, std::span<const std::byte> bytes);
  bool write_renaming(uint64_t offset, std::span<const std::byte> bytes);
  // The renaming write's steps after the direct write; the caller holds the store's lock.
  void rename_and_write(uint64_t offset, std::span<const std::byte> bytes);
  std::shared_ptr<BufferRaw> current() const;
};

// The Metal buffer behind a backend buffer handed to this backend.
inline MetalBuffer& buffer_of(const backend::Buffer& b) {
  return const_cast<MetalBuffer&>(backend::as<MetalBuffer>(b, "a Metal buffer"));
}

std::shared_ptr<BufferRaw> make_store(const std::shared_ptr<Shared>& shared, uint64_t size);

struct TextureRecord {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<os::metal::Texture> raw;
  TextureDescriptor desc;
  bool counted = false;
  bool drawable = false;
  std::shared_ptr<const void> owner;
  ~TextureRecord();
};

struct MetalTexture : backend::Texture, std::enable_shared_from_this<MetalTexture> {
  static inline const backend::TypeId kType{"MetalTexture"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override;

  std::shared_ptr<TextureRecord> record;

  const TextureDescriptor& descriptor() const override { return record->desc; }
  std::expected<std::shared_ptr<backend::TextureView>, Error> create_view(
      const TextureViewDescriptor& desc) override;
  void destroy() override {}
};

struct MetalView : backend::TextureView {
  static inline const backend::TypeId kType{"MetalView"};
  const backend::TypeId& type() const override { return kType; }

  std::shared_ptr<os::metal::Texture> raw;
  std::shared_ptr<TextureRecord> owner;
  bool drawable = false;
};

struct MetalSampler : backend::Sampler {
  static inline const backend::TypeId kType{"MetalSampler"};
  const backend::TypeId& type() const override { return kType; }
  os::softgpu::SamplerState state;
};

// The Metal pixel format of a texture format, or a fatal stop with the refusal.
os::metal::PixelFormat pixel_format(TextureFormat format);

std::shared_ptr<MetalTexture> create_texture(const std::shared_ptr<Shared>& shared,
                                             const TextureDescriptor& desc);

}  // namespace quon::gpu::metal
