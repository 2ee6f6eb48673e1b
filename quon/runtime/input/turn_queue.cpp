// The action queue's moves that the frame turn makes.
#include "quon/runtime/input/turn_queue.h"

#include <utility>

#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

std::vector<Queued> take_queued(Core& rt) {
  return input::own(rt).actions.take();
}

void requeue(Core& rt, std::vector<Queued> held) {
  for (Queued& q : held)
    input::own(rt).actions.push_queued(std::move(q));
}

void requeue_first(Core& rt, std::vector<Queued> held) {
  input::own(rt).actions.prepend(std::move(held));
}

std::vector<Queued> take_hover_changes(Core& rt) {
  std::vector<Queued> changes;
  input::own(rt).actions.keep([&](Queued& q) {
    if (q.kind() != ActionKind::HoverChange) return true;
    changes.push_back(std::move(q));
    return false;
  });
  return changes;
}

}  // namespace quon::runtime::input
