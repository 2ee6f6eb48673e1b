// The paint stage's operations over the runtime record: the paint build, the text flights
// painted over it, the modal scope it leaves for input, what a frame's builds hand the settle
// step and what paint keeps over positions through a compaction.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/text_flight.h"
#include "quon/runtime/paint/place.h"

namespace quon::runtime::paint {

// Finds the modal element and rebuilds the input mask (after a commit and after finished
// exits are removed).
void update_modal_scope(Core& rt);

// Whether the node may take input: always without a modal element.
bool in_modal_scope(const Core& rt, uint32_t index);

// Builds this frame's paint list and the tables input reads afterwards; true when painting
// changed hover or queued actions, so that the frame runs it again.
bool build(Core& rt);

// Paints the text flight over the paint list: its captured glyphs where it is now, and the
// target's text (its layout drawn from `glyph_origin`, points) fading in, within `clip` (points).
void paint_text_flight(Core& rt, const motion::TextFlight& f, const Node& target,
                       std::array<float, 2> glyph_origin, const Box& clip);

// A compaction is renumbering the table: what paint looked for over positions is looked for
// again, and the list is not carried over the next commit.
void forget_positions(Core& rt);
// After the compaction: the paint index of the kept table, the caches and line scrolls of the
// nodes left, whether a node is raised (`dropped` indexes `old`, the table before).
void renumber(Core& rt, std::span<const Node> old, std::span<const size_t> dropped);

// A still frame keeps the last list: it is counted, and the glides step as over a build.
void keep_list(Core& rt);

// What this frame's builds asked of the settle step, taken: the earliest loop wake, and whether
// settling glides or a scale still settling want another frame.
struct FrameAsks {
  std::optional<place::LoopWake> loop_wake;
  bool again = false;
};
FrameAsks take_asks(Core& rt);

// The frame's end: whether it asked for another (only a frame after one that did not may keep
// the list); the loops and settling scales painting found start over.
void end_frame(Core& rt, bool again);

}  // namespace quon::runtime::paint
