// The scrolling stage's steps over the runtime record: scroll physics, touch release, content
// slides, and the services the frame turn's request passes call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quon/element/virtual_list.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/viewport.h"

namespace quon::runtime::scroll {

// Whether the list's viewport scrolled so far that the list must mount another window of
// rows: false while the list leaves or its viewport has no scroll state. Allocates nothing.
bool virtual_needs_window(const Core& rt, std::string_view list_key,
                          const element::VirtualList& list);
// Whether some virtual list of the runtime needs a new row window.
bool virtual_needs_window(const Core& rt);

// The viewport's scroll state; an empty map answers without hashing.
ScrollState* scroll_state(Core& rt, NodeId id);
const ScrollState* scroll_state(const Core& rt, NodeId id);

// Steps every viewport by dt scaled seconds (0 refreshes extents and limits only); true while
// any axis, glide, touch pan or slack still moves.
bool step_scroll(Core& rt, float dt);

enum class PanStep : uint8_t { NotHandled, Still, Moving };
// Steps the axis of the viewport the touch pan names, once its finger has let go.
PanStep step_touch_pan(Core& rt, NodeId viewport, double extent, float dt, Axis axis);

// The horizontal extent: the live children's right edges beyond the viewport's width.
double max_scroll_x(const Core& rt, uint32_t viewport);

bool step_content_slides(Core& rt, float dt);

// Time skipped forward by `step` scaled seconds: content slides, growth rows and scroll glides
// move on by it, and the next settle step's slack counts it.
void skip_time(Core& rt, float step);

// Ends every kept position and pending reveal: user scrolling and scroll requests.
void clear_keeps(Core& rt);

// The settle step's scroll clock: the slack spends what the turn stepped and `dt`, and what
// input moved counts as painted from this frame on.
void begin_frame(Core& rt, float dt);
// A frame that leaves the scroll step out: the slack spends nothing.
void skip_step(Core& rt);
// The frame's end of the per-frame counts: stacks' growth, viewports' active frames, text
// reveals' words that finished. The sources still moving (`AnimSource::kScroll`, `kReveal`).
uint16_t count_frame(Core& rt);

// The offsets a paint drew a viewport's content at (points, on whole device pixels), and whether
// the tail row then sat at the bottom; scrolling and input read them back until the next paint.
struct Painted {
  float y = 0;
  std::optional<float> x;            // horizontal viewports only
  std::optional<bool> tail_aligned;  // vertical viewports only
};
void note_painted(Core& rt, NodeId viewport, const Painted& painted);

// The records of nodes leaving the table in a compaction (`dropped` indexes `old`).
void forget_dropped(Core& rt, std::span<const Node> old, std::span<const size_t> dropped);

namespace growth_rows {

// Drops the leaving rows that have collapsed, with their tracks.
void retire(std::vector<NodeId>& rows, const RowMap<double>& leaving,
            NodeMap<quon::motion::GrowTrack>& tracks);

}  // namespace growth_rows

namespace scroll_offset {

// One spring step of a glide toward target; true while it runs, else the offset sits on the
// target and the glide has ended.
bool glide_axis(double& offset, std::optional<float>& glide, float duration, float bounce,
                double target, float dt);

}  // namespace scroll_offset

namespace scroll_bottom {

// The slack step of a viewport that sticks to the bottom, whose tail row is `row`; true while
// the slack moves.
bool step_slack(Core& rt, uint32_t viewport, std::optional<uint32_t> row, ScrollState& state,
                float dt);

}  // namespace scroll_bottom

}  // namespace quon::runtime::scroll
