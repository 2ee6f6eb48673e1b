// The virtual displays of headless and desktop runs, and where windows open and are placed on
// them. Desktop coordinates are points with y growing downwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/window/overlay/placement.h"

namespace quon::window::desktop {

struct VirtualDisplay {
  double x = 0, y = 0;
  double width = 0, height = 0;
  double scale = 1;  // pixels per point, above 0
  uint32_t id = 0;
  bool primary = false;
};

// How a monitor is described to the application.
struct MonitorInfo {
  enum class Kind : uint8_t { Virtual, Native };
  std::string name;
  Kind kind = Kind::Virtual;
  uint32_t native_id = 0;  // the display identifier behind a native monitor
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  double scale = 1;
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct Frame {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct PixelPosition {
  int32_t x = 0, y = 0;
};

// Which display and where on it; both parts optional.
struct PlacementRequest {
  std::optional<overlay::Placement> placement{};
  std::optional<overlay::OverlayRect> rect{};
};

struct Placed {
  uint32_t display = 0;
  Frame frame{};
};

struct VirtualDesktop {
  std::optional<std::pair<double, double>> pointer{};
  std::vector<VirtualDisplay> displays;  // never empty

  // The primary display, else the first.
  const VirtualDisplay& primary() const;
  const VirtualDisplay& display_at(std::optional<PixelPosition> at) const;
  Frame open_at(std::optional<PixelPosition> at, float width, float height) const;
  std::pair<float, float> to_points(PixelPosition p) const;
  std::vector<MonitorInfo> monitors() const;
  Placed place(const PlacementRequest& request, float width, float height) const;
};

// What placement reads and changes of a window on the desktop.
struct PlacedWindow {
  std::string key;
  Frame frame{};
  std::optional<PixelPosition> open_position{};  // the requested opening position
  std::optional<std::string> placed{};           // the last "quon-placed" object, as JSON
};

// The "quon-placed" object of a placement, compact JSON.
std::string placed_json(const Placed& placed, double t, const std::string& key);

// Applies a placement request at time t: prints "quon-placed {}" on `out`, remembers the
// object for the window's tree, clears the opening position and moves the window. Answers
// whether its origin changed, so that the caller resizes the runtime and delivers layout reads.
bool place_window(PlacedWindow& window, const VirtualDesktop& desktop,
                  const PlacementRequest& request, double t, std::FILE* out = stdout);

// Opens a window on the desktop: at its requested position, else centred on the primary
// display. Nothing is printed and the requested position stays. `pixel_size` is the window's size
// in pixels when it asked for one.
void open_on(PlacedWindow& window, const VirtualDesktop& desktop, float width, float height,
             std::optional<std::pair<float, float>> pixel_size);

}  // namespace quon::window::desktop
