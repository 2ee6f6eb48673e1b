// Helpers for soft GPU fragment ports that shade a whole run of pixels per call: a texture
// level addressed once, and one shader type serving both the per-fragment and the span entry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "os/softgpu/format.h"
#include "os/softgpu/sampler.h"
#include "os/softgpu/shader.h"

namespace quon::render {

// One level and layer of a view with its size and first texel looked up once; loads and
// bilinear taps give exactly what View::load and sample give there.
class TexelPlane {
 public:
  explicit TexelPlane(const os::softgpu::View& view, uint32_t level = 0)
      : format_(view.format),
        width_(static_cast<int32_t>(view.size(level).width)),
        height_(static_cast<int32_t>(view.size(level).height)),
        texel_bytes_(os::softgpu::texel_bytes(view.texture->format())),
        base_(view.texture->texel(view.base_mip_level + level, 0, 0, view.base_layer)) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // textureLoad: zero outside the level.
  os::softgpu::Vec4 load(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return at(x, y);
  }

  // The texel at x, y, which must lie inside.
  os::softgpu::Vec4 at(int32_t x, int32_t y) const {
    return os::softgpu::load_texel(format_,
                                   base_ + (size_t(y) * size_t(width_) + size_t(x)) * texel_bytes_);
  }

  // The first channel of `at(x, y)`, read alone.
  float red(int32_t x, int32_t y) const {
    const std::byte* t = base_ + (size_t(y) * size_t(width_) + size_t(x)) * texel_bytes_;
    if (format_ == os::softgpu::Format::R16Float) {
      uint16_t half;
      std::memcpy(&half, t, sizeof half);
      return os::softgpu::half_to_float(half);
    }
    return os::softgpu::load_texel(format_, t).x;
  }

  // The first channel of `bilinear(uv)`, with the same arithmetic.
  float bilinear_red(os::softgpu::Vec2 uv) const {
    float x = uv.x * static_cast<float>(width_) - 0.5f;
    float y = uv.y * static_cast<float>(height_) - 0.5f;
    const int32_t x0 = floor_index(x), y0 = floor_index(y);
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const int32_t xa = std::clamp(x0, 0, width_ - 1), xb = std::clamp(x0 + 1, 0, width_ - 1);
    const int32_t ya = std::clamp(y0, 0, height_ - 1), yb = std::clamp(y0 + 1, 0, height_ - 1);
    const float a = red(xa, ya), b = red(xb, ya), c = red(xa, yb), d = red(xb, yb);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
  }

  // A linear, clamped-to-edge sample at uv of this level.
  os::softgpu::Vec4 bilinear(os::softgpu::Vec2 uv) const {
    float x = uv.x * static_cast<float>(width_) - 0.5f;
    float y = uv.y * static_cast<float>(height_) - 0.5f;
    const int32_t x0 = floor_index(x), y0 = floor_index(y);
    const float fx = x - std::floor(x), fy = y - std::floor(y);
    const int32_t xa = std::clamp(x0, 0, width_ - 1), xb = std::clamp(x0 + 1, 0, width_ - 1);
    const int32_t ya = std::clamp(y0, 0, height_ - 1), yb = std::clamp(y0 + 1, 0, height_ - 1);
    const os::softgpu::Vec4 top = os::softgpu::mix(at(xa, ya), at(xb, ya), fx);
    const os::softgpu::Vec4 bottom = os::softgpu::mix(at(xa, yb), at(xb, yb), fx);
    return os::softgpu::mix(top, bottom, fy);
  }

  // Whether `sample` with this sampler at level 0 is `bilinear` on the view's first level.
  static bool samples_bilinear(const os::softgpu::View& view, const os::softgpu::SamplerState& s) {
    using os::softgpu::AddressMode;
    using os::softgpu::Filter;
    return s.address_u == AddressMode::ClampToEdge && s.address_v == AddressMode::ClampToEdge &&
           s.mag_filter == Filter::Linear && s.lod_min_clamp <= 0 && s.lod_max_clamp >= 0 &&
           view.mip_level_count >= 1 && view.layer_count >= 1;
  }

 private:
  // floor() as an integer, saturated as the sampler saturates it.
  static int32_t floor_index(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (v > 1e9f) return 1000000000;
    return static_cast<int32_t>(std::floor(v));
  }

  os::softgpu::Format format_;
  int32_t width_ = 0, height_ = 0;
  size_t texel_bytes_ = 0;
  const std::byte* base_ = nullptr;
};

// A sampler bound with its view: bilinear taps on a plane where that is what sampling does,
// the general sampler otherwise.
class PlaneSampler {
 public:
  PlaneSampler(const os::softgpu::View& view, const os::softgpu::SamplerState& sampler)
      : view_(view), sampler_(sampler), plane_(view) {
    if (TexelPlane::samples_bilinear(view, sampler)) fast_ = true;
  }
  os::softgpu::Vec4 operator()(os::softgpu::Vec2 uv) const {
    return fast_ ? plane_.bilinear(uv) : os::softgpu::sample(view_, sampler_, uv, 0);
  }
  // The first channel of a sample.
  float red(os::softgpu::Vec2 uv) const {
    return fast_ ? plane_.bilinear_red(uv) : os::softgpu::sample(view_, sampler_, uv, 0).x;
  }

 private:
  const os::softgpu::View& view_;
  const os::softgpu::SamplerState& sampler_;
  TexelPlane plane_;
  bool fast_ = false;
};

// A fragment entry from one shader type: `Shader(bindings)` reads the uniforms and bindings,
// `shade(position, varyings, colour)` shades one fragment (false discards). The span entry
// keeps the shader between the runs of one draw on a thread.
template <typename Shader>
os::softgpu::FragmentEntry fragment_entry() {
  namespace sg = os::softgpu;
  sg::FragmentEntry e;
  e.run = [](const sg::Bindings& b, const sg::FragmentInput& in, sg::FragmentOutput& out) {
    return Shader(b).shade(in.position, in.varyings, out.color[0]);
  };
  e.span = [](const sg::Bindings& b, const sg::FragmentSpan& span, sg::FragmentOutput* out,
              bool* keep) {
    static thread_local std::optional<Shader> kept;
    if (!span.continues || !kept) kept.emplace(b);
    const Shader& sh = *kept;
    for (uint32_t j = 0; j < span.count; ++j)
      keep[j] = sh.shade(span.position[j], span.varyings + j * span.stride, out[j].color[0]);
  };
  return e;
}

}  // namespace quon::render
