// Texel loads for the fragments of one draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/softgpu/sampler.h"

namespace os::softgpu {

// textureLoad of a view's first level and layer with the view's checks and look-ups done
// once: the same texels as View::load(x, y).
class LevelReader {
 public:
  LevelReader() = default;
  explicit LevelReader(const View& view) : format_(view.format) {
    if (!view.texture || view.mip_level_count == 0 || view.layer_count == 0) return;
    Extent3d s = view.size();
    if (s.width == 0 || s.height == 0) return;
    base_ = view.texture->texel(view.base_mip_level, 0, 0, view.base_layer);
    pitch_ = view.texture->row_pitch(view.base_mip_level);
    texel_ = pitch_ / s.width;
    width_ = static_cast<int32_t>(s.width);
    height_ = static_cast<int32_t>(s.height);
  }

  // Whether the view has texels to read.
  bool readable() const { return base_ != nullptr; }
  Format format() const { return format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t texel_size() const { return texel_; }
  // The bytes from one row's first texel to the next's.
  size_t pitch() const { return pitch_; }
  // Row y's first texel; null outside the level.
  const std::byte* row(int32_t y) const {
    return y >= 0 && y < height_ ? base_ + size_t(y) * pitch_ : nullptr;
  }

  Vec4 load(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const std::byte* t = base_ + size_t(y) * pitch_ + size_t(x) * texel_;
    if (format_ == Format::R8Unorm) return {std::to_integer<uint8_t>(*t) / 255.0f, 0, 0, 1};
    return load_texel(format_, t);
  }

 private:
  const std::byte* base_ = nullptr;
  int32_t width_ = 0, height_ = 0;  // 0: nothing to read
  size_t pitch_ = 0, texel_ = 0;
  Format format_ = Format::Rgba8Unorm;
};

}  // namespace os::softgpu
