// Serving the shared record on the main thread: the queued updates run through the window's
// runtime with a fresh sink each, outside every lock.
#include "quon/app/shared.h"

#include "quon/runtime/core.h"

namespace quon::app {

Shared::Served Shared::take_requests(runtime::Core& runtime) {
  Served served;
  for (Update& update : take_updates()) {
    served.updates_ran = true;
    served.needs_frame |= run_update(runtime, update);
  }
  std::lock_guard lock(mutex_);
  std::vector<Update> later = std::move(requests_.updates);
  served.block = std::exchange(requests_, {});
  requests_.updates = std::move(later);
  return served;
}

bool run_update(runtime::Core& runtime, Update& update) {
  Tx tx = runtime.new_tx();
  const bool changed = update(runtime.handler_states(), tx);
  runtime.drain_requests(tx);
  const bool effects = !tx.wakes.empty() || tx.window_request || tx.title || !tx.popups.empty() ||
                       !tx.open_urls.empty() || tx.rich_copy || tx.clear_copy;
  runtime.effects.merge(std::move(tx));
  if (changed) runtime.dirty = true;
  return changed || effects;
}

}  // namespace quon::app
