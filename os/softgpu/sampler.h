// Texture views and sampling: what a shader port reads textures through.
#pragma once

#include <cstdint>
#include <memory>

#include "os/softgpu/resources.h"

namespace os::softgpu {

// A window onto a texture: a range of mip levels and layers, read as `format` (which may be
// the texture's sRGB or linear twin).
struct View {
  std::shared_ptr<Texture> texture{};
  Format format = Format::Rgba8Unorm;
  uint32_t base_mip_level = 0;
  uint32_t mip_level_count = 1;
  uint32_t base_layer = 0;
  uint32_t layer_count = 1;

  Extent3d size(uint32_t level = 0) const { return texture->level_size(base_mip_level + level); }
  // textureLoad: the texel at integer coordinates, or zero outside the view (WebGPU allows
  // any value there; zero keeps results defined).
  Vec4 load(int32_t x, int32_t y, uint32_t level = 0, uint32_t layer = 0) const;
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class Filter : uint8_t { Nearest, Linear };

struct SamplerState {
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  Filter mag_filter = Filter::Nearest;
  Filter min_filter = Filter::Nearest;
  Filter mipmap_filter = Filter::Nearest;
  float lod_min_clamp = 0;
  float lod_max_clamp = 32;
};

// textureSampleLevel: texel centres sit at (i + 0.5) / size; linear filtering blends the four
// nearest centres after applying the address mode to each. Level 0 uses the magnification
// filter, finer levels the minification filter.
Vec4 sample(const View& view, const SamplerState& sampler, Vec2 uv, float level = 0,
            uint32_t layer = 0);

}  // namespace os::softgpu
