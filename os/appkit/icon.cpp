// File icons and bitmap drawing on the simulated desktop.
#include "os/appkit/icon.h"

#include <algorithm>
#include <filesystem>

#include "os/appkit/sim.h"

namespace os::appkit {

namespace {

uint32_t extension_colour(std::string_view path) {
  const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  const std::string_view ext =
      dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
          ? std::string_view{}
          : path.substr(dot + 1);
  uint32_t h = 2166136261u;
  for (char c : ext)
    h = (h ^ uint8_t(c)) * 16777619u;
  return h & 0xFFFFFF;
}

}  // namespace

std::optional<NSImage> icon_for_file(std::string_view path) {
  if (sim::icons_fail()) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(path), ec))
    return NSImage{true, 0x3d8bd9};
  return NSImage{false, extension_colour(path)};
}

std::optional<NSBitmapImageRep> make_bitmap(uint32_t width, uint32_t height) {
  if (sim::bitmaps_fail() || width == 0 || height == 0) return std::nullopt;
  return NSBitmapImageRep{width, height, size_t{width} * 4,
                          std::vector<uint8_t>(size_t{width} * 4 * height)};
}

void draw_icon(NSBitmapImageRep& into, const NSImage& icon) {
  // A page (or a folder's body) inset by an eighth at the sides, with a half-covered outline.
  const uint32_t w = into.width, h = into.height;
  const uint32_t x0 = w / 8, x1 = w - w / 8;
  const uint8_t r = uint8_t(icon.rgb >> 16), g = uint8_t(icon.rgb >> 8), b = uint8_t(icon.rgb);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &into.data[y * into.bytes_per_row + size_t{x} * 4];
      const bool inside = x >= x0 && x < x1 && (!icon.folder || y >= h / 6);
      const bool edge = inside && (x == x0 || x + 1 == x1 || y + 1 == h);
      const uint32_t a = inside ? (edge ? 128 : 255) : 0;
      p[0] = uint8_t((r * a + 127) / 255);
      p[1] = uint8_t((g * a + 127) / 255);
      p[2] = uint8_t((b * a + 127) / 255);
      p[3] = uint8_t(a);
    }
  }
}

void draw_bitmap(NSBitmapImageRep& into, const NSBitmapImageRep& from) {
  for (uint32_t y = 0; y < into.height; ++y) {
    const uint32_t sy0 = uint32_t(uint64_t(y) * from.height / into.height);
    const uint32_t sy1 = std::max(sy0 + 1, uint32_t(uint64_t(y + 1) * from.height / into.height));
    for (uint32_t x = 0; x < into.width; ++x) {
      const uint32_t sx0 = uint32_t(uint64_t(x) * from.width / into.width);
      const uint32_t sx1 = std::max(sx0 + 1, uint32_t(uint64_t(x + 1) * from.width / into.width));
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = sy0; sy < sy1; ++sy)
        for (uint32_t sx = sx0; sx < sx1; ++sx)
          for (int c = 0; c < 4; ++c)
            sum[c] += from.data[sy * from.bytes_per_row + size_t{sx} * 4 + size_t(c)];
      const uint32_t n = (sy1 - sy0) * (sx1 - sx0);
      uint8_t* p = &into.data[y * into.bytes_per_row + size_t{x} * 4];
      for (int c = 0; c < 4; ++c)
        p[c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
}

}  // namespace os::appkit
