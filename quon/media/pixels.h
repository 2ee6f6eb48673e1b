// An element's pixel source as the runtime reads it: the shared frame behind it, its size, the
// atlas entry of its current pixels, and how the image is fitted into its box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "quon/element/media_refs.h"
#include "quon/media/image_atlas.h"

namespace quon::media {

// A shared RGBA frame. Its producer swaps in new pixels under the lock and moves the
// generation on, so a reader never sees half a frame and knows when the pixels changed.
struct Frame {
  mutable std::mutex lock;
  uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<uint8_t>> rgba;  // width * height * 4, straight alpha
  uint64_t generation = 0;

  void replace(uint32_t w, uint32_t h, std::vector<uint8_t> pixels);
};

}  // namespace quon::media

namespace quon::media {

// The source's pixel width and height; (0, 0) without a frame.
std::pair<uint32_t, uint32_t> pixels_size(const Pixels& p);

// The atlas entry of the source's current pixels: one identity per frame and generation.
// None without a frame, with an empty frame or with too few bytes for its size.
std::optional<ImageEntry> pixels_entry(const Pixels& p);

// Horizontal and vertical alignment of a fitted image, packed as (vertical << 8) | horizontal,
// each 0 centred, 1 at the start (left, top), 2 at the end.
constexpr uint32_t kAlignCentre = 0;
constexpr uint32_t align(uint8_t horizontal, uint8_t vertical) {
  return uint32_t(vertical) << 8 | horizontal;
}

struct Fitted {
  std::array<float, 4> rect{};            // destination x y w h
  std::array<float, 4> crop{0, 0, 1, 1};  // used part of the image, u0 v0 u1 v1
};

// Fits an image of `image` pixels into `box` (x y w h): mode 0 contains it (whole image,
// aspect kept, aligned in the box), 1 covers the box (cropped, aspect kept), 2 fills the box.
// `snap` (0 to 1) blends a contained image's destination toward whole pixels. Mode 2, an
// empty image and an empty box give the box and the whole image.
Fitted fit_in(uint8_t mode, uint32_t alignment, const std::array<float, 4>& box,
              std::pair<uint32_t, uint32_t> image, float snap);

}  // namespace quon::media
