#include "quon/window/native_background.h"

namespace quon::window {

std::expected<void, std::string> set_native_background(os::window::Window& window, Rgb8 colour) {
  if (!window.ns_window()) return std::unexpected(std::string("the window has no native handle"));
  window.set_background({colour.r, colour.g, colour.b});
  return {};
}

}  // namespace quon::window
