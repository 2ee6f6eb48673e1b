// The window host's entries: each hands the window's event or question to the stage that owns
// it, so that the window layer reaches the runtime through the host alone.
#include "quon/runtime/host/window_entries.h"

#include <memory>

#include "quon/edit/text_edit.h"
#include "quon/media/image_atlas.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/gestures.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::host {

namespace window_entries {

// While a press or a release is handled, the runtime times it by its event on the host's
// clock, not by when it is handled: two clicks pair by when they happened.
class ClickClock {
 public:
  ClickClock(Core& rt, std::optional<double> origin) : rt_(rt) {
    if (origin) set_input_origin(rt_, origin);
  }
  ~ClickClock() { set_input_origin(rt_, std::nullopt); }
  ClickClock(const ClickClock&) = delete;
  ClickClock& operator=(const ClickClock&) = delete;

 private:
  Core& rt_;
};

}  // namespace window_entries

Painted painted(const Core& rt) {
  return {rt.paint_state.paint, rt.paint_state.surface_draws, rt.paint_state.material_draws};
}

std::array<float, 4> clear_color(const Core& rt) {
  return motion::clear_color(rt);
}

bool in_motion(const Core& rt) {
  return frame_wanted(rt) || motion::pending(rt);
}

Turned turn(Core& rt, const TurnAt& at) {
  take_view(rt, at.view);
  const std::optional<double> wake = earliest_wake(rt);
  const bool woken = at.wake_turns && wake && *wake <= at.now;
  if ((at.step > 0 && in_motion(rt)) || woken)
    step_motion(rt, false, false, at.now, at.step);
  else
    commit_changes(rt, false, false, at.now);
  // What the turn's handlers asked of the window (a key's menu fallback among them).
  Turned turned{.painted = painted(rt), .window_request = take_window_request(rt)};
  turned.minimise = frame::take_minimise(rt);
  return turned;
}

void use_image_atlas(Core& rt) {
  if (rt.settle_state.image_atlas) return;
  auto store = std::make_shared<media::ImageAtlas>(rt.images);
  auto pages = store->pages();
  use_image_store(rt, std::move(store), std::move(pages));
}

std::optional<TitlebarAnswer> press(Core& rt, float x, float y, float titlebar_band,
                                    std::optional<double> clock) {
  arm_titlebar(rt, titlebar_band);
  {
    const window_entries::ClickClock timed(rt, clock);
    input::pointer_pressed(rt, x, y);
  }
  const std::optional<bool> twice = take_titlebar_outcome(rt);
  if (!twice) return std::nullopt;
  return *twice ? TitlebarAnswer::DoubleClick : TitlebarAnswer::Drag;
}

void release(Core& rt, float x, float y, std::optional<double> clock) {
  const window_entries::ClickClock timed(rt, clock);
  input::release_at(rt, x, y);
}

void secondary_press(Core& rt, float x, float y) {
  input::secondary_pressed(rt, x, y);
}

void secondary_release(Core& rt, float x, float y) {
  input::secondary_released(rt, x, y);
}

void other_button(Core& rt, input::PointerButton button, bool pressed, float x, float y) {
  if (pressed)
    input::gesture_event(rt, button, 0, x, y);
  else
    input::pointer_button(rt, {button, 0}, x, y);
}

void set_double_click_interval(Core& rt, double seconds) {
  input::set_double_press_interval(rt, seconds);
}

void wheel(Core& rt, const scroll::WheelInput& event) {
  scroll::scroll_wheel(rt, event);
}

void wheel_outside(Core& rt, element::GesturePhase phase) {
  if (phase == element::GesturePhase::Began)
    scroll::begin_wheel_gesture(rt);
  else if (phase == element::GesturePhase::Ended)
    scroll::note_scroll_time(rt);
}

void magnify(Core& rt, float value, float x, float y, element::GesturePhase phase) {
  input::magnify(rt, value, x, y, phase);
}

void rotate(Core& rt, float value, float x, float y, element::GesturePhase phase) {
  input::rotate(rt, value, x, y, phase);
}

void smart_magnify(Core& rt, float x, float y) {
  input::smart_magnify(rt, x, y);
}

void touch(Core& rt, uint64_t id, TouchPhase phase, float x, float y, double time) {
  input::touch(rt, id, phase, x, y, time);
}

bool touch_followed(const Core& rt) {
  return rt.input_state.touch.tracking != input::TouchTrack::Tracking::None;
}

bool key_input(Core& rt, uint64_t word, std::optional<element::KeyEvent> key,
               std::optional<char32_t> base, input::KeyFallback fallback) {
  return input::key_input(rt, word, std::move(key), base, std::move(fallback));
}

void push_key_event(Core& rt, element::KeyEvent key) {
  input::push_key_event(rt, std::move(key));
}

bool key_up(Core& rt, element::KeyEvent key) {
  return input::key_up(rt, std::move(key));
}

bool modifiers_changed(Core& rt, uint64_t word) {
  return input::modifiers_changed(rt, word);
}

void set_modifier_word(Core& rt, uint64_t word) {
  input::set_modifier_word(rt, word);
}

void ime(Core& rt, ImeKind kind, std::string text,
         std::optional<std::pair<size_t, size_t>> cursor) {
  input::ImeEvent e;
  e.kind = kind;
  e.text.assign(text.begin(), text.end());
  e.cursor = cursor;
  edit::zero_string(text);
  input::queue_text_input(rt, std::move(e));
}

bool text_input_active(const Core& rt) {
  return input::text_input_active(rt);
}

bool focused_input_concealed(const Core& rt) {
  const edit::TextEdit* input = input::focused_input(rt);
  return input && input->secure;
}

std::optional<std::array<float, 4>> ime_caret(const Core& rt) {
  const TrackedCaret& caret = rt.turn_state.tracked_caret;
  if (!caret.key) return std::nullopt;
  return caret.rect;
}

void set_window_active(Core& rt, bool active) {
  frame::set_window_active(rt, active);
}

bool window_active(const Core& rt) {
  return rt.turn_state.window_active.value_or(false);
}

bool file_drag_active(const Core& rt) {
  return rt.host_state.file_drag.active;
}

}  // namespace quon::runtime::host
