// Helpers for soft GPU fragment ports that shade a whole run of pixels per call: a texture
// level addressed once, and one shader type serving both the per-fragment and the span entry.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
  os::softgpu::Format format() const { return format_; }
  // The first byte of row y, which must lie inside, and the bytes of one texel.
  const std::byte* row(int32_t y) const {
    return base_ + size_t(y) * size_t(width_) * texel_bytes_;
  }
  size_t texel_bytes() const { return texel_bytes_; }

  // `at` for a format fixed where it is called, which must be this plane's.
  template <os::softgpu::Format F>
  os::softgpu::Vec4 at_as(int32_t x, int32_t y) const {
    return os::softgpu::load_texel_as<F>(base_ +
                                         (size_t(y) * size_t(width_) + size_t(x)) * texel_bytes_);
  }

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
      return halves()[half];
    }
    return os::softgpu::load_texel(format_, t).x;
  }

  // Every half float's value, as half_to_float gives it.
  static const std::array<float, 65536>& halves() {
    static const auto table = [] {
      auto t = std::make_unique<std::array<float, 65536>>();
      for (uint32_t h = 0; h < 65536; ++h)
        (*t)[h] = os::softgpu::half_to_float(static_cast<uint16_t>(h));
      return t;
    }();
    return *table;
  }

  // Where a linear tap falls along one axis of `size` texels: the two texels, clamped to the
  // edge, and the second one's weight.
  struct Axis {
    int32_t a = 0, b = 0;
    float f = 0;
  };
  static Axis axis(float coordinate, int32_t size) {
    const float v = coordinate * static_cast<float>(size) - 0.5f;
    const float whole = std::floor(v);
    // Saturated as the sampler saturates it, so that wild coordinates stay in range.
    const int32_t i = !(v > -1e9f) ? -1000000000 : v > 1e9f ? 1000000000 : int32_t(whole);
    return {std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), v - whole};
  }

  // A linear, clamped-to-edge sample of this level between the texels of x and y.
  os::softgpu::Vec4 bilinear(const Axis& x, const Axis& y) const {
    const os::softgpu::Vec4 top = os::softgpu::mix(at(x.a, y.a), at(x.b, y.a), x.f);
    const os::softgpu::Vec4 bottom = os::softgpu::mix(at(x.a, y.b), at(x.b, y.b), x.f);
    return os::softgpu::mix(top, bottom, y.f);
  }
  os::softgpu::Vec4 bilinear(os::softgpu::Vec2 uv) const {
    return bilinear(axis(uv.x, width_), axis(uv.y, height_));
  }

  // The first channel of `bilinear`, with the same arithmetic.
  float bilinear_red(const Axis& x, const Axis& y) const {
    const float a = red(x.a, y.a), b = red(x.b, y.a), c = red(x.a, y.b), d = red(x.b, y.b);
    const float top = a + (b - a) * x.f, bottom = c + (d - c) * x.f;
    return top + (bottom - top) * y.f;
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
  os::softgpu::Format format_;
  int32_t width_ = 0, height_ = 0;
  size_t texel_bytes_ = 0;
  const std::byte* base_ = nullptr;
};

// A sampler bound with its view: bilinear taps on a plane where that is what sampling does,
// the general sampler otherwise. The taps' rows are kept for the last v, which the fragments
// of a pixel row share.
class PlaneSampler {
 public:
  PlaneSampler(const os::softgpu::View& view, const os::softgpu::SamplerState& sampler)
      : view_(view), sampler_(sampler), plane_(view) {
    if (TexelPlane::samples_bilinear(view, sampler)) fast_ = true;
  }
  os::softgpu::Vec4 operator()(os::softgpu::Vec2 uv) const {
    if (!fast_) return os::softgpu::sample(view_, sampler_, uv, 0);
    return plane_.bilinear(TexelPlane::axis(uv.x, plane_.width()), row(uv.y));
  }
  // The first channel of a sample.
  float red(os::softgpu::Vec2 uv) const {
    if (!fast_) return os::softgpu::sample(view_, sampler_, uv, 0).x;
    return plane_.bilinear_red(TexelPlane::axis(uv.x, plane_.width()), row(uv.y));
  }

  // The plane that samples are bilinear taps of; none where sampling is general.
  const TexelPlane* bilinear_plane() const { return fast_ ? &plane_ : nullptr; }
  // The vertical taps of a sample at v.
  const TexelPlane::Axis& row(float v) const {
    const auto bits = std::bit_cast<uint32_t>(v);
    if (!row_ || bits != row_bits_) {
      row_ = TexelPlane::axis(v, plane_.height());
      row_bits_ = bits;
    }
    return *row_;
  }

 private:
  const os::softgpu::View& view_;
  const os::softgpu::SamplerState& sampler_;
  TexelPlane plane_;
  bool fast_ = false;
  mutable std::optional<TexelPlane::Axis> row_{};
  mutable uint32_t row_bits_ = 0;
};

// A fragment entry from one shader type: `Shader(bindings)` reads the uniforms and bindings,
// `shade(position, varyings, colour)` shades one fragment (false discards), and an optional
// `run(span, out, keep)` shades a run with the same results. The span entry keeps the shader
// between the runs of one draw on a thread.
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
    if constexpr (requires { sh.run(span, out, keep); }) {
      sh.run(span, out, keep);
    } else {
      for (uint32_t j = 0; j < span.count; ++j)
        keep[j] = sh.shade(span.position[j], span.varyings + j * span.stride, out[j].color[0]);
    }
  };
  return e;
}

}  // namespace quon::render
