// Layout computation over the retained layout store: the engine lays the slots out through a
// view of the store, reusing every cached answer of an unchanged slot, and each node of the
// table gets its placed rectangle and content inset from its slot.
#pragma once

#include <cstdint>
#include <span>

#include "quon/runtime/commit/layout_store.h"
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

}  // namespace quon::runtime::commit
