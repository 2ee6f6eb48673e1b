// The painted-property rules ("snap", "flash" and "changes-twice" of an element's fill, border,
// radius, blur, image and the rest) and the z-order swap rule: two opaque surfaces that trade
// places in the paint order within one frame.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/motion_gate/check/check.h"
#include "quon/motion_gate/check/series.h"

namespace quon::motion_gate::check::painted {

// The series settings of the painted rules and the pixel regions, with their stillness `rest`:
// rests of 2 frames up to the "changes-twice" time, a 0.4 s flash window (both rounded to whole
// frames, halves away from zero), the "snap" and "flash" thresholds.
series::Settings settings(const Recording& recording, float rest);

// The area two rectangles share, pt².
float overlap(const Rect& a, const Rect& b);

// Frame f is a frame of `loads` or one of the two after it.
bool after_load(const Recording& recording, uint64_t f);

// One frame of a track as the painted rules see it: its sample and paint, or neither (not
// sampled, not painted, before the settle frame, hidden, faint, leaving, under an intent, or
// painted at once by an instant commit).
struct PaintFrame {
  const Snap* snap = nullptr;
  const paint::Paint* paint = nullptr;
  explicit operator bool() const { return paint != nullptr; }
};

// One entry a frame of the run.
std::vector<PaintFrame> paint_frames(const Track& track, const Recording& recording);

// The weight of property `row` at frame f alone: its weight over the visible rectangle cut to the
// viewport times the opacity (at most 1); 0 for an absent frame.
float frame_weight(const std::vector<PaintFrame>& frames, size_t row, const Recording& recording,
                   uint64_t f);

// The weight of a step of property `row` at frame i: the larger of frames i − 1 and i, each the
// row's weight over the visible rectangle cut to the viewport times the opacity (at most 1).
float step_weight(const std::vector<PaintFrame>& frames, size_t row, const Recording& recording,
                  uint64_t i);

// The painted-property candidates in order of track, row and event, then the z-order ones.
std::vector<Candidate> painted(const Recording& recording, const std::set<size_t>& loops);

// An opaque surface of one frame.
struct Surface {
  size_t track = 0;
  uint32_t z = 0;  // paint order: higher paints later
  Rect rect{};     // visible rectangle
};

// The opaque, shown, settled surfaces of at least 64 pt² at frame f, in track order.
std::vector<Surface> surfaces(const Recording& recording, uint64_t f);
std::unordered_map<size_t, std::pair<uint32_t, Rect>> surface_map(
    const std::vector<Surface>& surfaces);

// Appends the z-order "snap" and "flash" candidates, a pair of tracks once a run.
void z_order(const Recording& recording, std::vector<Candidate>& out);

}  // namespace quon::motion_gate::check::painted
