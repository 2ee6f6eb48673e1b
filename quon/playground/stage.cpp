// The stage's steps, keys and requests.
#include "quon/playground/stage.h"

#include <algorithm>
#include <utility>

#include "quon/runtime/core.h"

namespace quon::playground::stage {

bool Play::run_due(States states, Tx& fx) {
  bool changed = false;
  if (current) {
    Step step = std::move(*current);
    current.reset();
    if (step) changed |= step(states, fx);
  }
  // A step may add further timed steps: take the due ones out before running them.
  std::vector<Timed> due;
  const double horizon = time + 0.000001;
  for (auto it = timed.begin(); it != timed.end();) {
    if (it->at <= horizon) {
      due.push_back(std::move(*it));
      it = timed.erase(it);
    } else {
      ++it;
    }
  }
  for (Timed& t : due)
    if (t.run) changed |= t.run(states, fx);
  return changed;
}

bool Play::run_frame_hook(States states, Tx& fx) {
  return frame_hook && frame_hook(states, fx);
}

std::vector<std::string> Play::take_keys() {
  key_events += keys.size();
  return std::exchange(keys, {});
}

void Play::append_requests(std::vector<el::tx::PlaygroundRequest> requests) {
  pending.insert(pending.end(), std::make_move_iterator(requests.begin()),
                 std::make_move_iterator(requests.end()));
}

}  // namespace quon::playground::stage

namespace quon::playground {

bool route_playground_key(runtime::Core& rt, const KeyEvent& key, Tx& fx) {
  if (rt.stage && rt.stage->playing && rt.stage->on_key) return rt.stage->on_key(key, fx);
  return false;
}

}  // namespace quon::playground
