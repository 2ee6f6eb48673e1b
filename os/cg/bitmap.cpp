// Bitmap contexts: the two premultiplied 8-bit layouts the frame copies use.
#include "os/cg/bitmap.h"

#include <algorithm>
#include <cmath>

namespace os::cg {

namespace {

constexpr uint32_t kLittleBgra = kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst;

}  // namespace

std::unique_ptr<BitmapContext> bitmap_context_create(void* data, size_t width, size_t height,
                                                     size_t bits_per_component,
                                                     size_t bytes_per_row, ColorSpace,
                                                     uint32_t bitmap_info) {
  if (!data || width == 0 || height == 0 || bits_per_component != 8) return nullptr;
  if (bitmap_info != kLittleBgra && bitmap_info != kImageAlphaPremultipliedLast) return nullptr;
  if (bytes_per_row < width * 4) return nullptr;
  auto c = std::make_unique<BitmapContext>();
  c->data = static_cast<uint8_t*>(data);
  c->width = width;
  c->height = height;
  c->bytes_per_row = bytes_per_row;
  c->info = bitmap_info;
  return c;
}

void context_draw_image(BitmapContext& c, const Rect& rect, const Image& image) {
  if (image.width == 0 || image.height == 0 || !(rect.width > 0) || !(rect.height > 0)) return;
  const bool bgra = c.info == kLittleBgra;
  // Device rows count from the top; the rectangle's y from the bottom.
  const double top = double(c.height) - (rect.y + rect.height);
  const long x0 = std::max(0L, long(std::ceil(rect.x - 0.5)));
  const long x1 = std::min(long(c.width), long(std::ceil(rect.x + rect.width - 0.5)));
  const long y0 = std::max(0L, long(std::ceil(top - 0.5)));
  const long y1 = std::min(long(c.height), long(std::ceil(top + rect.height - 0.5)));
  for (long y = y0; y < y1; ++y) {
    const size_t sy = std::min(
        image.height - 1, size_t((double(y) + 0.5 - top) * double(image.height) / rect.height));
    uint8_t* row = c.data + size_t(y) * c.bytes_per_row;
    for (long x = x0; x < x1; ++x) {
      const size_t sx = std::min(
          image.width - 1, size_t((double(x) + 0.5 - rect.x) * double(image.width) / rect.width));
      const uint8_t* s = &image.rgba[(sy * image.width + sx) * 4];
      uint8_t* d = row + size_t(x) * 4;
      d[0] = bgra ? s[2] : s[0];
      d[1] = s[1];
      d[2] = bgra ? s[0] : s[2];
      d[3] = s[3];
    }
  }
}

}  // namespace os::cg
