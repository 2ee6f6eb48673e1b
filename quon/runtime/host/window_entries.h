// The entries a window host calls on its runtime: the frame turn with what it hands back, the
// pointer, wheel, gesture, touch, key, input-method and focus entries, and the read-only
// answers the window draws, places and paces by. Positions are window points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "quon/display/instance.h"
#include "quon/element/events.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/touch.h"
#include "quon/runtime/scroll/wheel.h"

namespace quon::runtime::host {

using input::TouchPhase;
using ImeKind = input::ImeEvent::Kind;

// What the last paint left for the window to present, valid until the next paint.
struct Painted {
  std::span<const display::Instance> paint;
  std::span<const display::SurfaceDraw> surfaces;
  // The system materials the window draws natively, in device pixels.
  std::span<const display::MaterialDraw> materials;
};
Painted painted(const Core& rt);
// The window's clear colour: the root's fill, always opaque.
std::array<float, 4> clear_color(const Core& rt);

// A window's frame turn: the view it shows, the frame time in seconds and the time since the
// last turn; `wake_turns` lets a due wake run the whole turn.
struct TurnAt {
  WindowView view;
  double now = 0;
  double step = 0;
  bool wake_turns = false;
};
// What a turn hands back: the paint it left, and what its handlers asked of the window.
struct Turned {
  Painted painted;
  std::optional<el::tx::WindowRequest> window_request;
  bool minimise = false;
};
// Commits what is dirty or, while motion runs (or a wake is due and `wake_turns`), steps the
// turn by `step`; either builds the paint list once.
Turned turn(Core& rt, const TurnAt& at);
// Whether motion runs that the next frames show.
bool in_motion(const Core& rt);

// Places the runtime's images in an atlas over its image pages, unless it has one.
void use_image_atlas(Core& rt);

// Pointer entries. A press or a release is timed by its event on the host's clock: `clock`
// is where the host's frame clock starts on the input-time clock (seconds), none without one.
enum class TitlebarAnswer : uint8_t { Drag, DoubleClick };
// A primary press, measured against the title-bar band (points): what it asks of the window.
std::optional<TitlebarAnswer> press(Core& rt, float x, float y, float titlebar_band,
                                    std::optional<double> clock);
void release(Core& rt, float x, float y, std::optional<double> clock);
void secondary_press(Core& rt, float x, float y);
void secondary_release(Core& rt, float x, float y);
// Another button (middle, back, forward or other) went down or up.
void other_button(Core& rt, input::PointerButton button, bool pressed, float x, float y);
// The system's double-click interval (seconds).
void set_double_click_interval(Core& rt, double seconds);

// A wheel step at the pointer, and a wheel phase while the pointer is outside the window: a
// start begins a gesture, an end notes its time.
void wheel(Core& rt, const scroll::WheelInput& event);
void wheel_outside(Core& rt, element::GesturePhase phase);
// Trackpad gestures at the pointer.
void magnify(Core& rt, float value, float x, float y, element::GesturePhase phase);
void rotate(Core& rt, float value, float x, float y, element::GesturePhase phase);
void smart_magnify(Core& rt, float x, float y);
// A touch; `time` in seconds since the process's first touch.
void touch(Core& rt, uint64_t id, TouchPhase phase, float x, float y, double time);
// While a touch is followed, pointer moves, leaves and buttons are the touch's.
bool touch_followed(const Core& rt);

// Key entries: a packed key word with its key, a press or release without a physical code,
// and the modifier words; those that answer tell whether a redraw is needed.
bool key_input(Core& rt, uint64_t word, std::optional<element::KeyEvent> key,
               std::optional<char32_t> base, input::KeyFallback fallback);
void push_key_event(Core& rt, element::KeyEvent key);
bool key_up(Core& rt, element::KeyEvent key);
bool modifiers_changed(Core& rt, uint64_t word);
void set_modifier_word(Core& rt, uint64_t word);
// An input method's event for the focused text input; the text is zeroed once handed over.
void ime(Core& rt, ImeKind kind, std::string text, std::optional<std::pair<size_t, size_t>> cursor);
// An editable input has focus, or the root takes pastes.
bool text_input_active(const Core& rt);
// Whether the focused text input conceals its text (a password field).
bool focused_input_concealed(const Core& rt);
// The focused text input's caret (x, y, width, height) for the input method's candidate
// window; none without one.
std::optional<std::array<float, 4>> ime_caret(const Core& rt);

// The window gained or lost key status: the application's activation hook runs and the focus
// change is queued. Whether the window has it, as last told (false before).
void set_window_active(Core& rt, bool active);
bool window_active(const Core& rt);

// Whether files dragged over the window are in progress.
bool file_drag_active(const Core& rt);

}  // namespace quon::runtime::host
