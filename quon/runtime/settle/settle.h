// The settle stage: the second half of every frame and its steps.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/text_flight.h"
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::settle {

// The second half of every frame: steps motion and scrolling, compacts the node table when
// exits ended, paints, serves notices, records the tape and paints text flights. `dt` is the
// frame's step (0 while motion is held); true when another frame is wanted.
bool run(Core& rt, bool instant, double dt);

// Drops the nodes the scene forgot, renumbering the rest and every cache over positions.
void compact_nodes(Core& rt);

// Clears the group-rest marks of nodes whose group-rest animation ended this frame; true when
// it cleared any.
bool release_group_rest(Core& rt);

// Moves the text flights on and paints them over the paint list; ends those that landed or
// that nothing lands any more.
void fly_text_flights(Core& rt);

// Keeps the flights of nodes still travelling or leaving.
void flight_upkeep(Core& rt);
// Samples the launched node's target point `x` (points) this frame; the node's offset from it.
std::array<float, 2> sample_launch(Core& rt, NodeId node, std::array<float, 2> x);

// Records the drawn named nodes on the attached rewind tape.
void record_tape(Core& rt);

// Tells scroll watchers whose position or watcher changed; true when one was called.
bool scroll_watchers(Core& rt, bool instant);

// The scroll step of a frame: whether scrolling moves, and whether the step was left out
// because a still frame found the scroll states as a step that changed nothing left them (the
// notices after it would find nothing either).
struct ScrollStep {
  bool moving = false;
  bool resting = false;
};
ScrollStep step_scroll_unless_resting(Core& rt, float dt, bool still);

// Serves kept sticky entries and scroll requests, painting again after each pass that moved
// a viewport, three passes at most; true when a paint asked for more work.
bool settle_loop(Core& rt);

// The viewport's kept entries and pending reveals give way to `keep`, which holds its element
// where it was drawn.
void keep_in_place(Core& rt, scroll::sticky::Keep keep);
// Drops the viewport's kept entries that name one of `nodes`.
void drop_keeps_naming(Core& rt, std::string_view viewport, std::span<const Node> nodes);
// The viewport's kept entries give way to `keep`, which holds its element where it was drawn.
void hold_drawn(Core& rt, scroll::sticky::Keep keep);
// The reveal replaces the pending reveals of its viewport.
void pend_reveal(Core& rt, scroll::sticky::Reveal reveal);
// The viewport's pending reveals keep it at the bottom too when `keep_bottom`.
void keep_bottom_while_revealing(Core& rt, std::string_view viewport, bool keep_bottom);
// The kept entries, taken out while commits run without them, and put back in their place
// (whatever was kept meanwhile is dropped).
std::vector<scroll::sticky::Keep> set_keeps_aside(Core& rt);
void bring_back_keeps(Core& rt, std::vector<scroll::sticky::Keep> keeps);
// A stack's row lifted the viewport's content by `amount` (points as presented): the viewport's
// kept elements at or above the row (table index) keep their place on screen.
void lift_keeps(Core& rt, std::string_view viewport, uint32_t row, float amount);
// A riding row moved by `change` (points): the kept entries pinned under the sticky element
// `sticky_path` move with it, scaled as their viewport was presented.
void ride_keeps(Core& rt, std::string_view sticky_path, float change);
// Ends every kept position and pending reveal (user scrolling, scroll requests).
void end_keeps(Core& rt);

// Where the last paint drew the node (points, left top right bottom); none when it did not.
std::optional<Box> drawn_box(const Core& rt, size_t index);

// Publishes the drawn rectangles of nodes with a live rectangle cell; true when a notified
// cell wants another frame.
bool publish_live_rects(Core& rt);

// Queues end-reached and near-end notices whose answer changed.
void edge_notices(Core& rt);

// Queues layout notices of elements whose screen rectangle changed; true when one was queued.
bool layout_notices_step(Core& rt);

// Captures the glyphs of the named departing texts and the origins of launches, before the
// tree changes.
void capture_text_flights(Core& rt, std::vector<motion::FlightRequest>& flight_requests,
                          std::vector<motion::LaunchRequest>& launch_requests);

}  // namespace quon::runtime::settle
