// Window geometry over AppKit's bottom-left global coordinates.
#include "quon/platform/geometry.h"

#include <any>

#include "os/dispatch/main_queue.h"
#include "quon/platform/appearance_guard.h"
#include "quon/platform/panel_presence.h"

namespace quon::platform::macos {

namespace geometry_impl {

GlobalRect narrowed(const os::appkit::Rect& r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

}  // namespace geometry_impl

using namespace geometry_impl;

std::shared_ptr<os::appkit::NSWindow> appkit_window(const os::window::Window& window) {
  std::shared_ptr<os::appkit::NSWindow> ns = window.ns_window();
  if (!ns) return nullptr;
  // The program's contentView: a panel's, once the view moved into one.
  const std::any answer = ns->send("contentView");
  const auto* view = std::any_cast<std::shared_ptr<os::appkit::NSView>>(&answer);
  if (!view || !*view || !(*view)->window()) return nullptr;
  if ((*view)->window() == ns.get()) return ns;
  return (*view)->held_window();
}

std::optional<WindowGeometry> window_geometry(const os::window::Window& window) {
  if (!os::dispatch::is_main()) return std::nullopt;
  const auto ns = appkit_window(window);
  if (!ns) return std::nullopt;
  const std::vector<os::appkit::NSScreen> screens = os::appkit::screens();
  if (screens.empty()) return std::nullopt;
  const double h = screens.front().frame.height;
  std::optional<os::appkit::NSScreen> screen = ns->screen();
  if (!screen) screen = os::appkit::main_screen();
  if (!screen) return std::nullopt;
  return WindowGeometry{narrowed(flip_global(ns->frame, h)),
                        narrowed(flip_global(screen->visible_frame(), h)),
                        float(ns->backing_scale_factor)};
}

void set_window_frame(const os::window::Window& window, const GlobalRect& frame) {
  if (!os::dispatch::is_main()) return;
  const auto ns = appkit_window(window);
  if (!ns) return;
  const std::vector<os::appkit::NSScreen> screens = os::appkit::screens();
  if (screens.empty()) return;
  const os::appkit::Rect target =
      flip_global({frame.x, frame.y, frame.width, frame.height}, screens.front().frame.height);
  if (target != ns->frame) ns->set_frame(target, false);
}

std::optional<std::pair<float, float>> outer_size(const os::window::Window& window, float width,
                                                  float height) {
  const auto ns = appkit_window(window);
  if (!ns) return std::nullopt;
  const os::appkit::Rect f = ns->frame_rect_for_content_rect({0, 0, width, height});
  return std::pair{float(f.width), float(f.height)};
}

bool in_live_resize(const os::window::Window& window) {
  const auto ns = appkit_window(window);
  return ns && ns->in_live_resize;
}

void configure_window(const os::window::Window& window, const WindowConfig& config) {
  appearance::install();
  const auto ns = appkit_window(window);
  if (!ns) return;
  if (config.shadow) ns->has_shadow = *config.shadow;
  if (config.level) ns->set_level(*config.level);
  if (config.collection_behavior) ns->collection_behavior = *config.collection_behavior;
  if (config.capture_exclusion)
    ns->sharing_type = *config.capture_exclusion ? kSharingNone : kSharingReadOnly;
}

void place_window(const os::window::Window& window, const Placement& placement, float width,
                  float height) {
  const std::optional<os::appkit::Rect> frame = window_placement(width, height, placement);
  const auto ns = appkit_window(window);
  if (!ns || !frame || *frame == ns->frame) return;
  ns->set_frame(*frame, true);
}

bool pin_contents_top_left(const std::shared_ptr<os::quartzcore::MetalLayer>& layer) {
  if (!layer) return false;
  layer->contents_gravity = layer->contents_are_flipped ? os::quartzcore::kGravityBottomLeft
                                                        : os::quartzcore::kGravityTopLeft;
  layer->has_colorspace = true;
  layer->colorspace_name = "sRGB";
  return true;
}

}  // namespace quon::platform::macos
