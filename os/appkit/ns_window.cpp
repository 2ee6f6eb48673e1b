// NSWindow's geometry and its content view's class. The screens and window numbers come from
// the simulated desktop (os/appkit/sim.cpp).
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
      content_view(std::make_shared<Object>(content_view_class())) {}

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
