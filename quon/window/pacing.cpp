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

bool same_frame_records(const HostRuntime& rt, std::span<const runtime::paint::Instance> last) {
  if (rt.in_flight()) return false;
  return last.size() == rt.paint.size() &&
         std::memcmp(last.data(), rt.paint.data(),
                     last.size() * sizeof(runtime::paint::Instance)) == 0;
}

}  // namespace quon::window
