// Layout reports in the action queue: at most one drawn report per element waits at a time.
#include "quon/runtime/input/layout_reports.h"

#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

void queue_layout_report(Core& rt, const std::string& key_path, const frame::ReadBox& rect,
                         bool drawn) {
  InputState& in = input::own(rt);
  if (!drawn) {
    in.actions.push(act::LayoutTx{key_path, rect});
    return;
  }
  // A drawn read is delivered by the Layout kind; dispatch hands it to on_drawn_layout_tx.
  in.actions.keep([&](const Queued& q) {
    return !(q.kind() == ActionKind::Layout && *key_of(q.action) == key_path);
  });
  in.actions.push(act::Layout{key_path, rect});
}

}  // namespace quon::runtime::input
