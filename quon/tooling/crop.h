// Cutting a pixel rectangle out of a frame, and the rectangle a --snap image is cut to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/element/element_info.h"
#include "quon/tooling/args.h"

namespace quon::tooling::crop {

// Pixels from the top-left of the frame.
struct PixelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The rectangle's pixels, tightly packed. The rectangle lies inside the frame (callers clamp).
std::vector<uint8_t> crop(std::span<const uint8_t> frame, uint32_t frame_width,
                          const PixelRect& rect);

// An element's rectangle in points as pixels clipped to the frame; none when that is empty.
std::optional<PixelRect> pixel_rect(const motion::Rect& rect, uint32_t frame_width,
                                    uint32_t frame_height, float scale);

// The --snap rectangle: the playground's stage (or an element on it) with --playground and no
// --whole-window, else the --crop element, else none (the whole frame). Leaving elements are
// never picked. A --crop that cannot be honoured ends the run through args::die.
std::optional<PixelRect> resolve(std::span<const element::ElementInfo> elements, const Args& args,
                                 uint32_t frame_width, uint32_t frame_height, float scale);

}  // namespace quon::tooling::crop
