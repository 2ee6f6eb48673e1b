// The display a window is on, as the display link asks for it.
#include "quon/window/pacing.h"

#include <cstring>

#include "quon/window/host_runtime.h"

namespace quon::window {

render::DisplayLink::CurrentDisplay current_display(std::weak_ptr<os::window::Window> window) {
  return [weak = std::move(window)]() -> std::optional<uint32_t> {
    auto w = weak.lock();
    if (!w) return std::nullopt;
    auto m = w->current_monitor();
    if (!m) return std::nullopt;
    return m->id;
  };
}

bool same_frame_records(const HostRuntime& rt, std::span<const display::Instance> last) {
  if (rt.in_flight()) return false;
  const std::span<const display::Instance> paint = rt.paint_list();
  // Empty lists may have no storage: memcmp takes no null pointer, even for no bytes.
  return last.size() == paint.size() &&
         (last.empty() ||
          std::memcmp(last.data(), paint.data(), last.size() * sizeof(display::Instance)) == 0);
}

FrameSignature FrameSignature::of(const HostRuntime& rt, const FrameSurface& surface) {
  FrameSignature s;
  s.list.assign(rt.paint_list().begin(), rt.paint_list().end());
  s.clear = rt.clear_color();
  s.width = surface.width;
  s.height = surface.height;
  s.format = surface.format;
  s.scale = surface.scale;
  s.blend = rt.window().blend;
  s.transparent = rt.window().transparent;
  s.ready = rt.window().viewport_set;
  return s;
}

bool FrameSignature::unchanged(const HostRuntime& rt, const FrameSurface& surface) const {
  if (list_left_out) return false;
  if (width != surface.width || height != surface.height || format != surface.format) return false;
  if (blend != rt.window().blend || transparent != rt.window().transparent ||
      scale != surface.scale)
    return false;
  if (ready != rt.window().viewport_set || clear != rt.clear_color()) return false;
  return same_frame_records(rt, list);
}

}  // namespace quon::window
