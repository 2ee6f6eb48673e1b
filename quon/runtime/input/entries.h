// The runtime's pointer and key entries: what the window host, the overlay host and headless
// runs call for button releases, the pointer leaving, wheel steps and flings, keys and modifier
// changes, and the dispatch of a queued key. Positions are window points; times are seconds on
// the runtime's input clock.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/runtime/input/action.h"

namespace quon::runtime {
class Core;
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::scroll {
struct ScrollState;
}  // namespace quon::runtime::scroll

namespace quon::runtime::input {

struct InputState;

// The runtime's input clock: its fixed clock when it has no clock instant, else the time since.
double input_now(const Core& rt);
// The time clicks are paired by: the event's own time on the host's clock while the host hands
// over a press or a release, else input_now.
double click_now(const Core& rt);

// Every input first hides a shown tooltip.
void hide_tooltip(Core& rt);

// A button was released: the primary ends the press unless another button holds it; the
// secondary is a secondary click; any other ends a press it holds.
void pointer_button(Core& rt, PointerInfo button, float x, float y);
void release_at(Core& rt, float x, float y);
// Ends the held press at the point: queues the drag's last step, the link, the press and the
// double press it makes.
void pointer_released(Core& rt, float x, float y);
// The held press's drag record at a window point over the node: the position local to it and
// the movement since the press.
element::Drag drag_at(const Core& rt, uint32_t node, float x, float y);
// Ends a held press whose element takes drags with a cancelled last step; true when it did.
bool cancel_drag(Core& rt);
// Ends every pointer interaction in progress: a drag, a pending drag-out, the press, a file drag.
void flush_pointer(Core& rt);
// Queues the end of the drag-out waiting for its host, as cancelled.
void queue_held_drag_end(Core& rt);

// Scroll styles of a node, and the last node in table order that scrolls on the axis, is
// available and whose clip shows the point.
bool scrolls_vertically(const Node& n);
bool scrolls_horizontally(const Node& n);
std::optional<uint32_t> vertical_viewport_at(const Core& rt, float x, float y);
std::optional<uint32_t> horizontal_viewport_at(const Core& rt, float x, float y);
// Scroll input starts: content moving under the pointer holds no hover, the rows' anchors go
// and the tooltip hides.
void scroll_input_starts(Core& rt);
// Content scrolled in the viewport under a held press on an element inside it (without a drag
// handler): the press no longer clicks.
void scrolled_under_press(Core& rt, uint32_t viewport);

// One wheel step of `delta` points on the vertical viewport under the point.
void wheel(Core& rt, float x, float y, float delta);
// Vertical momentum for the viewport under the point; fling_x takes the horizontal one when its
// velocity is the larger.
void fling(Core& rt, float x, float y, float velocity);
void fling_x(Core& rt, float x, float y, float vx, float vy);
// The pointer-left step: ends the wheel gesture and, unless a press is held, forgets the
// pointer.
void end_wheel_gesture(Core& rt);

// A key of a known physical code, or a state change: true when queued or handled.
bool key_input(Core& rt, uint64_t word, std::optional<KeyEvent> key, std::optional<char32_t> base,
               KeyFallback fallback = {});
// A release of a key without a physical code: true when queued.
bool key_up(Core& rt, KeyEvent key);
// A key press without a physical code: queues it, unless it is Escape and ends a drag.
void push_key_event(Core& rt, KeyEvent key, uint8_t source = 0);
// Stores the modifier state a key-state word carries.
void set_modifiers(Core& rt, uint64_t word);
// Stores it and queues the word; Escape pressed ends a drag instead.
bool set_modifier_word(Core& rt, uint64_t word);
// Stores it and hands the change to key dispatch: queued behind pending work, else at once.
bool modifiers_changed(Core& rt, uint64_t word);
// The dispatch of a KeyInput action: the held-key check, the focused element's physical
// handler, then key routing with the fallback. True when handled.
bool physical_key(Core& rt, uint64_t word, const KeyPart* part, Tx& fx);
// Keeps or forgets the record of a held activation key (code 255: none, then `key` names it);
// true when an auto-repeat is swallowed because focus moved since the press.
bool check_held_key(Core& rt, uint8_t code, const KeyEvent* key, bool repeat);
// A key press reaches key routing: the key-release record follows it.
void note_key_down(Core& rt, bool repeat);

// Whether text input and compositions reach the runtime: an editable input has focus, or the
// window's (or modal's) root takes pastes.
bool text_input_active(const Core& rt);
// An input method's event for the focused text input, queued for the next turn.
void queue_text_input(Core& rt, ImeEvent event);
// The system's double-click interval (seconds), within which presses pair.
void set_double_press_interval(Core& rt, double seconds);
// The text input a press on the node moves focus to: the node itself, or the one editable input
// of a "textbox" wrapper.
std::optional<uint32_t> focus_target_of_press(const Core& rt, uint32_t node);

}  // namespace quon::runtime::input
