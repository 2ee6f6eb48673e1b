// Kept positions and pending reveals: elements held at their place on screen while the content
// of their viewport changes, the automatic anchor of a viewport, and the reveals re-applied
// while layout still moves. One list of each lives in the settle record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/scroll/sticky.h"

namespace quon::runtime::scroll {

// Right before the turn commits the tree rebuilt after its handlers: records where each kept
// element (the automatic anchors first, then the sink's keys) sits in its viewport, one per
// viewport, the later winning. Consumes the sink's keep list; without a painted frame for the
// current table nothing is kept.
void capture_keeps(Core& rt, Tx& fx);

// Right after that commit: brings kept elements of virtual-list rows that are no longer
// mounted back to their place through the list's prefix sums, re-committing while the list's
// window of mounted rows has to move (four re-commits at most).
void anchor_virtual_rows(Core& rt);

}  // namespace quon::runtime::scroll

namespace quon::runtime::scroll::anchor {

// The key paths of the automatic anchors of the viewports that ask for one, in table order.
std::vector<std::string> collect_anchors(const Core& rt);
// The viewport rests away from its top with nothing kept or revealed in it.
bool can_anchor(const Core& rt, uint32_t viewport);
// The first child visible at the viewport's top, entering children that straddle it.
std::optional<uint32_t> pick(const Core& rt, uint32_t viewport);

}  // namespace quon::runtime::scroll::anchor

namespace quon::runtime::scroll::sticky {

// After each paint build: moves each viewport so its kept element is back where it was
// captured; true when an offset changed.
bool restore_keeps(Core& rt);
// After restore_keeps: brings each pending reveal's target into view again, or retargets a
// running glide; true when an offset changed.
bool reapply_reveals(Core& rt);

// Whether a keep still holds: it waits while its element is not mounted, and a viewport that
// sticks to the bottom lets it go once the element moved more than half a point down.
bool keep_holds(const Core& rt, const Keep& keep);
// Whether a reveal still has work: its viewport glides, or something under it moves while its
// target is still inside it.
bool keep_moving(const Core& rt, const Reveal& reveal);
bool reveal_in_view(const Core& rt, const Reveal& reveal);

void drop_viewport_keeps(std::vector<Keep>& keeps, const Node& viewport);
void drop_viewport_reveals(std::vector<Reveal>& reveals, const Node& viewport);
void drop_reveals_for(std::vector<Reveal>& reveals, std::string_view viewport);

}  // namespace quon::runtime::scroll::sticky
