// The pixel regions: colour changes of the composited window's cells that no element explains
// (snaps, flashes, changes in two steps), joined into rectangles; and the cover masks that say,
// per frame and cell, where an element changed, moved or may change.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check::regions {

// Cover mask bits.
inline constexpr uint8_t MOVING = 0x01;
inline constexpr uint8_t FLASH_EXEMPT = 0x02;
inline constexpr uint8_t SNAP_EXEMPT = 0x04;
inline constexpr uint8_t TWICE_EXEMPT = 0x08;
inline constexpr uint8_t CHANGED = 0x10;

// One byte a grid cell, row-major.
struct Mask {
  std::vector<uint8_t> cells;
  uint64_t cols = 0;
  uint64_t rows = 0;
};

// The cover mask of frame g, with the grid's size (the first grid's, or the viewport's cells).
Mask cover(const Recording& recording, const std::set<size_t>& loops, uint64_t g);

// The samples present with an opacity above 0.02, in order.
std::vector<const Snap*> shown(const Snap* a, const Snap* b);

// Sets `bit` on every cell the rectangle grown by `margin` touches; nothing for a rectangle with
// neither width nor height.
void mark(Mask& mask, const Rect& rect, float margin, uint8_t bit);

// The track's paints at frames g − 1 and g are both there and differ in a painted field.
bool paint_changed(const Track& track, uint64_t g);

// The cell's colour vector in each frame from the settle frame on.
std::vector<std::optional<paint::PaintVec>> cell_series(const Recording& recording, uint64_t cell);

// The topmost painted, shown track whose visible rectangle holds the point in frame g.
std::optional<size_t> top_element(const std::vector<Track>& tracks, uint64_t g, float x, float y);

// The region findings, given the element findings made before.
std::vector<Finding> regions(const Recording& recording, const std::set<size_t>& loops,
                             const std::vector<Finding>& findings);

}  // namespace quon::motion_gate::check::regions
