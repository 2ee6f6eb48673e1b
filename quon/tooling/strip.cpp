// Tiles cut from frames and the grid they are written in.
#include "quon/tooling/strip.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quon/render/offscreen.h"
#include "quon/tooling/args.h"

namespace quon::tooling::strip {

namespace strip_detail {

std::vector<uint8_t> filled(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t{width} * height * 4);
  for (size_t i = 0; i < out.size(); i += 4)
    std::memcpy(out.data() + i, kBackground.data(), 4);
  return out;
}

uint32_t to_u32(double v) {
  return uint32_t(std::clamp(v, 0.0, double(UINT32_MAX)));
}

}  // namespace strip_detail

std::vector<crop::PixelRect> pixel_crops(std::span<const std::array<float, 4>> crops, float scale) {
  std::vector<crop::PixelRect> out;
  for (const auto& c : crops) {
    const auto px = [&](float v) { return strip_detail::to_u32(std::round(double(v) * scale)); };
    out.push_back({px(c[0]), px(c[1]), px(c[2]), px(c[3])});
  }
  return out;
}

uint32_t gap(float scale) {
  return strip_detail::to_u32(double(scale) * 4);
}

std::pair<uint32_t, uint32_t> tile_size(uint32_t frame_width, uint32_t frame_height,
                                        std::span<const crop::PixelRect> rects, uint32_t gap) {
  if (rects.empty()) return {frame_width, frame_height};
  uint32_t w = 0, h = gap * uint32_t(rects.size() - 1);
  for (const auto& r : rects) {
    w = std::max(w, r.width);
    h += r.height;
  }
  return {w, h};
}

std::pair<uint32_t, uint32_t> strip_size(std::pair<uint32_t, uint32_t> tile, size_t tiles,
                                         uint64_t cols, uint32_t gap) {
  const uint32_t columns = uint32_t(std::max<uint64_t>(std::min<uint64_t>(cols, tiles), 1));
  const uint32_t rows = uint32_t((tiles + columns - 1) / columns);
  return {tile.first * columns + gap * (columns - 1),
          rows == 0 ? 0 : tile.second * rows + gap * (rows - 1)};
}

Tile tile(std::span<const uint8_t> frame, uint32_t frame_width, uint32_t frame_height,
          std::span<const crop::PixelRect> rects, uint32_t gap) {
  if (rects.empty()) return Tile(frame.begin(), frame.end());
  const auto [w, h] = tile_size(frame_width, frame_height, rects, gap);
  Tile out = strip_detail::filled(w, h);
  uint32_t o = 0;
  for (const auto& r : rects) {
    if (uint64_t{r.x} + r.width > frame_width || uint64_t{r.y} + r.height > frame_height)
      args::die("--crop outside the frame");
    const auto cut = crop::crop(frame, frame_width, r);
    for (uint32_t i = 0; i < r.height; ++i)
      std::memcpy(out.data() + (size_t{o} + i) * w * 4, cut.data() + size_t{i} * r.width * 4,
                  size_t{r.width} * 4);
    o += r.height + gap;
  }
  return out;
}

std::vector<uint8_t> compose(std::span<const Tile> tiles, std::pair<uint32_t, uint32_t> tile,
                             uint64_t cols, uint32_t gap) {
  const auto [sw, sh] = strip_size(tile, tiles.size(), cols, gap);
  const uint32_t columns = uint32_t(std::max<uint64_t>(std::min<uint64_t>(cols, tiles.size()), 1));
  std::vector<uint8_t> out = strip_detail::filled(sw, sh);
  const auto [tw, th] = tile;
  for (size_t k = 0; k < tiles.size(); ++k) {
    const size_t x = (k % columns) * (size_t{tw} + gap), y = (k / columns) * (size_t{th} + gap);
    for (uint32_t r = 0; r < th; ++r)
      std::memcpy(out.data() + ((y + r) * sw + x) * 4, tiles[k].data() + size_t{r} * tw * 4,
                  size_t{tw} * 4);
  }
  return out;
}

void write_strip(const std::filesystem::path& path, std::span<const Tile> tiles,
                 uint32_t frame_width, uint32_t frame_height,
                 std::span<const crop::PixelRect> rects, uint32_t gap, uint64_t cols) {
  if (tiles.empty()) return;
  const auto size = tile_size(frame_width, frame_height, rects, gap);
  const auto [w, h] = strip_size(size, tiles.size(), cols, gap);
  const auto pixels = compose(tiles, size, cols, gap);
  if (auto written = render::write_png(path, w, h, pixels); !written)
    args::die(fmt::format("{}: {}", path.string(), written.error()));
}

}  // namespace quon::tooling::strip
