// Drag-region content views, the title bar band and the double-click action.
#include "quon/window/titlebar.h"

#include <string_view>

#include "base/fatal.h"
#include "os/appkit/application.h"

namespace quon::window::mac {
namespace {

constexpr std::string_view kPrefix = "QuonDragRegions_";

bool is_drag_view(const os::appkit::Object& view) {
  return view.object_class() && view.object_class()->name.starts_with(kPrefix);
}

}  // namespace

void own_window_dragging(os::window::Window& window) {
  auto ns = window.ns_window();
  if (!ns || !ns->content_view || ns->is_panel) return;
  const bool titled = ns->style_mask & os::appkit::kStyleTitled;
  if (titled && !(ns->style_mask & os::appkit::kStyleFullSizeContentView)) return;
  auto& view = *ns->content_view;
  if (is_drag_view(view)) return;
  const std::string name = std::string(kPrefix) + view.object_class()->name;
  auto cls = os::appkit::objc::allocate_class_pair(view.object_class(), name);
  if (cls) {
    os::appkit::objc::class_add_method(
        *cls, "mouseDownCanMoveWindow",
        [](os::appkit::Object&, std::vector<std::any>) { return std::any(false); });
    os::appkit::objc::register_class_pair(cls);
  } else {
    cls = os::appkit::objc::get_class(name);
  }
  if (!cls) base::fatal("register Quon drag-region view");
  view.set_class(std::move(cls));
}

float native_titlebar_band(const os::window::Window& window) {
  auto ns = window.ns_window();
  if (!ns) return 0;
  const uint64_t m = ns->style_mask;
  if (!(m & os::appkit::kStyleTitled) || !(m & os::appkit::kStyleFullSizeContentView) ||
      (m & os::appkit::kStyleFullScreen))
    return 0;
  if (ns->content_view && is_drag_view(*ns->content_view)) return 0;
  return float(std::max(0.0, ns->frame.height - ns->content_layout_rect().height));
}

double double_click_interval() {
  return os::appkit::double_click_interval();
}

}  // namespace quon::window::mac

namespace quon::window {

void titlebar_double_click(os::window::Window& window) {
  const auto action = os::appkit::user_default_string("AppleActionOnDoubleClick");
  if (action == "None") return;
  if (action == "Minimize") return window.set_minimized(true);
  window.set_maximized(!window.is_maximized());
}

}  // namespace quon::window
