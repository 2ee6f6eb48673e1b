// CoreVideo pixel buffers: creation, planes and attachments.
#include "os/cv/pixel_buffer.h"

namespace os::cv {

PixelBufferRef create_pixel_buffer(uint32_t width, uint32_t height, uint32_t pixel_format) {
  if (width == 0 || height == 0) return nullptr;
  auto b = std::make_shared<PixelBuffer>();
  b->pixel_format = pixel_format;
  b->width = width;
  b->height = height;
  if (pixel_format == kPixelFormat32BGRA) {
    b->packed_bytes_per_row = size_t{width} * 4;
    b->packed.assign(b->packed_bytes_per_row * height, 0);
    return b;
  }
  if (pixel_format != kPixelFormat420YpCbCr8BiPlanarVideoRange &&
      pixel_format != kPixelFormat420YpCbCr8BiPlanarFullRange) {
    return nullptr;
  }
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  b->planes.push_back(Plane{width, height, width, std::vector<uint8_t>(size_t{width} * height)});
  b->planes.push_back(Plane{cw, ch, size_t{cw} * 2, std::vector<uint8_t>(size_t{cw} * 2 * ch)});
  return b;
}

size_t plane_count(const PixelBuffer& buffer) {
  return buffer.planes.size();
}

std::optional<std::string> attachment(const PixelBuffer& buffer, const std::string& key) {
  const auto it = buffer.attachments.find(key);
  if (it == buffer.attachments.end()) return std::nullopt;
  return it->second;
}

void set_attachment(PixelBuffer& buffer, const std::string& key, std::string value) {
  buffer.attachments[key] = std::move(value);
}

}  // namespace os::cv
