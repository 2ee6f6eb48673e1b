// The traffic-light buttons of a window at the application's position: moved at once, and moved
// again whenever AppKit lays the title bar out, through a class of the title-bar views made at
// run time ("QuonTrafficLights_" and the name of the class it replaces) whose `layout` runs
// AppKit's own first. Positions are kept per thread, for as long as the window's Spot lives.
// Main thread only.
#pragma once

#include <optional>
#include <utility>

#include "os/appkit/ns_window.h"
#include "os/appkit/titlebar.h"
#include "os/window/window.h"

namespace quon::platform::traffic_lights {

// A window whose traffic lights may be placed; destroying it forgets the window's position.
class Spot {
 public:
  // Spot::new: none without an AppKit window.
  static std::optional<Spot> create(const os::window::Window& window);
  Spot(Spot&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  Spot& operator=(Spot&& other) noexcept;
  Spot(const Spot&) = delete;
  Spot& operator=(const Spot&) = delete;
  ~Spot();

 private:
  explicit Spot(const os::appkit::NSWindow* window) : window_(window) {}
  const os::appkit::NSWindow* window_;
};

// Records (x, y) points as the window's position and moves the buttons there.
void place(const os::window::Window& window, float x, float y);
// Moves the three buttons: the close button x points from the left with y points of title bar
// above and below, the others at the system's spacing. Nothing in full screen or without the
// buttons and their two superviews.
void arrange(const os::appkit::NSWindow& window, double x, double y);
// Gives the view the layout hook's subclass of its class, once.
void install_layout_hook(os::appkit::TitlebarView& view);

}  // namespace quon::platform::traffic_lights
