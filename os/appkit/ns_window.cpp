// NSWindow's geometry and the simulated screens.
#include "os/appkit/ns_window.h"

#include <atomic>
#include <mutex>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Screens {
  std::mutex mutex;
  std::vector<NSScreen> list{NSScreen{{0, 0, 1440, 900}, 2}};
};

Screens& state() {
  static Screens s;
  return s;
}

std::atomic<uint32_t> g_next_number{1};

const os::sim::OnReset reset_screens([] {
  std::lock_guard lock(state().mutex);
  state().list = {NSScreen{{0, 0, 1440, 900}, 2}};
  g_next_number = 1;
});

}  // namespace

std::vector<NSScreen> screens() {
  std::lock_guard lock(state().mutex);
  return state().list;
}

void set_screens(std::vector<NSScreen> list) {
  std::lock_guard lock(state().mutex);
  state().list = std::move(list);
}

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
    : window_number(g_next_number++),
      zoom_button(Rect{47, 6, 14, 16}),
      content_view(std::make_shared<Object>(content_view_class())) {}

Rect NSWindow::content_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & kStyleFullSizeContentView)) return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

Rect NSWindow::content_layout_rect() const {
  if (!(style_mask & kStyleTitled) || (style_mask & kStyleFullScreen)) return frame;
  return {frame.x, frame.y, frame.width, std::max(0.0, frame.height - titlebar_height)};
}

}  // namespace os::appkit
