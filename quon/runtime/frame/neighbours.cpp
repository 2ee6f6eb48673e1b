// The state-typed hooks' defaults for a record without a typed runtime, and the caret the turn
// follows until the editing stage gives its own.
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime {

void Core::run_commit(const Tx& tx) {
  commit::run(*this, tx, [](Cx&) { return el::col(); });
}

std::optional<bool> Core::run_poll(Tx&, double) {
  return std::nullopt;
}

States Core::handler_states() {
  return {};
}

std::optional<bool> Core::run_activation_hook(bool, Tx&) {
  return std::nullopt;
}

// Without the editing stage's caret, a focused input's caret is its box's leading edge.
std::optional<Box> frame::caret_rect(const Core& rt, std::span<const Node> table, uint32_t index) {
  if (index >= table.size()) return std::nullopt;
  const Node& n = table[index];
  if (!n.input || !rt.input_state.focus || *rt.input_state.focus != n.key_path) return std::nullopt;
  return Box{n.abs.x0, n.abs.y0, n.abs.x0 + 1, n.abs.y1};
}

}  // namespace quon::runtime
