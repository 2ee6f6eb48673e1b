// The contact strip: regions of the dumped frames stacked into tiles, and the tiles laid out in
// rows of a grid in one PNG, over mid grey.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "quon/tooling/crop.h"

namespace quon::tooling::strip {

using Tile = std::vector<uint8_t>;  // tightly packed RGBA of the tile size

inline constexpr std::array<uint8_t, 4> kBackground = {0x80, 0x80, 0x80, 0xFF};

// The --crop rectangles in pixels (points × scale, halves away from zero) and the gap: 4 points
// at the scale, truncated.
std::vector<crop::PixelRect> pixel_crops(std::span<const std::array<float, 4>> crops, float scale);
uint32_t gap(float scale);

// The whole frame without rectangles; else as wide as the widest and as high as all of them
// with a gap between.
std::pair<uint32_t, uint32_t> tile_size(uint32_t frame_width, uint32_t frame_height,
                                        std::span<const crop::PixelRect> rects, uint32_t gap);
// The strip of `tiles` tiles in at most `cols` columns, with the gap between tiles.
std::pair<uint32_t, uint32_t> strip_size(std::pair<uint32_t, uint32_t> tile, size_t tiles,
                                         uint64_t cols, uint32_t gap);

// The rectangles cut out of the frame, one under the other at the left; a rectangle outside
// the frame ends the run with "--crop outside the frame".
Tile tile(std::span<const uint8_t> frame, uint32_t frame_width, uint32_t frame_height,
          std::span<const crop::PixelRect> rects, uint32_t gap);

// The strip's pixels, tile k at column k mod columns and row k div columns.
std::vector<uint8_t> compose(std::span<const Tile> tiles, std::pair<uint32_t, uint32_t> tile,
                             uint64_t cols, uint32_t gap);

// Writes the strip PNG; nothing without tiles. A write failure ends the run with "{}: {}".
void write_strip(const std::filesystem::path& path, std::span<const Tile> tiles,
                 uint32_t frame_width, uint32_t frame_height,
                 std::span<const crop::PixelRect> rects, uint32_t gap, uint64_t cols);

}  // namespace quon::tooling::strip
