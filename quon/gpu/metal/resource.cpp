// Buffers in shared memory renamed instead of stalled, textures cleared to zero through the
// upload batch, views and samplers.
#include "quon/gpu/metal/resource.h"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/format.h"

namespace quon::gpu::metal {
namespace {

std::atomic<uint64_t> g_renames{0};

using os::metal::PixelFormat;

}  // namespace

uint64_t renames() {
  return g_renames.load();
}

// Stores.

BufferRaw::BufferRaw(std::shared_ptr<os::metal::Buffer> b, std::shared_ptr<Shared> s, uint64_t n)
    : buffer(std::move(b)), contents(buffer->contents()), shared(std::move(s)), size(n) {
  ++shared->buffers;
}

BufferRaw::~BufferRaw() {
  --shared->buffers;
}

std::shared_ptr<BufferRaw> make_store(const std::shared_ptr<Shared>& shared, uint64_t size) {
  auto buffer = shared->device->new_buffer(std::max<uint64_t>(size, 4), 0);
  if (!buffer) base::fatal("a Metal buffer");
  return std::make_shared<BufferRaw>(std::move(buffer), shared, size);
}

// Buffers.

std::string MetalBuffer::debug() const {
  std::lock_guard lock(store->mutex);
  return fmt::format("MetalBuffer {{ slots: {{ writes: {}, spares: {}, swaps: {} }}, pinned: {} }}",
                     store->slots.writes, store->slots.spares.size(), store->slots.swaps,
                     store->pinned.load());
}

std::shared_ptr<BufferRaw> MetalBuffer::current() const {
  std::lock_guard lock(store->mutex);
  return store->slots.current;
}

void MetalBuffer::map_async(MapMode, uint64_t, uint64_t, MapCallback callback) {
  shared->queue_callback([callback = std::move(callback)](bool ok, const std::string& message) {
    callback(ok ? MapStatus::Success : MapStatus::DeviceLost, message);
  });
}

std::span<std::byte> MetalBuffer::mapped_range(uint64_t offset, uint64_t size) {
  if (offset + size < offset || offset + size > desc.size)
    base::fatal("a mapped range past the end of a buffer");
  return {current()->contents + offset, size};
}

namespace {

void write_into(Slots& slots, uint64_t buffer_size, uint64_t offset,
                std::span<const std::byte> bytes) {
  if (offset + bytes.size() < offset || offset + bytes.size() > buffer_size)
    base::fatal("a write past the end of a buffer");
  if (!bytes.empty()) std::memcpy(slots.current->contents + offset, bytes.data(), bytes.size());
  ++slots.writes;
  slots.log.push_back({slots.writes, offset, offset + bytes.size()});
  if (slots.log.size() > kWriteLogLength) slots.log.pop_front();
}

}  // namespace

bool MetalBuffer::write_direct(uint64_t offset, std::span<const std::byte> bytes) {
  std::unique_lock lock(store->mutex);
  if (store->slots.current.use_count() > 1) {
    lock.unlock();
    shared->drain_completed();
    lock.lock();
    if (store->slots.current.use_count() > 1) return false;
  }
  write_into(store->slots, desc.size, offset, bytes);
  return true;
}

void MetalBuffer::rename_and_write(uint64_t offset, std::span<const std::byte> bytes) {
  Slots& s = store->slots;
  std::shared_ptr<BufferRaw> next;
  // The stale range of the new store, as [start, end).
  uint64_t stale_start = 0, stale_end = desc.size;
  for (auto it = s.spares.begin(); it != s.spares.end(); ++it) {
    if (it->first.use_count() != 1) continue;
    next = std::move(it->first);
    uint64_t retired = it->second;
    s.spares.erase(it);
    if (retired >= s.writes) {
      stale_start = stale_end = 0;
    } else if (!s.log.empty() && s.log.front().number <= retired + 1) {
      stale_start = desc.size;
      stale_end = 0;
      for (const auto& w : s.log) {
        if (w.number <= retired) continue;
        stale_start = std::min(stale_start, w.start);
        stale_end = std::max(stale_end, w.end);
      }
    }
    break;
  }
  if (!next) next = make_store(shared, desc.size);

  auto copy = [&](uint64_t from, uint64_t to) {
    if (to <= from) return;
    if (to > s.current->size || to > next->size) base::fatal("a copy past the end of a buffer");
    std::memcpy(next->contents + from, s.current->contents + from, to - from);
  };
  uint64_t write_end = offset + bytes.size();
  copy(stale_start, std::min(stale_end, offset));
  copy(std::max(stale_start, write_end), stale_end);

  s.spares.emplace_back(std::move(s.current), s.writes);
  if (s.spares.size() > kSpareStores) s.spares.pop_front();
  s.current = std::move(next);
  write_into(s, desc.size, offset, bytes);
  ++s.swaps;
  ++g_renames;
}

bool MetalBuffer::write_renaming(uint64_t offset, std::span<const std::byte> bytes) {
  if (store->pinned) return false;
  if (write_direct(offset, bytes)) return true;
  std::lock_guard lock(store->mutex);
  rename_and_write(offset, bytes);
  return true;
}

bool write_renaming(const gpu::Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes) {
  if (!buffer || &buffer.impl().type() != &MetalBuffer::kType) return false;
  return static_cast<MetalBuffer&>(buffer.impl()).write_renaming(offset, bytes);
}

// Textures.

PixelFormat pixel_format(TextureFormat format) {
  using F = TextureFormat;
  switch (format) {
    case F::R8Unorm:
      return PixelFormat::R8Unorm;
    case F::R8Snorm:
      return PixelFormat::R8Snorm;
    case F::Rg8Unorm:
      return PixelFormat::Rg8Unorm;
    case F::Rgba8Unorm:
      return PixelFormat::Rgba8Unorm;
    case F::Rgba8UnormSrgb:
      return PixelFormat::Rgba8UnormSrgb;
    case F::Rgba8Snorm:
      return PixelFormat::Rgba8Snorm;
    case F::Rgba8Uint:
      return PixelFormat::Rgba8Uint;
    case F::Bgra8Unorm:
      return PixelFormat::Bgra8Unorm;
    case F::Bgra8UnormSrgb:
      return PixelFormat::Bgra8UnormSrgb;
    case F::Rgb10a2Unorm:
      return PixelFormat::Rgb10a2Unorm;
    case F::R16Float:
      return PixelFormat::R16Float;
    case F::Rg16Float:
      return PixelFormat::Rg16Float;
    case F::Rgba16Float:
      return PixelFormat::Rgba16Float;
    case F::R32Float:
      return PixelFormat::R32Float;
    case F::Rg32Float:
      return PixelFormat::Rg32Float;
    case F::Rgba32Float:
      return PixelFormat::Rgba32Float;
    case F::R32Uint:
      return PixelFormat::R32Uint;
    case F::Rgba32Uint:
      return PixelFormat::Rgba32Uint;
    case F::Depth16Unorm:
      return PixelFormat::Depth16Unorm;
    case F::Depth32Float:
      return PixelFormat::Depth32Float;
    default:
      break;
  }
  base::fatal(fmt::format("Quon's Metal backend doesn't support texture format {}{}",
                          format_name(format), kStandardAdvice));
}

TextureRecord::~TextureRecord() {
  if (counted) --shared->textures;
}

std::string MetalTexture::debug() const {
  return fmt::format("MetalTexture {{ {}x{}x{}, {}, levels: {}, drawable: {} }}",
                     record->desc.size.width, record->desc.size.height,
                     record->desc.size.depth_or_layers, format_name(record->desc.format),
                     record->desc.mip_level_count, record->drawable);
}

std::shared_ptr<MetalTexture> create_texture(const std::shared_ptr<Shared>& shared,
                                             const TextureDescriptor& desc) {
  if (desc.sample_count != 1)
    base::fatal(fmt::format("Quon's Metal backend doesn't support multisampled textures{}",
                            kStandardAdvice));
  os::metal::TextureDescriptor m;
  uint32_t layers = std::max(desc.size.depth_or_layers, 1u);
  m.type = layers > 1 ? os::metal::TextureType::Type2DArray : os::metal::TextureType::Type2D;
  m.pixel_format = pixel_format(desc.format);
  m.width = std::max(desc.size.width, 1u);
  m.height = std::max(desc.size.height, 1u);
  m.mipmap_level_count = std::max(desc.mip_level_count, 1u);
  m.array_length = layers;
  m.usage = 0;
  if (has(desc.usage, TextureUsage::TextureBinding) ||
      has(desc.usage, TextureUsage::StorageBinding))
    m.usage |= os::metal::kTextureUsageShaderRead;
  if (has(desc.usage, TextureUsage::StorageBinding)) m.usage |= os::metal::kTextureUsageShaderWrite;
  if (has(desc.usage, TextureUsage::RenderAttachment))
    m.usage |= os::metal::kTextureUsageRenderTarget;
  for (TextureFormat f : desc.view_formats)
    if (f != desc.format) m.usage |= os::metal::kTextureUsagePixelFormatView;
  m.storage_mode = os::metal::StorageMode::Private;
  auto raw = shared->device->new_texture(m);
  if (!raw) base::fatal("a Metal texture");

  auto record = std::make_shared<TextureRecord>();
  record->shared = shared;
  record->raw = raw;
  record->desc = desc;
  record->counted = true;
  ++shared->textures;

  // Private memory starts undefined on a real GPU: clear every level and layer through the
  // upload batch, in bands the zero buffer covers.
  uint32_t copy_size = bytes_per_texel(desc.format);
  if (copy_size > 0 && !is_depth_or_stencil(desc.format)) {
    auto zeros = shared->zero_buffer();
    std::lock_guard lock(shared->mutex);
    UploadBatch& batch = shared->upload_batch();
    for (uint32_t level = 0; level < m.mipmap_level_count; ++level) {
      uint32_t w = std::max(m.width >> level, 1u), h = std::max(m.height >> level, 1u);
      auto bytes_per_row = static_cast<uint32_t>(w * copy_size);
      uint32_t rows_per_blit = std::max<uint32_t>(1, kZeroBufferBytes / bytes_per_row);
      for (uint32_t layer = 0; layer < layers; ++layer)
        for (uint32_t y = 0; y < h; y += rows_per_blit)
          batch.blit->copy_buffer_to_texture(*zeros, 0, bytes_per_row, 0,
                                             {w, std::min(rows_per_blit, h - y), 1}, *raw, layer,
                                             level, {0, y, 0});
    }
    batch.keep.push_back(record);
    batch.keep.push_back(zeros);
  }
  auto texture = std::make_shared<MetalTexture>();
  texture->record = std::move(record);
  return texture;
}

std::expected<std::shared_ptr<backend::TextureView>, Error> MetalTexture::create_view(
    const TextureViewDescriptor& d) {
  const TextureDescriptor& t = record->desc;
  TextureFormat format = d.format.value_or(t.format);
  uint32_t levels =
      d.mip_level_count.value_or(t.mip_level_count - std::min(d.base_mip_level, t.mip_level_count));
  uint32_t layers_total = std::max(t.size.depth_or_layers, 1u);
  uint32_t layers =
      d.array_layer_count.value_or(layers_total - std::min(d.base_array_layer, layers_total));
  auto view = std::make_shared<MetalView>();
  view->owner = record;
  view->drawable = record->drawable;
  if (format == t.format && d.base_mip_level == 0 && levels == t.mip_level_count &&
      d.base_array_layer == 0 && layers == layers_total) {
    view->raw = record->raw;
    return view;
  }
  auto type = layers > 1 ? os::metal::TextureType::Type2DArray : os::metal::TextureType::Type2D;
  view->raw = record->shared->device->new_texture_view(record->raw, pixel_format(format), type,
                                                       {d.base_mip_level, levels},
                                                       {d.base_array_layer, layers});
  if (!view->raw) base::fatal("a Metal texture view");
  return view;
}

}  // namespace quon::gpu::metal
