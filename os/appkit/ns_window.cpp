// NSWindow's geometry, its content view's class and coordinates, and the pointer as the window
// sees it. The screens, window numbers and the pointer come from the simulated desktop
// (os/appkit/sim.cpp).
#include "os/appkit/ns_window.h"

#include "os/appkit/sim.h"

namespace os::appkit {

std::shared_ptr<Class> content_view_class() {
  static const std::shared_ptr<Class> cls = [] {
    auto c = objc::allocate_class_pair(objc::ns_object(), "QuonContentView");
    if (!c) return objc::get_class("QuonContentView");
    objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

NSWindow::NSWindow()
    : window_number(sim::next_window_number()),
      zoom_button(kStandardZoomButton),
      content_view(std::make_shared<NSView>(content_view_class())) {
  content_view->window_ = this;
}

NSWindow::~NSWindow() {
  if (content_view && content_view->window_ == this) content_view->window_ = nullptr;
}

Point NSWindow::mouse_location_outside_of_event_stream() const {
  const Point p = mouse_location();
  return {p.x - frame.x, p.y - frame.y};
}

Rect NSView::frame() const {
  if (!window_) return {};
  const Rect content = window_->content_rect();
  const Rect& outer = window_->frame;
  return {content.x - outer.x, content.y - outer.y, content.width, content.height};
}

Rect NSView::bounds() const {
  const Rect f = frame();
  return {0, 0, f.width, f.height};
}

Point NSView::convert_point_from_window(Point p) const {
  const Rect f = frame();
  const Point local{p.x - f.x, p.y - f.y};
  return flipped ? Point{local.x, f.height - local.y} : local;
}

Rect NSWindow::content_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & (kStyleFullSizeContentView | kStyleFullScreen)))
    return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

Rect NSWindow::content_layout_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & kStyleFullScreen)) return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

}  // namespace os::appkit
