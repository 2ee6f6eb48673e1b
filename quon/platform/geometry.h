// Window geometry in the framework's global coordinates (points from the top left of the
// primary screen, y downwards): a window's frame, the visible frame of its screen and its
// backing scale; setting a frame; the outer size for a content size; live resizing; the
// level, collection behaviour, shadow and capture exclusion a window is configured with; a
// window's placement on a screen; and pinning a Metal layer's contents to the top left while
// the window resizes. Main thread only; without an AppKit window each does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "os/appkit/ns_window.h"
#include "os/quartzcore/quartzcore.h"
#include "os/window/window.h"
#include "quon/platform/placement.h"

namespace quon::platform::macos {

// x, y, width, height in global top-left points.
struct GlobalRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const GlobalRect&, const GlobalRect&) = default;
};

struct WindowGeometry {
  GlobalRect frame;
  // The screen's area without menu bar and Dock: the window's screen, else the main screen.
  GlobalRect visible_frame;
  float scale = 1;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// What configure_window sets; each only when given.
struct WindowConfig {
  std::optional<int64_t> level{};
  std::optional<uint64_t> collection_behavior{};
  std::optional<bool> shadow{};
  std::optional<bool> capture_exclusion{};
};

// The NSWindow that shows the window's content view: its own, or the panel the view moved into;
// none without a content view in a window.
std::shared_ptr<os::appkit::NSWindow> appkit_window(const os::window::Window& window);

// None off the main thread, without an AppKit window, without screens, or when neither the
// window's screen nor the main screen exists.
std::optional<WindowGeometry> window_geometry(const os::window::Window& window);
// setFrame:display: NO with the frame, unless the window already has it.
void set_window_frame(const os::window::Window& window, const GlobalRect& frame);
// frameRectForContentRect: of (0, 0, width, height): the frame's width and height.
std::optional<std::pair<float, float>> outer_size(const os::window::Window& window, float width,
                                                  float height);
bool in_live_resize(const os::window::Window& window);
// Installs the appearance guard, then sets what the options give.
void configure_window(const os::window::Window& window, const WindowConfig& config);
// Centres the window's size at the top of the screen the placement chooses; nothing when the
// frame is the window's already.
void place_window(const os::window::Window& window, const Placement& placement, float width,
                  float height);
// The layer's old contents stay at the window's top left during a resize, in sRGB. False
// without a layer.
bool pin_contents_top_left(const std::shared_ptr<os::quartzcore::MetalLayer>& layer);

}  // namespace quon::platform::macos
