// Pixel sources: making and setting them, their size and signature, and fitting an image
// into its box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "quon/element/media_refs.h"
#include "quon/element/visual.h"
#include "quon/media/image.h"

namespace quon::media {

using element::Pixels;

// What a pixel source shows: bytes set by the application, or a decoded mip chain, never
// both; neither means nothing to show.
struct Frame {
  mutable std::mutex lock;
  std::vector<uint8_t> rgba;  // width * height * 4, as the caller gave them
  uint64_t version = 0;       // +1 on every change
  std::shared_ptr<const image::Decoded> decoded;
  uint32_t width = 0, height = 0;
};

// An empty source: 0 by 0, version 0, a new id and a new live source.
Pixels new_pixels();
// Stores the bytes (exactly width * height * 4 of them, else a fatal stop), drops a decoded
// chain, moves the version on and notifies the live source after unlocking.
void set(const Pixels& p, uint32_t width, uint32_t height, std::vector<uint8_t> rgba);
// Shows a decoded chain (at least one level) in place of any bytes; notifies like `set`.
void set_decoded(const Pixels& p, std::shared_ptr<const image::Decoded> decoded);
// (width, height); (0, 0) for a source without a frame.
std::pair<uint32_t, uint32_t> pixels_size(const Pixels& p);
// (id, version): equal signatures mean equal contents.
std::pair<uint64_t, uint64_t> signature(const Pixels& p);

enum class PixelsAlign : uint8_t { Start, Center, End };
using PixelsFit = element::Fit;  // Contain, Cover, and Fill for stretching

struct Fitted {
  std::array<float, 4> rect{};            // destination x y w h
  std::array<float, 4> crop{0, 0, 1, 1};  // texture window u0 v0 u1 v1
};

// Fits an image of `image` pixels into `box` (x y w h, device pixels). `natural` shows it at
// its own size, cropped to the box; `snap` (0 to 1) pulls a contained or natural image onto
// whole pixels when the box is whole to within 1/512.
Fitted fit_in(PixelsFit fit, bool natural, PixelsAlign horizontal, PixelsAlign vertical,
              const std::array<float, 4>& box, std::pair<uint32_t, uint32_t> image, float snap);

}  // namespace quon::media
