// The settle step's notices as the action queue holds them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

// Queues the element's layout notice (its drawn rectangle, points x y w h; `flag` when only the
// drawn place moved) in place of one still waiting for it; dispatch hands it to on_layout.
inline void queue_layout_notice(Core& rt, const std::string& key, const std::array<float, 4>& rect,
                                bool flag) {
  input::own(rt).actions.keep([&](const Queued& q) {
    return !(q.kind() == ActionKind::DrawnLayoutTx && *key_of(q.action) == key);
  });
  input::own(rt).actions.push(act::DrawnLayoutTx{key, rect, uint8_t(flag)});
}

}  // namespace quon::runtime::input
