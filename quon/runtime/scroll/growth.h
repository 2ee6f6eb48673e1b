// The growth tracks of growing stacks' rows, as a commit starts, drops and lifts them.
#pragma once

#include <span>
#include <utility>

#include "quon/motion/growth.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

// The row's growth is dropped: it starts over should the row come back.
inline void drop_growth(Core& rt, NodeId row) {
  scroll::own(rt).growth.erase(row);
}
// The same for a track found in `rt.scroll_stage.growth`.
inline void drop_growth(Core& rt, NodeMap<quon::motion::GrowTrack>::const_iterator track) {
  scroll::own(rt).growth.erase(track);
}

// The row's growth track, started as `start` when the row has none.
inline quon::motion::GrowTrack& start_growth(Core& rt, NodeId row,
                                             const quon::motion::GrowTrack& start) {
  return scroll::own(rt).growth.try_emplace(row, start).first->second;
}

// Rows shortened at once under a kept anchor (id, amount dropped) follow the drawn position by
// `fraction` while their container scrolls back.
void let_rows_follow(Core& rt, std::span<const std::pair<NodeId, float>> rows, float fraction);

// A growing row rides up by `rise` and what it has still to grow.
void ride_up(Core& rt, NodeId row, float rise);

}  // namespace quon::runtime::scroll
