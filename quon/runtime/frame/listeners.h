// The nodes with a selection-change handler, kept in the turn's record beside its other kept
// node lists: looked for once per table, and after a commit outside its clean spans only.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"

namespace quon::runtime::frame {

// The table's nodes for which `listens` holds, in table order; runtimes that build every paint
// list look at every node, as a check.
inline const std::vector<uint32_t>& selection_listeners(Core& rt, bool (*listens)(const Node&)) {
  return paint::kept_nodes(rt, frame::own(rt).selection_listeners, listens,
                           rt.paint_state.always_build);
}

}  // namespace quon::runtime::frame
