// The colour a native window shows behind its content: before its first frame and behind a
// frame's transparent pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "os/window/window.h"

namespace quon::window {

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// Sets the window's background; an error when the window has no native handle.
std::expected<void, std::string> set_native_background(os::window::Window& window, Rgb8 colour);

}  // namespace quon::window
