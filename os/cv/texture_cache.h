// CoreVideo's Metal texture cache as the surface renderer uses it: textures made from the
// planes of a pixel buffer, kept alive by the CoreVideo texture object, and a flush once per
// frame. The simulated buffers live in process memory, so a texture holds a copy of the
// plane's rows where the system would alias the buffer's surface.
#pragma once

#include <cstdint>
#include <memory>

#include "os/cv/cv.h"
#include "os/cv/pixel_buffer.h"
#include "os/metal/metal.h"

namespace os::cv {

inline constexpr Return kInvalidArgument = -6661;
inline constexpr Return kAllocationFailed = -6662;
inline constexpr Return kInvalidPixelFormat = -6680;

struct MetalTextureCache {
  metal::Device* device = nullptr;  // the device outlives its caches
  uint64_t flushes = 0;
};

// CVMetalTextureRef: a texture made from a buffer's plane; the buffer stays retained with it.
struct MetalTexture {
  std::shared_ptr<metal::Texture> texture;
  PixelBufferRef buffer;
};

// CVMetalTextureCacheCreate.
Return metal_texture_cache_create(metal::Device& device, std::shared_ptr<MetalTextureCache>& out);
// CVMetalTextureCacheCreateTextureFromImage: plane `plane` (0 for a packed buffer) as a
// texture of `format` and the given size, which must match the plane's size and bytes per
// texel; otherwise kInvalidArgument or kInvalidPixelFormat and no texture.
Return metal_texture_cache_create_texture(MetalTextureCache& cache, const PixelBufferRef& buffer,
                                          metal::PixelFormat format, uint32_t width,
                                          uint32_t height, size_t plane,
                                          std::shared_ptr<MetalTexture>& out);
// CVMetalTextureGetTexture.
std::shared_ptr<metal::Texture> metal_texture_get_texture(const MetalTexture& texture);
// CVMetalTextureCacheFlush.
void metal_texture_cache_flush(MetalTextureCache& cache);

}  // namespace os::cv
