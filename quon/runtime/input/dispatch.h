// Running one queued action, the ordering of drag ends into a turn's batch, and the drain of
// the requests handlers leave in their sinks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime::input {

// The batch with the finished drag-outs ordered in: the ends of the drag-outs still
// outstanding go before the next drag start, the rest after the last entry. `depth` counts
// the drag-outs believed to be in progress.
std::vector<Queued> order_drag_ends(std::vector<Queued> batch, std::vector<DragEndEntry> ends,
                                    uint64_t& depth);
// Takes every queued action and the inbox's finished drag-outs, in the order to run them.
std::vector<Queued> take_batch(Core& rt, uint64_t& depth);

// How the interaction tracker names an action: the handler's name, the tracker's kind and the
// target's key path (none: the window). None for the kinds it does not track.
struct Tracked {
  std::string_view name;
  uint8_t kind = 0;
  std::optional<std::string_view> target;
};
std::optional<Tracked> tracked(const Core& rt, const Action& action);

// Runs the action's handler; true when one handled it. While interaction tracing is on, a
// handled tracked action is noted with the tracker, timed.
bool run_action(Core& rt, const Queued& queued, Tx& fx);
bool dispatch_action(Core& rt, const Queued& queued, Tx& fx);

// Takes the kept hover-change record at the index out; the index must be in range.
el::handler_set::FlagAction remove_pending_entry(Core& rt, size_t index);

void drain_requests(Core& rt, Tx& fx);

// The arms of presses, clicks, focus moves, text-input presses, drags and keys; none for the
// other kinds.
std::optional<bool> dispatch_pointer(Core& rt, const Action& action, Tx& fx);
// Runs the link's on_link handler with its target, or its on_link_secondary handler with the
// target and the press position; false when the node, text, handler, link or target is missing.
bool activate_link(Core& rt, const std::string& key, uint64_t index, Tx& fx);
bool link_secondary_press(Core& rt, const std::string& key, uint64_t index, Tx& fx, float x,
                          float y);
// The drag step of the pressed element is to be repeated after the delay; ignored for any
// other element.
void request_drag_repeat(Core& rt, const std::string& key, double seconds, uint32_t nanos);
// Queues the repeated drag step of the held press once its time has come at `now` (within a
// microsecond), at the pointer's position or, outside the window, where the press began.
void queue_drag_repeat(Core& rt, double now);

// Aims the hover, press and press-scale tracks of every element with a hover or press style
// (mode 0: hover free, 1: held, 2: decided here); true when a press target changed or a hover
// flip was applied.
bool settle_hover(Core& rt, uint32_t mode);
// The nodes the hover settle acts on, in table order (see `InputState::acting_nodes`).
const std::vector<uint32_t>& acting_nodes(Core& rt);
// The acting and claiming nodes are looked for again (their indices changed).
inline void forget_acting_nodes(Core& rt) {
  input::own(rt).pointer.acting_nodes.valid = false;
  input::own(rt).pointer.claim_nodes.valid = false;
}

// One hover pass without the pointer-target bookkeeping, after a press ends or the pointer
// leaves the window.
void refresh_hover(Core& rt);

}  // namespace quon::runtime::input
