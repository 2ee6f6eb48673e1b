// Hover amounts and dimmed children: how far each node counts as hovered, and which parents
// have a child that their hover dims to a translucent opacity, found before the walk reaches
// the parent so that it can open the group layer its children need.
#pragma once

#include <optional>
#include <utility>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint::hover {

// The node takes its own hover progress (it has a hover colour or its hover flag is set) rather
// than its parent's.
bool follows_pointer(const Node& n);

// The node's hover amount: its own progress clamped to 0..1 when it follows the pointer (0
// without a track), else its parent's amount.
float amount(const Core& rt, const Node& n, float parent_amount);

// The node's (rest, hover) opacity pair as a member of a hover group: its group opacity, or
// (1, 1) under the group-rest override; none when it has neither. A running group-rest track
// replaces the rest value.
std::optional<std::pair<float, float>> group_pair(const Core& rt, const Node& n);

// The hover amount that blends the node's group opacity pair: its parent's, or 1 while the
// keyboard focus is on the node or inside it, so that what hovering reveals shows the focus too.
float group_hover(const Core& rt, const Node& n, float parent_amount);

// The sample of the node's loop when the loop fades it (pulse, table and sequence loops).
std::optional<float> loop_factor(const Core& rt, const Node& n);

// Writes every node's hover amount into the inherited-state table and sets the dimmed mark of
// each parent that dims its children and has a child whose dimmed opacity lies strictly
// between 0.001 and 1. Nodes are taken in paint order, then in table order past its end.
void prepass(Core& rt);

}  // namespace quon::runtime::paint::hover
