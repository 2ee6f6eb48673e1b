// CoreGraphics images and bitmap contexts as the media code uses them: an image is 8-bit RGBA,
// premultiplied and sRGB-encoded; a bitmap context draws it into memory the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace os::cg {

enum class ColorSpace : uint8_t { SRGB };  // kCGColorSpaceSRGB

// CGBitmapInfo: the byte order in bits 12..14, the alpha layout in the low five bits.
inline constexpr uint32_t kBitmapByteOrder32Little = 2u << 12;
inline constexpr uint32_t kImageAlphaPremultipliedLast = 1;   // bytes R, G, B, A
inline constexpr uint32_t kImageAlphaPremultipliedFirst = 2;  // A, R, G, B; reversed: B, G, R, A

struct Image {
  size_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows top first
};
using ImageRef = std::shared_ptr<const Image>;

inline size_t image_width(const Image& image) {
  return image.width;
}
inline size_t image_height(const Image& image) {
  return image.height;
}

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct BitmapContext {
  uint8_t* data = nullptr;
  size_t width = 0, height = 0, bytes_per_row = 0;
  uint32_t info = 0;
};

// CGBitmapContextCreate over caller-owned memory; none for a layout it does not draw (8 bits per
// component, RGBA or little-endian BGRA premultiplied) or a row shorter than the width.
std::unique_ptr<BitmapContext> bitmap_context_create(void* data, size_t width, size_t height,
                                                     size_t bits_per_component,
                                                     size_t bytes_per_row, ColorSpace space,
                                                     uint32_t bitmap_info);

// CGContextDrawImage: the image scaled to the rectangle (nearest sample), whose origin is the
// context's lower-left corner.
void context_draw_image(BitmapContext& context, const Rect& rect, const Image& image);

}  // namespace os::cg
