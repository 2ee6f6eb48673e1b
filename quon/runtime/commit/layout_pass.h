// Layout computation over the retained layout store: the engine lays the slots out through a
// view of the store, reusing every cached answer of an unchanged slot, and each node of the
// table gets its placed rectangle and content inset from its slot.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/commit/text_measure.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct LayoutCounts {
  uint64_t computed = 0;  // requests the engine had to compute
  uint64_t cached = 0;    // requests a slot's cache answered
};

// Lays the tree out from `root` for the room given (points), then fills `placed` and
// `content_inset` of the first `count` nodes, which must hold valid slots.
LayoutCounts compute_layout(LayoutStore& store, SlotId root, float width, float height,
                            std::span<Node> nodes, size_t count);

// The window the root is laid out for, in points. With `content_height` the window follows
// its content: the root gets an auto height and a max-content available height.
struct Viewport {
  float width = 0, height = 0;
  bool content_height = false;
};

// Text leaves are measured through `measure`; without a text system they measure nothing.
LayoutCounts compute_layout(LayoutStore& store, SlotId root, Viewport viewport,
                            std::span<Node> nodes, size_t count, TextMeasure measure = {});

// The engine's part of `compute_layout`: the slots are laid out, no node is placed. The run
// gets the next number and the slots written in it are listed in the store.
LayoutCounts lay_out_slots(LayoutStore& store, SlotId root, Viewport viewport,
                           std::span<const Node> nodes, size_t count, TextMeasure measure = {});

// Places node `i` from its slot's last layout, relative to its parent's placed rectangle
// (the parent comes first in the table, so it is placed already).
inline void take_slot_layout(const LayoutStore& store, std::span<Node> nodes, uint32_t i) {
  Node& n = nodes[i];
  const SlotLayout& l = store.slots[n.layout_slot].layout;
  float x = l.location[0], y = l.location[1];
  if (n.parent) {
    x += nodes[*n.parent].placed[0];
    y += nodes[*n.parent].placed[1];
  }
  n.placed = {x, y, l.size[0], l.size[1]};
  n.content_inset = l.content_inset;
  n.placed_run = store.last_run;
}

// A node table as installed by a commit: the new nodes first, then the nodes still leaving.
// Only the new nodes own layout slots; a leaving node's slot may already serve another node,
// so the count of new nodes travels with the table.
struct NodeTable {
  std::vector<Node> nodes;
  size_t live = 0;
};

// Clears a node's slot cache and those of its ancestors, stopping at the first ancestor
// whose cache is already clear.
void invalidate_up(LayoutStore& store, std::span<const Node> nodes, uint32_t index);

// A commit without a view build: every node of `retained` moves into the returned table in
// the same order (a "group" placeholder with its old rectangles takes its place; nodes with
// editing state or concealed text are copied instead), the root is sized for the viewport
// and only the new nodes are laid out. Leaving nodes are carried over untouched.
NodeTable layout_pass(LayoutStore& store, NodeTable& retained, Viewport viewport,
                      TextMeasure measure = {}, LayoutCounts* counts = nullptr);

}  // namespace quon::runtime::commit
