// Custom cursor images: decoding the encoded bytes (the format recognised from the content),
// and the conversion to the pixels of a cursor at a scale: the size limit, the premultiplied
// triangle resample and the hot spot in pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "quon/element/cursor.h"

namespace quon::platform {

inline constexpr uint32_t kCursorSideLimit = 256;  // pixels

// Straight-alpha RGBA rows, top first.
struct Rgba {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
};

// PNG through libpng; JPEG, GIF and the other formats stb_image reads through it.
std::expected<Rgba, std::string> decode_image(std::span<const uint8_t> bytes);

// The image resampled with a separable triangle filter over premultiplied colours.
Rgba resample(const Rgba& image, uint32_t width, uint32_t height);

struct CursorPixels {
  Rgba image;
  uint32_t hot_x = 0, hot_y = 0;  // pixels
};
// The image as a cursor at `scale` (its pixel size is twice its size in points); the text of
// the failure: a decoding error or the size limit.
std::expected<CursorPixels, std::string> cursor_pixels(const cursor::CursorImage& image,
                                                       float scale);

}  // namespace quon::platform
