// The display a window is on, as the display link asks for it.
#include "quon/window/pacing.h"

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

}  // namespace quon::window
