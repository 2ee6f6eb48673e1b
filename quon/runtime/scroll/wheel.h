// The runtime's wheel entry: wheel and trackpad events grouped into gestures, offered first to
// elements with a wheel handler through the action queue, each gesture locked to one axis,
// horizontal deltas applied to the locked viewport and vertical ones handed to the wheel step.
// Deltas are points; a positive delta lowers the offset.
#pragma once

#include <array>
#include <cstdint>

#include "quon/element/events.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::scroll {

struct WheelInput {
  float dx = 0, dy = 0;  // points
  float x = 0, y = 0;    // pointer, window points
  element::GesturePhase phase = element::GesturePhase::Moved;
  std::array<uint8_t, 5> modifiers{};  // shift, command, alt, control, super
  bool precise = false;                // pixel deltas (a trackpad), not lines
};

// Seconds the wheel gestures are timed on: the time of the input event being handled, else
// the runtime's input clock.
double wheel_clock(const Core& rt);

// One wheel event from the host or a script.
void scroll_wheel(Core& rt, const WheelInput& event);
// A start phase: a new gesture, or the momentum part of the one that ended within 0.05 s.
void begin_wheel_gesture(Core& rt);
// An end phase seen while the pointer is outside the window.
void note_scroll_time(Core& rt);
// Ends the current gesture; re-arms the lock unless wheel actions are still queued.
void end_wheel_gesture_record(Core& rt);
// Applies one event to the viewports: decides the axis and scrolls.
void route_wheel(Core& rt, uint64_t gesture, float x, float y, float dx, float dy);

// Whether a wheel action is queued: of any gesture, or of the given one.
bool wheel_queued(const Core& rt);
bool wheel_queued_for(const Core& rt, uint64_t gesture);

}  // namespace quon::runtime::scroll
