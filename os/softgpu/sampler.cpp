// Texel fetch and filtered sampling.
#include "os/softgpu/sampler.h"

#include <algorithm>
#include <cmath>

namespace os::softgpu {
namespace {

int32_t wrap(int32_t i, int32_t size, AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return std::clamp(i, 0, size - 1);
    case AddressMode::Repeat: {
      int32_t m = i % size;
      return m < 0 ? m + size : m;
    }
    case AddressMode::MirrorRepeat: {
      int32_t period = 2 * size;
      int32_t m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
  }
  return 0;
}

// floor() as an integer, saturated so that wild coordinates stay in range of int32.
int32_t floor_index(float v) {
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return static_cast<int32_t>(std::floor(v));
}

// One level and layer of a texture, addressed once for all the taps of a sample.
struct Level {
  const std::byte* base;
  size_t pitch, texel;
  int32_t width, height;

  Level(const Texture& t, uint32_t level, uint32_t layer)
      : base(t.texel(level, 0, 0, layer)), pitch(t.row_pitch(level)), texel(t.texel_size()) {
    Extent3d size = t.level_size(level);
    width = static_cast<int32_t>(size.width);
    height = static_cast<int32_t>(size.height);
  }
  const std::byte* at(int32_t x, int32_t y) const {
    return base + size_t(y) * pitch + size_t(x) * texel;
  }
};

template <typename Load>
Vec4 filter_level(const Level& l, const SamplerState& s, Filter filter, Vec2 uv, Load load) {
  const int32_t w = l.width, h = l.height;
  float x = uv.x * w, y = uv.y * h;
  if (filter == Filter::Nearest) {
    return load(l.at(wrap(floor_index(x), w, s.address_u), wrap(floor_index(y), h, s.address_v)));
  }
  x -= 0.5f;
  y -= 0.5f;
  int32_t x0 = floor_index(x), y0 = floor_index(y);
  float fx = x - std::floor(x), fy = y - std::floor(y);
  int32_t xa = wrap(x0, w, s.address_u), xb = wrap(x0 + 1, w, s.address_u);
  int32_t ya = wrap(y0, h, s.address_v), yb = wrap(y0 + 1, h, s.address_v);
  Vec4 top = mix(load(l.at(xa, ya)), load(l.at(xb, ya)), fx);
  Vec4 bottom = mix(load(l.at(xa, yb)), load(l.at(xb, yb)), fx);
  return mix(top, bottom, fy);
}

template <Format F>
struct As {
  Vec4 operator()(const std::byte* t) const { return load_texel_as<F>(t); }
};

// The format is looked at once per sample, not per tap.
Vec4 sample_level(const View& view, const SamplerState& s, Filter filter, Vec2 uv, uint32_t level,
                  uint32_t layer) {
  Level l(*view.texture, level, layer);
  switch (view.format) {
    case Format::R8Unorm:
      return filter_level(l, s, filter, uv, As<Format::R8Unorm>{});
    case Format::Rgba8Unorm:
      return filter_level(l, s, filter, uv, As<Format::Rgba8Unorm>{});
    case Format::Bgra8Unorm:
      return filter_level(l, s, filter, uv, As<Format::Bgra8Unorm>{});
    case Format::Rgba8UnormSrgb:
      return filter_level(l, s, filter, uv, As<Format::Rgba8UnormSrgb>{});
    case Format::Bgra8UnormSrgb:
      return filter_level(l, s, filter, uv, As<Format::Bgra8UnormSrgb>{});
    case Format::R16Float:
      return filter_level(l, s, filter, uv, As<Format::R16Float>{});
    case Format::Rgba16Float:
      return filter_level(l, s, filter, uv, As<Format::Rgba16Float>{});
    default:
      return filter_level(l, s, filter, uv,
                          [f = view.format](const std::byte* t) { return load_texel(f, t); });
  }
}

}  // namespace

Vec4 View::load(int32_t x, int32_t y, uint32_t level, uint32_t layer) const {
  if (level >= mip_level_count || layer >= layer_count) return {};
  Extent3d s = size(level);
  if (x < 0 || y < 0 || x >= static_cast<int32_t>(s.width) || y >= static_cast<int32_t>(s.height)) {
    return {};
  }
  return load_texel(format, texture->texel(base_mip_level + level, static_cast<uint32_t>(x),
                                           static_cast<uint32_t>(y), base_layer + layer));
}

Vec4 sample(const View& view, const SamplerState& sampler, Vec2 uv, float level, uint32_t layer) {
  layer = view.base_layer + std::min(layer, view.layer_count - 1);
  float lod = std::clamp(level, sampler.lod_min_clamp, sampler.lod_max_clamp);
  float top = static_cast<float>(view.mip_level_count - 1);
  lod = std::clamp(std::isnan(lod) ? 0.0f : lod, 0.0f, top);
  Filter filter = lod > 0 ? sampler.min_filter : sampler.mag_filter;
  if (sampler.mipmap_filter == Filter::Nearest || lod == std::floor(lod)) {
    auto nearest = static_cast<uint32_t>(
        sampler.mipmap_filter == Filter::Nearest ? std::floor(lod + 0.5f) : lod);
    return sample_level(view, sampler, filter, uv, view.base_mip_level + nearest, layer);
  }
  auto lower = static_cast<uint32_t>(std::floor(lod));
  Vec4 a = sample_level(view, sampler, filter, uv, view.base_mip_level + lower, layer);
  Vec4 b = sample_level(view, sampler, filter, uv, view.base_mip_level + lower + 1, layer);
  return mix(a, b, lod - std::floor(lod));
}

}  // namespace os::softgpu
