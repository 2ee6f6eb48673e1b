// Serving the shared record on the main thread: the queued updates run through the window's
// runtime with a fresh sink each, outside every lock.
#include "quon/app/shared.h"

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/window/desktop/displays.h"

namespace quon::app {

Shared::Served Shared::take_requests(runtime::Core& runtime,
                                     platform::native_menu::Guard* menu_guard) {
  Served served;
  for (Update& update : take_updates()) {
    served.updates_ran = true;
    served.needs_frame |= run_update(runtime, update);
    if (menu_guard) menu_guard->drain();
  }
  std::lock_guard lock(mutex_);
  std::vector<Update> later = std::move(requests_.updates);
  served.block = std::exchange(requests_, {});
  requests_.updates = std::move(later);
  return served;
}

std::optional<Placement> Shared::drain_headless(runtime::Core& runtime,
                                                platform::native_menu::Guard* menu_guard,
                                                const window::desktop::VirtualDesktop* desktop) {
  Requests block;
  {
    std::lock_guard lock(mutex_);
    block = std::exchange(requests_, {});
  }
  if (menu_guard) menu_guard->drain();
  for (Update& update : block.updates) {
    run_update(runtime, update);
    if (menu_guard) menu_guard->drain();
  }
  if (block.origin) {
    const auto [x, y] = *block.origin;
    const std::pair<float, float> at =
        desktop ? desktop->to_points({x, y})
                : std::pair{float(x) / runtime.scale, float(y) / runtime.scale};
    runtime::host::set_screen_origin(runtime, at.first, at.second);
  }
  return block.placement;
}

bool run_update(runtime::Core& runtime, Update& update) {
  return runtime::host::update(runtime, runtime::host::UpdateFn([&update](States states, Tx& tx) {
                                 return update(states, tx);
                               }));
}

}  // namespace quon::app
