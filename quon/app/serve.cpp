// Serving the shared record on the main thread: the queued updates run through the window's
// runtime with a fresh sink each, outside every lock.
#include "quon/app/shared.h"

#include "quon/runtime/core.h"

namespace quon::app {

Shared::Served Shared::take_requests(runtime::Core& runtime,
                                     platform::native_menu::State* menu_state) {
  Served served;
  for (Update& update : take_updates()) {
    served.updates_ran = true;
    served.needs_frame |= run_update(runtime, update);
    if (menu_state) platform::native_menu::sync_native(*menus, *menu_state);
  }
  std::lock_guard lock(mutex_);
  std::vector<Update> later = std::move(requests_.updates);
  served.block = std::exchange(requests_, {});
  requests_.updates = std::move(later);
  return served;
}

bool run_update(runtime::Core& runtime, Update& update) {
  return runtime.update(
      runtime::Core::UpdateFn([&update](States states, Tx& tx) { return update(states, tx); }));
}

}  // namespace quon::app
