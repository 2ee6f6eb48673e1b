// The ordering of a turn's queued actions with the drag ends that arrived outside the turn.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

// Each drag end goes right after the next DragStart not yet ended, in order; the
// records left over follow at the end. Each lowers the count of drags in progress.
std::vector<Action> order_drag_ends(std::vector<Action> taken, std::vector<DragEnd> ends,
                                    uint64_t& in_progress);

bool run_action(Core& rt, const input::Action& action, Tx& fx);

void drain_requests(Core& rt, Tx& fx);

// Settles the hover and press tracks against the latest hit list; true when one changed.
bool settle_hover(Core& rt, uint32_t mode);

void refresh_hover(Core& rt);

bool queue_pointer_move(Core& rt);

}  // namespace quon::runtime::input
