// Custom cursors of the window layer.
#include "os/window/window.h"

namespace os::window {

std::expected<std::shared_ptr<const CustomCursor>, Error> CustomCursor::from_rgba(
    std::vector<uint8_t> rgba, uint16_t width, uint16_t height, uint16_t hot_x, uint16_t hot_y) {
  if (width == 0 || height == 0) return std::unexpected(Error("a cursor needs pixels"));
  if (rgba.size() != size_t(width) * height * 4)
    return std::unexpected(Error("the cursor's pixels do not match its size"));
  if (hot_x >= width || hot_y >= height)
    return std::unexpected(Error("the cursor's hot spot lies outside it"));
  return std::make_shared<const CustomCursor>(
      CustomCursor{std::move(rgba), width, height, hot_x, hot_y});
}

}  // namespace os::window
