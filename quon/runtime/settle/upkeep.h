// What the settle record keeps in step with each commit: the launches of text flights, the
// loop tracks of looping nodes and the switch for watching rectangles.
#pragma once

#include <array>
#include <span>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/types.h"

namespace quon::runtime::settle {

// The node's launch starts over with `offset`, after any it had.
void relaunch(Core& rt, NodeId node, std::array<float, 2> offset);
// Launches live as long as their node's arrival in the apply record.
void keep_arriving_launches(Core& rt);
// Re-anchors the node's launch at its last sample: the offset it had before (see
// `Launches::restart`).
std::array<float, 2> restart_launch(Core& rt, NodeId node);

// Rectangles are watched while the installed table has a layout handler or a live rectangle.
void update_rect_watchers(Core& rt);

// Brings the loop tracks in line with the installed table: tracks of nodes the scene let go
// are dropped, looping nodes get or retime theirs, others fade theirs out. `node_clocks`: nodes
// run on clocks of their own; `stop_sequences`: sequences stop where they are.
void keep_loop_tracks(Core& rt, bool node_clocks, bool stop_sequences);
// The loops of nodes whose clock jumped shift with it.
void shift_loops(Core& rt, std::span<const motion::loop_clock::ClockJump> jumps);

}  // namespace quon::runtime::settle
