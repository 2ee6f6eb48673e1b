// Queries over the runtime's shared tables: paint order, clips, turned hit tests and element
// queries.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime {

// Recomputes the paint order of the node table into child_order (empty for table order).
void build_child_order(Core& rt);

// Answers every element query of the frame's effect record from the last paint.
void pick_elements(Core& rt, Tx& frame_fx, States states);

// The keys of the childless nodes that draw nothing and have no handlers.
std::unordered_set<std::string_view> element_snapshot(const Core& rt);

// Whether the point lies in the node's paint-time clip region (points).
bool inside_clip(const Core& rt, uint32_t index, float x, float y);

// The hit test of a node that may be turned (points).
bool hit_contains_turned(const Core& rt, NodeId id, const Box& rect, float x, float y);

}  // namespace quon::runtime
