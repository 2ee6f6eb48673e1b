// The raster grid: a frame's paint list reduced, without rendering pixels, to the colour the
// composited window shows in each 12 × 12 pt cell, kept as OKLab in 13 fractional bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quon/display/instance.h"

namespace quon::motion_gate::check::raster {

// Points per cell side.
inline constexpr float kCell = 12;
// Fixed-point scale of the stored OKLab lanes.
inline constexpr float kLabScale = 8192;

struct Grid {
  std::vector<std::array<int16_t, 3>> cells;  // row-major (L, a, b) × 8192
  uint64_t cols = 1;
  uint64_t rows = 1;

  // The cell's colour as linear RGBA, alpha 1; opaque black for an index outside the grid.
  std::array<float, 4> color(uint64_t index) const;
};

// One icon glyph the runtime painted: its uv.x and uv.y as one word, and its atlas page's bits.
using Icon = std::pair<uint64_t, uint32_t>;
Icon icon_key(float u, float v, float page);

// One layer while rasterising: premultiplied linear RGBA per cell, its clip in device pixels.
struct Scope {
  std::vector<std::array<float, 4>> cells;
  std::array<float, 2> clip_min{};
  std::array<float, 2> clip_max{};
  float opacity = 1;
};

// One coverage rectangle (x0, y0, x1, y1), device pixels.
struct Draw {
  bool cutout = false;
  std::array<float, 4> cutout_rect{};
  bool gradient = false;
  std::array<float, 4> color2{};
  std::array<float, 4> rect{};
  float weight = 0;
  std::array<float, 4> color{};
};

// Width and height in points, scale in device pixels per point. Draws with coordinates that
// are not finite, and every draw under a scale that is not positive and finite, cover nothing.
Grid rasterize_with(std::span<const display::Instance> list, std::span<const Icon> icons,
                    float width, float height, float scale);

}  // namespace quon::motion_gate::check::raster
