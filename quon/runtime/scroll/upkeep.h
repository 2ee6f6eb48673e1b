// What the scroll stage keeps in step with each commit: the states of the table's viewports,
// the state of growing stacks carried across the commit, the riding rows and the text reveals.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

// What a commit says of one scroll viewport.
struct ViewportCommit {
  std::array<float, 2> window{};  // the window's size, points
  float reveal_margin = 0;
  bool sticks = false;     // declared to stick to the bottom
  bool concealed = false;  // a secret was just hidden inside: nothing stays scrolled to it
  bool reset_motion = false;
  bool jump = false;
  bool pin_scroll = false;
};
// Brings the viewport's scroll state, made on its first commit, in line with the commit.
void commit_viewport(Core& rt, NodeId id, const ViewportCommit& commit);

// The viewport scrolls back by what rows lost above kept anchors (points).
void scroll_back(Core& rt, NodeId viewport, double amount);

// A virtual list's anchored row moved: its unpinned viewport follows it to `offset` (points).
void follow_anchor(Core& rt, NodeId viewport, double offset);

// The stack's state for the commit to rebuild, taken out of the stage; none for a new stack.
std::optional<Stack> take_stack(Core& rt, NodeId stack);
// Hands the rebuilt state back.
void put_stack(Core& rt, NodeId stack, Stack state);
// Drops the stacks whose element is in no table and none of whose leaving rows is either:
// nothing can come back to them. Their rows that are in no table are appended to `gone_rows`.
void drop_unused_stacks(Core& rt, std::vector<NodeId>& gone_rows);

// Riding rows are the rows that follow their drawn position under a kept anchor, with the
// pinned path each was last shortened under (the apply record's kept paths).
void record_riding_rows(Core& rt);

// The node's text reveal, started with `revealed` bytes scheduled when it has none.
RevealState& start_reveal(Core& rt, NodeId id, size_t revealed);
// The reveal words of nodes whose clock jumped shift with it.
void shift_reveals(Core& rt, std::span<const motion::loop_clock::ClockJump> jumps);

}  // namespace quon::runtime::scroll
