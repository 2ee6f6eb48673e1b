// One touch at a time, turned either into primary-button presses and moves or into a direct
// pan of a scroll viewport with rubber-band edges and a release fling.
#pragma once

#include <cstdint>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

inline constexpr float kTouchDecision = 8;  // points from the start
inline constexpr double kRubberBandFactor = 0.55;
inline constexpr double kRubberBandDimension = 300;  // points
inline constexpr float kFlingLimit = 8000;           // points per second
inline constexpr double kFlingFreshness = 0.1;       // seconds since the last sample

enum class TouchPhase : uint8_t { Started = 0, Moved = 1, Ended = 2, Cancelled = 3 };

// A touch event at (x, y) window points; `time` in seconds since the process's first touch.
void touch(Core& rt, uint64_t id, TouchPhase phase, float x, float y, double time);

// The offset a pan aiming at `target` shows: within [0, largest] the target itself, beyond it
// the edge plus the excess under the rubber band's resistance.
double rubber_band(double target, double largest);

// The released pan's viewport came to rest within its bounds: the pan ends.
void end_pan(Core& rt);

}  // namespace quon::runtime::input
