// The growth tracks of growing stacks' rows and the kept entries that hold content in place
// while rows grow, as a commit changes them.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "quon/motion/growth.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/types.h"

namespace quon::runtime::settle {

// The row's growth is dropped: it starts over should the row come back.
inline void drop_growth(Core& rt, NodeId row) {
  settle::own(rt).growth.erase(row);
}
// The same for a track found in `rt.settle_state.growth`.
inline void drop_growth(Core& rt, NodeMap<quon::motion::GrowTrack>::const_iterator track) {
  settle::own(rt).growth.erase(track);
}

// The row's growth track, started as `start` when the row has none.
inline quon::motion::GrowTrack& start_growth(Core& rt, NodeId row,
                                             const quon::motion::GrowTrack& start) {
  return settle::own(rt).growth.try_emplace(row, start).first->second;
}

// Rows shortened at once under a kept anchor (id, amount dropped) follow the drawn position by
// `fraction` while their container scrolls back.
void let_rows_follow(Core& rt, std::span<const std::pair<NodeId, float>> rows, float fraction);

// A growing row rides up by `rise` and what it has still to grow.
void ride_up(Core& rt, NodeId row, float rise);

// Drops the viewport's kept entries that name one of `nodes`.
void drop_keeps_naming(Core& rt, std::string_view viewport, std::span<const Node> nodes);

// The viewport's kept entries give way to `keep`, which holds its element where it was drawn.
void hold_drawn(Core& rt, scroll::sticky::Keep keep);

}  // namespace quon::runtime::settle
