// Wheel and trackpad gestures and auxiliary buttons: the elements that may take them (innermost
// first), the queued actions' dispatch to canvas handlers, and presses of the middle, back,
// forward and other buttons on elements whose button mask asks for them. Positions are window
// points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/tx.h"
#include "quon/runtime/input/action.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input {

// Where gesture candidates start: the topmost hit entry under the point, or the scroller under
// it when the hit is that scroller's proper ancestor.
std::optional<uint32_t> gesture_start_node(const Core& rt, float x, float y);

// The keys of the elements whose on_wheel may take a wheel event at the point, innermost first;
// the walk stops after a scroller.
std::vector<std::string> wheel_target(const Core& rt, float x, float y);

// Queue a Gesture action for the elements with the kind's handler; nothing when none has one.
void magnify(Core& rt, float value, float x, float y, element::GesturePhase phase);
void rotate(Core& rt, float value, float x, float y, element::GesturePhase phase);
void smart_magnify(Core& rt, float x, float y);

// A button went down; `number` is an `Other` button's.
void gesture_event(Core& rt, PointerButton kind, uint16_t number, float x, float y);

// The mask bit of a button kind in a canvas's button mask; 0 for primary and secondary.
uint8_t button_mask_bit(PointerButton kind);

enum class CanvasAnswer : uint8_t { Declined = 0, Consumed = 1, Missing = 2 };
// Offers the wheel action to the element's canvas wheel handler, at its local point.
CanvasAnswer wheel_to_canvas(Core& rt, const std::string& key, const act::Wheel& wheel, Tx& fx);

// The Wheel and Gesture arms of action dispatch.
bool dispatch_wheel(Core& rt, const act::Wheel& wheel, Tx& fx);
bool dispatch_gesture(Core& rt, const act::Gesture& gesture, Tx& fx);

}  // namespace quon::runtime::input
