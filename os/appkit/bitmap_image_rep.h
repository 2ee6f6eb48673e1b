// NSBitmapImageRep's role for the pasteboard: an image made from PNG or TIFF data, its pixel
// size, and its TIFF and PNG representations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace os::appkit {

class BitmapImageRep {
 public:
  // None when the data is no PNG or TIFF image this layer decodes.
  static std::optional<BitmapImageRep> image_rep_with_data(std::span<const uint8_t> data);
  size_t pixels_wide() const { return width_; }
  size_t pixels_high() const { return height_; }
  // 8-bit RGBA, unassociated alpha, rows top to bottom.
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  std::optional<std::vector<uint8_t>> tiff_representation() const;
  std::optional<std::vector<uint8_t>> png_representation() const;

 private:
  size_t width_ = 0;
  size_t height_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace os::appkit
