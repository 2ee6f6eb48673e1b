// Traffic-light positions and the title-bar layout hook.
#include "quon/platform/traffic_lights.h"

#include <any>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "os/appkit/object_runtime.h"
#include "quon/platform/geometry.h"

namespace quon::platform::traffic_lights {

namespace traffic_lights_impl {

constexpr std::string_view kPrefix = "QuonTrafficLights_";

struct Positions {
  std::map<const os::appkit::NSWindow*, std::pair<double, double>> by_window;
  bool arranging = false;
};

Positions& positions() {
  thread_local Positions p;
  return p;
}

bool hooked(const os::appkit::Class* cls) {
  for (; cls; cls = cls->superclass.get())
    if (cls->name.starts_with(kPrefix)) return true;
  return false;
}

std::any hooked_layout(os::appkit::Object& self, std::vector<std::any> args) {
  const os::appkit::Class* cls = self.object_class().get();
  while (cls && !cls->name.starts_with(kPrefix))
    cls = cls->superclass.get();
  // AppKit's own layout first.
  if (cls && cls->superclass)
    if (const os::appkit::Method* layout = cls->superclass->find("layout"))
      (*layout)(self, std::move(args));
  Positions& p = positions();
  if (p.arranging) return {};
  const auto* view = dynamic_cast<os::appkit::TitlebarView*>(&self);
  const os::appkit::NSWindow* window = view ? view->window() : nullptr;
  if (!window) return {};
  const auto at = p.by_window.find(window);
  if (at != p.by_window.end()) arrange(*window, at->second.first, at->second.second);
  return {};
}

}  // namespace traffic_lights_impl

using namespace traffic_lights_impl;

std::optional<Spot> Spot::create(const os::window::Window& window) {
  const auto ns = macos::appkit_window(window);
  if (!ns) return std::nullopt;
  return Spot(ns.get());
}

Spot& Spot::operator=(Spot&& other) noexcept {
  if (this != &other) {
    if (window_) positions().by_window.erase(window_);
    window_ = std::exchange(other.window_, nullptr);
  }
  return *this;
}

Spot::~Spot() {
  if (window_) positions().by_window.erase(window_);
}

void place(const os::window::Window& window, float x, float y) {
  const auto ns = macos::appkit_window(window);
  if (!ns) return;
  positions().by_window[ns.get()] = {double{x}, double{y}};
  arrange(*ns, x, y);
}

void arrange(const os::appkit::NSWindow& window, double x, double y) {
  if (window.style_mask & os::appkit::kStyleFullScreen) return;
  const auto close = os::appkit::standard_window_button(window, 0);
  const auto minimise = os::appkit::standard_window_button(window, 1);
  const auto zoom = os::appkit::standard_window_button(window, 2);
  if (!close || !minimise || !zoom) return;
  const auto bar = close->superview();
  const auto container = bar ? bar->superview() : nullptr;
  if (!bar || !container) return;
  install_layout_hook(*bar);
  install_layout_hook(*container);
  Positions& p = positions();
  if (p.arranging) return;
  p.arranging = true;
  const double spacing = minimise->frame.x - close->frame.x;
  const double height = 2 * y + close->frame.height;
  container->frame.height = height;
  container->frame.y = window.frame.height - height;
  close->set_frame_origin({x, y});
  minimise->set_frame_origin({x + spacing, y});
  zoom->set_frame_origin({x + 2 * spacing, y});
  p.arranging = false;
}

void install_layout_hook(os::appkit::TitlebarView& view) {
  namespace objc = os::appkit::objc;
  const std::shared_ptr<os::appkit::Class> current = view.object_class();
  if (!current || hooked(current.get())) return;
  const std::string name = std::string(kPrefix) + current->name;
  std::shared_ptr<os::appkit::Class> sub = objc::get_class(name);
  if (!sub) {
    sub = objc::allocate_class_pair(current, name);
    if (!sub) return;
    objc::class_add_method(*sub, "layout", hooked_layout);
    objc::register_class_pair(sub);
  }
  view.set_class(std::move(sub));
}

}  // namespace quon::platform::traffic_lights
