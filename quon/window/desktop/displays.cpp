// Display lookup, opening and placement on the virtual desktop, and the "quon-placed" line.
#include "quon/window/desktop/displays.h"

#include <fmt/core.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace quon::window::desktop {

namespace {

bool in_points(const VirtualDisplay& d, double px, double py) {
  return d.x <= px && px < d.x + d.width && d.y <= py && py < d.y + d.height;
}

bool in_pixels(const VirtualDisplay& d, double px, double py) {
  return d.x * d.scale <= px && px < (d.x + d.width) * d.scale && d.y * d.scale <= py &&
         py < (d.y + d.height) * d.scale;
}

// A side that is not a number counts as 1; none is below 1.
float at_least_one(float v) {
  return std::isnan(v) ? 1.0f : std::fmax(v, 1.0f);
}

// A float the way a JSON writer of 32-bit floats prints it: the shortest digits that read
// back to the same float, with ".0" on whole numbers, and null for what JSON cannot hold.
std::string json_float(float v) {
  if (!std::isfinite(v)) return "null";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string json_double(double v) {
  if (!std::isfinite(v)) return "null";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

const VirtualDisplay& VirtualDesktop::primary() const {
  for (const auto& d : displays) {
    if (d.primary) return d;
  }
  return displays.front();
}

const VirtualDisplay& VirtualDesktop::display_at(std::optional<PixelPosition> at) const {
  if (at) {
    const double px = at->x, py = at->y;
    for (const auto& d : displays) {
      if (in_pixels(d, px, py) && in_points(d, px, py)) return d;
    }
    for (const auto& d : displays) {
      if (in_pixels(d, px, py)) return d;
    }
  }
  return primary();
}

Frame VirtualDesktop::open_at(std::optional<PixelPosition> at, float width, float height) const {
  if (at) {
    const auto [x, y] = to_points(*at);
    return {x, y, width, height};
  }
  const VirtualDisplay& d = primary();
  const double x = d.x + std::round((d.width - width) * 0.5);
  const double y = d.y + std::round((d.height - height) * 0.5);
  return {static_cast<float>(x), static_cast<float>(y), width, height};
}

std::pair<float, float> VirtualDesktop::to_points(PixelPosition p) const {
  const VirtualDisplay& d = display_at(p);
  const double x = d.x + (p.x - d.x * d.scale) / d.scale;
  const double y = d.y + (p.y - d.y * d.scale) / d.scale;
  return {static_cast<float>(x), static_cast<float>(y)};
}

std::vector<MonitorInfo> VirtualDesktop::monitors() const {
  std::vector<MonitorInfo> out;
  out.reserve(displays.size());
  for (const auto& d : displays) {
    out.push_back({"headless", MonitorInfo::Kind::Virtual, 0,
                   static_cast<int32_t>(std::round(d.x * d.scale)),
                   static_cast<int32_t>(std::round(d.y * d.scale)),
                   static_cast<uint32_t>(std::round(d.width * d.scale)),
                   static_cast<uint32_t>(std::round(d.height * d.scale)), d.scale, d.primary});
  }
  return out;
}

Placed VirtualDesktop::place(const PlacementRequest& request, float width, float height) const {
  using Kind = overlay::Placement::Kind;
  const VirtualDisplay* chosen = nullptr;
  if (request.placement) {
    const auto& p = *request.placement;
    if (p.kind == Kind::Monitor || p.kind == Kind::Display) {
      const uint32_t id = p.kind == Kind::Monitor ? (p.monitor ? p.monitor->id : 0) : p.display_id;
      const bool carried = p.kind == Kind::Display || p.monitor != nullptr;
      for (const auto& d : displays) {
        if (carried && d.id == id) {
          chosen = &d;
          break;
        }
      }
    } else if (p.kind == Kind::Pointer && pointer) {
      for (const auto& d : displays) {
        if (in_points(d, pointer->first, pointer->second)) {
          chosen = &d;
          break;
        }
      }
    }
  }
  if (!chosen) chosen = &primary();
  const VirtualDisplay& d = *chosen;
  const float dw = at_least_one(static_cast<float>(d.width));
  const float dh = at_least_one(static_cast<float>(d.height));
  const float ww = at_least_one(width), wh = at_least_one(height);
  float x = 0, y = 0, w = ww, h = wh;
  if (!request.rect) {
    x = (dw - ww) * 0.5f;
  } else {
    const auto& r = *request.rect;
    switch (r.kind) {
      case overlay::OverlayRect::Kind::Aligned:
        x = r.h_align == overlay::HAlign::Start    ? r.b
            : r.h_align == overlay::HAlign::Centre ? (dw - ww) * 0.5f
                                                   : dw - ww - r.b;
        y = r.from_bottom ? dh - wh - r.a : r.a;
        break;
      case overlay::OverlayRect::Kind::At:
        x = r.a;
        y = r.b;
        w = at_least_one(r.c);
        h = at_least_one(r.d);
        break;
      case overlay::OverlayRect::Kind::Fill:
        w = dw;
        h = dh;
        break;
    }
  }
  return {d.id, {static_cast<float>(d.x) + x, static_cast<float>(d.y) + y, w, h}};
}

std::string placed_json(const Placed& placed, double t, const std::string& key) {
  const Frame& f = placed.frame;
  return fmt::format(R"({{"display":{},"frame":[{},{},{},{}],"t":{},"window":{}}})", placed.display,
                     json_float(f.x), json_float(f.y), json_float(f.width), json_float(f.height),
                     json_double(t), nlohmann::json(key).dump());
}

bool place_window(PlacedWindow& window, const VirtualDesktop& desktop,
                  const PlacementRequest& request, double t, std::FILE* out) {
  const Placed placed = desktop.place(request, window.frame.width, window.frame.height);
  std::string json = placed_json(placed, t, window.key);
  const std::string line = "quon-placed " + json + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  window.placed = std::move(json);
  window.open_position.reset();
  const bool moved = placed.frame.x != window.frame.x || placed.frame.y != window.frame.y;
  window.frame = placed.frame;
  return moved;
}

void open_on(PlacedWindow& window, const VirtualDesktop& desktop, float width, float height,
             std::optional<std::pair<float, float>> pixel_size) {
  if (pixel_size) {
    const double scale = desktop.display_at(window.open_position).scale;
    width = static_cast<float>(pixel_size->first / scale);
    height = static_cast<float>(pixel_size->second / scale);
  }
  window.frame = desktop.open_at(window.open_position, width, height);
}

}  // namespace quon::window::desktop
