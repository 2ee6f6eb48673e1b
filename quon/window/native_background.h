// The colour a native window shows behind its content (before the first frame and while it
// resizes). On the simulated desktop the colour is kept per window for tests to read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "os/window/window.h"

namespace quon::window {

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// Sets the window's background; an error when the window has no native handle.
std::expected<void, std::string> set_native_background(os::window::Window& window, Rgb8 colour);

// The background last set on the window, if any.
std::optional<Rgb8> native_background(os::window::WindowId id);

}  // namespace quon::window
