// The Metal texture cache over the simulated pixel buffers.
#include "os/cv/texture_cache.h"

#include <cstring>

#include "os/cv/sim.h"

namespace os::cv {
namespace {

size_t bytes_per_texel(metal::PixelFormat format) {
  switch (format) {
    case metal::PixelFormat::R8Unorm:
      return 1;
    case metal::PixelFormat::Rg8Unorm:
      return 2;
    case metal::PixelFormat::Bgra8Unorm:
    case metal::PixelFormat::Bgra8UnormSrgb:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

Return metal_texture_cache_create(metal::Device& device, std::shared_ptr<MetalTextureCache>& out) {
  out.reset();
  if (const Return failure = sim::take_texture_cache_failure(); failure != kSuccess) return failure;
  out = std::make_shared<MetalTextureCache>();
  out->device = &device;
  return kSuccess;
}

Return metal_texture_cache_create_texture(MetalTextureCache& cache, const PixelBufferRef& buffer,
                                          metal::PixelFormat format, uint32_t width,
                                          uint32_t height, size_t plane,
                                          std::shared_ptr<MetalTexture>& out) {
  out.reset();
  if (!buffer) return kInvalidArgument;
  const size_t texel = bytes_per_texel(format);
  if (texel == 0) return kInvalidPixelFormat;
  const uint8_t* bytes = nullptr;
  size_t pitch = 0;
  uint32_t pw = 0, ph = 0;
  if (buffer->planes.empty()) {
    if (plane != 0) return kInvalidArgument;
    bytes = buffer->packed.data();
    pitch = buffer->packed_bytes_per_row;
    pw = buffer->width;
    ph = buffer->height;
    if (texel != 4) return kInvalidPixelFormat;
  } else {
    if (plane >= buffer->planes.size()) return kInvalidArgument;
    const Plane& p = buffer->planes[plane];
    bytes = p.bytes.data();
    pitch = p.bytes_per_row;
    pw = p.width;
    ph = p.height;
    if (p.bytes_per_row < size_t{p.width} * texel) return kInvalidPixelFormat;
  }
  if (width != pw || height != ph ||
      pitch * ph >
          (buffer->planes.empty() ? buffer->packed.size() : buffer->planes[plane].bytes.size()))
    return kInvalidArgument;
  metal::TextureDescriptor desc;
  desc.pixel_format = format;
  desc.width = width;
  desc.height = height;
  desc.usage = metal::kTextureUsageShaderRead;
  desc.storage_mode = metal::StorageMode::Shared;
  auto texture = cache.device->new_texture(desc);
  if (!texture) return kAllocationFailed;
  const size_t row = size_t{width} * texel;
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(texture->raw()->texel(0, 0, y, 0), bytes + y * pitch, row);
  out = std::make_shared<MetalTexture>(MetalTexture{std::move(texture), buffer});
  return kSuccess;
}

std::shared_ptr<metal::Texture> metal_texture_get_texture(const MetalTexture& texture) {
  return texture.texture;
}

void metal_texture_cache_flush(MetalTextureCache& cache) {
  ++cache.flushes;
}

}  // namespace os::cv
