// An overlay panel's window on an X server. Where a compositing manager runs, the window has a
// 32-bit ARGB visual and the compositor blends its frames' alpha; without one, the Shape
// extension cuts the window down to the pixels its frame draws. While the panel lets clicks
// through, its input shape is empty (XFixes), so they reach the window below. Xlib stays in the
// source: a display is its Display*, a window its XID.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace os::window::x11 {

enum class PanelLook : uint8_t {
  // Per-pixel alpha, blended by the compositor.
  Argb,
  // Cut to the pixels the frame draws, each opaque.
  Shaped,
  // The server lacks Shape or XFixes: a rectangle that takes every click.
  Opaque,
};

struct PanelVisual {
  PanelLook look = PanelLook::Opaque;
  // The visual to make the window with; 0 for the screen's default.
  unsigned long visual_id = 0;
};
// What the X server at DISPLAY offers a panel now.
PanelVisual panel_visual();

// Takes the window's focus events off the connection's queue. SDL focuses a window it shows
// when no window manager runs; a panel, whose focus goes straight back, must not look focused to
// SDL, which would also drop a click on it that comes within 10 ms of the focus.
void forget_focus_events(void* display, unsigned long window);

// One panel window's shapes, set on SDL's connection (the thread that owns the window).
class PanelShape {
 public:
  PanelShape(void* display, unsigned long window, PanelLook look)
      : display_(display), window_(window), look_(look) {}

  PanelLook look() const { return look_; }
  // A shaped window's bounding shape becomes the frame's pixels with alpha >= 128 (RGBA rows,
  // top first), sent only when that mask differs from the last one.
  void frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
  // An empty input shape while the window lets clicks through; the whole window (within its
  // bounding shape) while it takes them.
  void take_pointer(bool takes);

 private:
  struct Run {
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };

  void* display_;
  unsigned long window_;
  PanelLook look_;
  std::optional<std::vector<Run>> mask_;
  std::optional<bool> takes_;
};

}  // namespace os::window::x11
