// The panel window's visual, bounding shape and input shape on an X server.
#include "os/window/x11_panel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <string>
#include <utility>

namespace os::window::x11 {
namespace {

// A pixel at least this opaque belongs to a shaped window; the rest is cut away.
constexpr uint8_t kDrawn = 128;

// A TrueColor visual of depth 32 whose colour masks leave the top byte to alpha.
unsigned long argb_visual(Display* d, int screen) {
  XVisualInfo want{};
  want.screen = screen;
  want.depth = 32;
  want.c_class = TrueColor;
  int count = 0;
  XVisualInfo* found =
      XGetVisualInfo(d, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
  unsigned long id = 0;
  for (int i = 0; i < count && !id; ++i)
    if ((found[i].red_mask | found[i].green_mask | found[i].blue_mask) == 0xffffff)
      id = found[i].visualid;
  if (found) XFree(found);
  return id;
}

// Shape 1.1 brought input shapes, XFixes 2 the requests that set them from a region.
bool has_extensions(Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XShapeQueryExtension(d, &event, &error) || !XShapeQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 101)
    return false;
  int fixes_major = 5, fixes_minor = 0;
  return XFixesQueryExtension(d, &event, &error) &&
         XFixesQueryVersion(d, &fixes_major, &fixes_minor) && fixes_major >= 2;
}

}  // namespace

PanelVisual panel_visual() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  PanelVisual out;
  if (has_extensions(d)) {
    out.look = PanelLook::Shaped;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const int screen = DefaultScreen(d);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    if (XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None)
      if (const unsigned long visual = argb_visual(d, screen)) out = {PanelLook::Argb, visual};
  }
  XCloseDisplay(d);
  return out;
}

void forget_focus_events(void* display, unsigned long window) {
  auto* d = static_cast<Display*>(display);
  // What the server sent until now is in the queue after the round trip.
  XSync(d, False);
  XEvent e;
  while (XCheckWindowEvent(d, window, FocusChangeMask, &e)) {
  }
}

void PanelShape::frame(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (look_ != PanelLook::Shaped || rgba.size() < size_t{width} * height * 4) return;
  // Runs of drawn pixels, row by row; a row with the runs of the row above extends their band.
  std::vector<Run> mask;
  std::vector<std::pair<uint16_t, uint16_t>> row, band;
  size_t band_start = 0;
  for (uint32_t y = 0; y < height; ++y) {
    row.clear();
    const uint8_t* p = rgba.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width;) {
      if (p[x * 4 + 3] < kDrawn) {
        ++x;
        continue;
      }
      uint32_t end = x;
      while (end < width && p[end * 4 + 3] >= kDrawn)
        ++end;
      row.emplace_back(uint16_t(x), uint16_t(end - x));
      x = end;
    }
    if (!row.empty() && row == band) {
      for (size_t i = band_start; i < mask.size(); ++i)
        ++mask[i].height;
      continue;
    }
    band = row;
    band_start = mask.size();
    for (const auto& [x, w] : row)
      mask.push_back({int16_t(x), int16_t(y), w, 1});
  }
  if (mask_ == mask) return;
  std::vector<XRectangle> rects;
  rects.reserve(mask.size());
  for (const Run& r : mask)
    rects.push_back({r.x, r.y, r.width, r.height});
  auto* d = static_cast<Display*>(display_);
  XShapeCombineRectangles(d, window_, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                          ShapeSet, YXBanded);
  XSync(d, False);
  mask_ = std::move(mask);
}

void PanelShape::take_pointer(bool takes) {
  if (look_ == PanelLook::Opaque || takes_ == takes) return;
  auto* d = static_cast<Display*>(display_);
  if (!takes_) {
    // The server serves a client the XFixes requests of the version it asked for.
    int major = 5, minor = 0;
    XFixesQueryVersion(d, &major, &minor);
  }
  takes_ = takes;
  if (takes) {
    // No input shape of its own: the window's bounding shape takes the clicks.
    XFixesSetWindowShapeRegion(d, window_, ShapeInput, 0, 0, None);
  } else {
    const XserverRegion empty = XFixesCreateRegion(d, nullptr, 0);
    XFixesSetWindowShapeRegion(d, window_, ShapeInput, 0, 0, empty);
    XFixesDestroyRegion(d, empty);
  }
  XSync(d, False);
}

}  // namespace os::window::x11
