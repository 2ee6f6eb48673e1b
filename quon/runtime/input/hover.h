// Hover against the paint build's hit list: the pointer target, the hovered chain, the hover
// decision and the actions a change of hover queues.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quon/element/cursor.h"
#include "quon/runtime/input/input_state.h"

namespace quon::runtime {
class Core;
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::input {

// A hover fill or hover handlers make an element change as the pointer crosses it.
bool reacts_to_hover(const Node& n);

// The element a pointer event at the point (window points) goes to: the topmost hit, except that
// plain selectable text passes it to its nearest interactive ancestor.
std::optional<uint32_t> pointer_target_at(const Core& rt, float x, float y);

// The cursor wanted at the pointer: that of the innermost element under it that asks for one,
// itself or an ancestor; kind 10 (the default) while the pointer is outside the window, the
// window is hidden, or nothing under the pointer asks.
cursor::Cursor pointer_target(const Core& rt);

// The hit under the pointer and its ancestors that react to hover, innermost first; none when
// the pointer is over nothing.
std::optional<std::vector<uint32_t>> hovered_nodes(const Core& rt);

// The hover decision: held while a press or drag holds hover on the current element. Nothing
// changes.
HoverDecision hover_target(const Core& rt, std::optional<uint32_t> target,
                           const std::optional<std::vector<uint32_t>>& chain);

// Queues enter and leave actions for the elements that joined or left the hovered chain.
void apply_hover(Core& rt, const std::vector<uint32_t>& chain, HoverDecision decision);

// A node leaving the table leaves the hovered chain, with its hover-change action (hovered
// false) queued.
void forget_hover(Core& rt, const Node& node);

// The live node with the key: not leaving, and in the motion scene with every ancestor.
std::optional<uint32_t> live_node_for_input(const Core& rt, std::string_view key);

// Whether runtime motion is still running.
bool motion_pending(const Core& rt);

// Whether the node can take the keyboard focus now.
bool is_focusable(const Core& rt, uint32_t node);

// The edit model of the focused text input, or the one kept for its key while it is unmounted.
const edit::TextEdit* focused_input(const Core& rt);

// Whether an input-method composition is in progress, so that key presses belong to it.
bool wants_text_input(const Core& rt);

// The hover update at the pointer, against the last paint's hit list; returns the decision.
HoverDecision hover_at(Core& rt);

}  // namespace quon::runtime::input
