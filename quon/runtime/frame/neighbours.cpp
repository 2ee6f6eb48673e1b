// The state-typed hooks' defaults for a record without a typed runtime, and the caret the turn
// follows.
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/selection/rects.h"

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

std::optional<bool> Core::run_playground(Tx&, double) {
  return std::nullopt;
}

void Core::drop_view(El&& spent) {
  const El gone = std::move(spent);
}

std::optional<Box> frame::caret_rect(const Core& rt, std::span<const Node> table, uint32_t index) {
  return selection::rects::caret_rect(rt, table, index);
}

}  // namespace quon::runtime
