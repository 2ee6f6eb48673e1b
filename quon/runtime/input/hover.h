// Hover against the paint build's hit list: the pointer target, the hovered chain, the hover
// decision and the actions a change of hover queues.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// Whether `key` names the element at `path` or one of its ancestors.
bool holds(std::string_view key, std::string_view path);

// The hover chain: the keys of the elements with a hover-change handler under the pointer, in
// hit-list order (with the pressed element and its ancestors kept while a press lasts), and the
// node indices of those the pointer newly covers.
struct HoverChain {
  std::vector<std::string> names;
  std::vector<uint32_t> entered;
};

// The chain against the last paint's hit list; none, without allocating, when nothing is
// hovered, reported or pending and no hit entry has a hover-change handler.
std::optional<HoverChain> hovered_nodes(const Core& rt);

// The hold decision: true while an element that takes part in the hover change moves (the
// new pointer target, the old one, an entered or left element, or an element whose hover
// visual would flip), so that content sliding under a still pointer keeps the previous chain.
// Without flips they are computed here.
bool hover_target(Core& rt, std::optional<uint32_t> target, const HoverChain* chain,
                  const std::vector<VisualFlip>* flips);

// Makes the chain the hovered list: queues the immediate leaves, then the immediate enters,
// then schedules, takes back or delivers the delayed changes in byte order of their keys.
// Under hold the previous list stays, minus the elements that can no longer take input.
void apply_hover(Core& rt, HoverChain chain, bool hold);

// Queues the hover change, keeping the reported list in step.
void queue_hover_change(Core& rt, std::string key, bool hovered);
// Applies the delayed hover changes whose time has come at `now` (within a microsecond), in
// order.
void apply_due_hover_flips(Core& rt, double now);

// A node leaving the table leaves the hover lists; when its hover had been delivered, its
// handler is kept and told that hover ended.
void forget_hover(Core& rt, const Node& node);

// forget_hover for a record dropped from the table, unless a kept node has its key (that
// element is still there and stays hovered).
void forget_dropped(Core& rt, const Node& dropped, std::span<const Node> kept);

// The window lost focus: pending changes are dropped and every reported element is told that
// hover ended.
void hover_focus_lost(Core& rt);

// The whole view was replaced: every hover list, the press keys and a drag-out not yet started
// are emptied without notice.
void hover_view_replaced(Core& rt);

// A modal scope opened: the press, secondary-press and hover keys are let go without notice.
void release_pointer_keys(Core& rt);

// The innermost element with the hover claim under the pointer (longest key, later on ties).
std::optional<uint32_t> deepest_hover_claim(Core& rt);

// The hover-visual decision for a node with a hover style, none otherwise or while it leaves.
std::optional<VisualFlip> hover_flip(const Core& rt, uint32_t node,
                                     const std::optional<std::string>& press_key,
                                     std::optional<uint32_t> claim);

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

// The hover update at the pointer, against the last paint's hit list, with the pointer-target
// key and the hover and focus-follow actions; returns the decision.
HoverDecision hover_at(Core& rt);

}  // namespace quon::runtime::input
