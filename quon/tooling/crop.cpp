// Cropping rows out of a frame and resolving --crop against the window's elements.
#include "quon/tooling/crop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "quon/runtime/playground/hooks.h"

namespace quon::tooling::crop {

namespace crop_detail {

// Whether any step of the path, the element's own key included, is a stage key.
bool on_stage(std::string_view path) {
  while (true) {
    const size_t slash = path.find('/');
    if (runtime::playground::is_stage(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

bool names(const element::ElementInfo& e, std::string_view text) {
  return (e.key && *e.key == text) || e.path == text;
}

}  // namespace crop_detail

std::vector<uint8_t> crop(std::span<const uint8_t> frame, uint32_t frame_width,
                          const PixelRect& rect) {
  const size_t row = size_t{rect.width} * 4;
  std::vector<uint8_t> out(row * rect.height);
  for (uint32_t i = 0; i < rect.height; ++i)
    std::memcpy(out.data() + i * row,
                frame.data() + ((size_t{rect.y} + i) * frame_width + rect.x) * 4, row);
  return out;
}

std::optional<PixelRect> pixel_rect(const motion::Rect& r, uint32_t frame_width,
                                    uint32_t frame_height, float scale) {
  const auto px = [](double v) { return uint32_t(std::clamp(v, 0.0, double(UINT32_MAX))); };
  const double s = scale;
  const uint32_t x0 = px(std::floor(double(r.x) * s));
  const uint32_t y0 = px(std::floor(double(r.y) * s));
  const uint32_t x1 = std::min(px(std::ceil((double(r.x) + r.w) * s)), frame_width);
  const uint32_t y1 = std::min(px(std::ceil((double(r.y) + r.h) * s)), frame_height);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<PixelRect> resolve(std::span<const element::ElementInfo> elements, const Args& args,
                                 uint32_t frame_width, uint32_t frame_height, float scale) {
  using element::ElementInfo;
  const auto usable = [&](const ElementInfo& e) {
    return pixel_rect(e.rect, frame_width, frame_height, scale);
  };
  const auto empty = [&]() {
    args::die("--crop " + *args.crop_key + ": the element is empty or outside the frame");
  };
  if (args.playground && !args.whole_window) {
    const auto stage = std::ranges::find_if(elements, [](const ElementInfo& e) {
      return !e.exiting && e.key && runtime::playground::is_stage(*e.key);
    });
    if (stage != elements.end()) {
      if (!args.crop_key) return usable(*stage);
      const auto inside = std::ranges::find_if(elements, [&](const ElementInfo& e) {
        return !e.exiting && crop_detail::names(e, *args.crop_key) && crop_detail::on_stage(e.path);
      });
      if (inside == elements.end())
        args::die("--crop " + *args.crop_key +
                  ": no element on the playground's stage has that key or path; --whole-window "
                  "searches the whole window");
      const auto r = usable(*inside);
      if (!r) empty();
      return r;
    }
  }
  if (!args.crop_key) return std::nullopt;
  const auto found = std::ranges::find_if(elements, [&](const ElementInfo& e) {
    return !e.exiting && crop_detail::names(e, *args.crop_key);
  });
  if (found == elements.end())
    args::die("--crop " + *args.crop_key + ": no element has that key or path");
  const auto r = usable(*found);
  if (!r) empty();
  return r;
}

}  // namespace quon::tooling::crop
