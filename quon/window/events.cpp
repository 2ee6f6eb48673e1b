// The main-window host's window events and wake events: what reaches the runtime and what
// needs a redraw.
#include <cmath>
#include <optional>

#include "quon/runtime/input/input_time.h"

#include "quon/platform/native_menu.h"
#include "quon/window/host.h"
#include "quon/window/keys.h"
#include "quon/window/titlebar.h"

namespace quon::window {

namespace ev = os::window::event;

namespace {

// The phase of a wheel or gesture event; a cancel ends the gesture.
element::GesturePhase gesture_phase(os::window::TouchPhase phase) {
  using P = os::window::TouchPhase;
  using G = element::GesturePhase;
  return phase == P::Started ? G::Began : phase == P::Moved ? G::Moved : G::Ended;
}

// One visitor made of the lambdas given.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Touch times: seconds since the process's first touch, on the input clock of the event.
double touch_seconds() {
  static std::optional<double> start;
  const std::optional<runtime::input::time::Instant> at = runtime::input::time::current();
  const double now = at ? at->seconds() : 0;
  if (!start) start = now;
  return now - *start;
}

}  // namespace

void WindowHost::sync_input_state() {
  if (!win_) return;
  // The input method is on while the focused window has a text caret, its candidate window
  // placed at the caret.
  // A concealed field takes no composition, and its caret would tell where in the secret
  // the user types.
  const std::optional<std::array<float, 4>> caret =
      win_->window->has_focus() && !rt_->focused_input_concealed() ? rt_->ime_caret()
                                                                   : std::nullopt;
  if (caret != ime_area_) {
    if (caret)
      win_->window->set_ime_cursor_area((*caret)[0], (*caret)[1], (*caret)[2], (*caret)[3]);
    ime_area_ = caret;
  }
  if (ime_allowed_ != caret.has_value()) {
    ime_allowed_ = caret.has_value();
    win_->window->set_ime_allowed(ime_allowed_);
  }
  native_help_.sync(*win_->window, rt_->help_regions());
}

void WindowHost::on_key(const ev::KeyboardInput& input) {
  if (input.synthetic) return;
  const os::window::KeyEvent& k = input.key;
  // Releases carry their key too: key-up routing hands them to the element that saw the press.
  std::optional<element::KeyEvent> mapped = keys::map_key(k.logical, modifier_state_);
  if (k.code) {
    const uint64_t word = modifier_word_ | uint64_t(k.pressed) << 40 | uint64_t(k.repeat) << 48 |
                          uint64_t(*k.code) << 56;
    // A press that a menu item sent on may carry what the item does when no element takes it.
    runtime::input::KeyFallback fallback;
    if (auto menu = platform::native_menu::take_unhandled(k.pressed ? mapped : std::nullopt)) {
      using K = platform::native_menu::KeyFallback::Kind;
      using R = runtime::input::KeyFallback::Kind;
      fallback.kind = menu->kind == K::Close      ? R::Close
                      : menu->kind == K::Minimize ? R::Minimize
                                                  : R::Run;
      fallback.run = std::move(menu->run);
    }
    if (rt_->key_input(word, mapped, keys::key_base(k), std::move(fallback))) request_redraw();
    return;
  }
  if (!mapped) return;
  if (k.pressed)
    rt_->push_key_event(*mapped);
  else if (!rt_->key_up(*mapped))
    return;
  request_redraw();
}

void WindowHost::feed_fn_key() {
  if (!win_ || !win_->fn_key) return;
  for (const bool pressed : win_->fn_key->take()) {
    const uint64_t word =
        modifier_word_ | uint64_t(pressed) << 40 | uint64_t(os::window::KeyCode::Fn) << 56;
    if (rt_->key_input(word, std::nullopt, std::nullopt)) request_redraw();
  }
}

void WindowHost::sync_secure_input() {
  const bool concealed = win_ && !closed_ && win_->shown && win_->window->has_focus() &&
                         rt_->focused_input_concealed();
  secure_input_.set(concealed);
}

void WindowHost::handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId id,
                                     const os::window::WindowEvent& event) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (!win_ || win_->window->id() != id) return;
  // Focus, visibility and the focused field may change with any event.
  struct Resync {
    WindowHost& host;
    ~Resync() { host.sync_secure_input(); }
  } resync{*this};
  if (!std::holds_alternative<ev::RedrawRequested>(event)) win_->redraw_requested = false;
  follow_display(event);
  if (!pre_handle(loop, event)) return;
  if (!win_ || !renderer_) return;
  const float scale = backing_scale(*win_->window);
  std::visit(Overloaded{
                 [&](const ev::Resized& e) { on_resized(e, scale); },
                 [&](const ev::Moved&) { on_moved(scale); },
                 [&](const ev::Focused& e) { on_focused(e); },
                 [&](const ev::KeyboardInput& e) { on_key(e); },
                 [&](const ev::ModifiersChanged& e) { on_modifiers(e); },
                 [&](const ev::Ime& e) { on_ime(e); },
                 [&](const ev::CursorMoved& e) { on_cursor_moved(e, scale); },
                 [&](const ev::CursorLeft&) { on_cursor_left(); },
                 [&](const ev::MouseInput& e) { on_mouse_input(e); },
                 [&](const ev::MouseWheel& e) { on_wheel(e, scale); },
                 [&](const ev::PinchGesture& e) { on_pinch(e); },
                 [&](const ev::RotationGesture& e) { on_rotation(e); },
                 [&](const ev::DoubleTapGesture&) { on_double_tap(); },
                 [&](const ev::Touch& e) { on_touch(e, scale); },
                 [&](const ev::ScaleFactorChanged&) { on_scale_changed(scale); },
                 [&](const ev::ThemeChanged& e) { on_theme(e); },
                 [&](const ev::Occluded& e) { on_occluded(e); },
                 [&](const ev::RedrawRequested&) { on_redraw(loop); },
                 [](const auto&) {},
             },
             event);
  store_visible();
}

void WindowHost::follow_display(const os::window::WindowEvent& event) {
  if (win_->link &&
      (std::holds_alternative<ev::Resized>(event) || std::holds_alternative<ev::Moved>(event) ||
       std::holds_alternative<ev::ScaleFactorChanged>(event) ||
       std::holds_alternative<ev::Occluded>(event)))
    win_->link->update_display(current_display(win_->window));
}

bool WindowHost::pre_handle(os::window::ActiveLoop& loop, const os::window::WindowEvent& event) {
  if (std::holds_alternative<ev::ScaleFactorChanged>(event) ||
      std::holds_alternative<ev::Moved>(event)) {
    update_screen_origin();
  } else if (auto* r = std::get_if<ev::Resized>(&event);
             r && (r->size.width == 0 || r->size.height == 0)) {
    anim_.reset();
    win_->present_with_transaction(false);
    win_->set_live_resize(false);
  } else if (std::holds_alternative<ev::CloseRequested>(event)) {
    after_input(loop);
    store_visible();
    return false;
  } else if (std::holds_alternative<ev::DroppedFile>(event) ||
             std::holds_alternative<ev::HoveredFile>(event) ||
             std::holds_alternative<ev::HoveredFileCancelled>(event)) {
    return false;  // files dragged over the window arrive through its view's drop steps
  } else if (auto* f = std::get_if<ev::Focused>(&event)) {
    if (win_->a11y) win_->a11y->focus(f->focused);
    if (settings_.hidden_until_first_frame && !win_->first_frame.revealed) return false;
    rt_->set_window_active(f->focused);
    apply_requests(loop);
    if (closed_) return false;
  } else if (auto* o = std::get_if<ev::Occluded>(&event);
             o && o->occluded && !settings_.hidden_until_first_frame) {
    anim_.reset();
  }
  return true;
}

void WindowHost::on_resized(const ev::Resized& e, float scale) {
  place_traffic_lights();
  const uint32_t w = e.size.width, h = e.size.height;
  const bool visible = win_->shown && w > 0 && h > 0 && !win_->occluded;
  const bool was = rt_->window().visible;
  rt_->window().visible = visible;
  if (visible && !was) {
    rt_->invalidate();
  }
  if (!visible) rt_->window().last_frame_time.reset();
  if (w == 0 || h == 0) {
    win_->stop_pacing();
    signature_.reset();
    idle_ = true;
    return;
  }
  update_screen_origin();
  const bool surface_changed = win_->resize_surface(gpu_->device, w, h);
  const float lw = w / scale, lh = h / scale;
  if (surface_changed || lw != rt_->window().view[0] || lh != rt_->window().view[1] ||
      scale != rt_->window().scale) {
    if (expected_size_ && std::fabs(lw - expected_size_->first) <= 1 &&
        std::fabs(lh - expected_size_->second) <= 1) {
      expected_size_.reset();
      set_own_viewport(lw, lh, scale);
    } else {
      rt_->resize(lw, lh, scale);
    }
    request_redraw();
  } else if (visible != was) {
    request_redraw();
  }
}

void WindowHost::on_moved(float scale) {
  // A move onto a display of another scale: the surface and the viewport follow.
  if (std::fabs(scale - rt_->window().scale) > 1.1920929e-7f) {
    const auto size = win_->window->inner_size();
    if (size.width && size.height) {
      win_->resize_surface(gpu_->device, size.width, size.height);
      rt_->resize(size.width / scale, size.height / scale, scale);
      place_traffic_lights();
    }
  }
}

void WindowHost::on_focused(const ev::Focused& e) {
  place_traffic_lights();
  if (!e.focused) {
    rt_->queue({.kind = InputRecord::Kind::Ime});
    win_->window->set_ime_allowed(false);
    ime_allowed_ = false;
    ime_area_.reset();
  }
  if (rt_->needs_frame()) request_redraw();
}

void WindowHost::on_modifiers(const ev::ModifiersChanged& e) {
  modifier_state_ = e.state;
  modifier_word_ = modifier_word(e.state);
  if (rt_->modifiers_changed(modifiers_only_word(e.state))) request_redraw();
}

void WindowHost::on_ime(const ev::Ime& e) {
  rt_->ime(runtime::host::ImeKind(e.kind), e.text, e.cursor);
  request_redraw();
}

void WindowHost::on_cursor_moved(const ev::CursorMoved& e, float scale) {
  if (drag_sessions_.in_progress() || rt_->touch_followed()) return;
  pointer_ = std::pair{float(e.x / scale), float(e.y / scale)};
  rt_->pointer_moved(pointer_->first, pointer_->second);
  start_drag_out();
  request_redraw();
}

void WindowHost::on_cursor_left() {
  if (drag_sessions_.in_progress() || rt_->touch_followed()) return;
  pointer_.reset();
  rt_->pointer_left();
  request_redraw();
}

void WindowHost::on_mouse_input(const ev::MouseInput& e) {
  if (drag_sessions_.in_progress() || !pointer_ || rt_->touch_followed()) return;
  const auto [x, y] = *pointer_;
  using os::window::MouseButton;
  if (e.button == MouseButton::Left && e.pressed) {
    control_press_ = modifier_state_ & os::window::kControl;
    if (control_press_) {
      // Control with the primary button is a secondary click.
      rt_->secondary_pressed(x, y);
    } else {
      const std::optional<TitlebarAnswer> answer =
          rt_->pointer_pressed(modifier_word_, x, y, mac::native_titlebar_band(*win_->window));
      rt_->set_modifier_word(modifiers_only_word(modifier_state_));
      if (answer == TitlebarAnswer::Drag)
        (void)win_->window->drag_window();
      else if (answer == TitlebarAnswer::DoubleClick)
        titlebar_double_click(*win_->window);
    }
  } else if (e.button == MouseButton::Left) {
    if (std::exchange(control_press_, false))
      rt_->secondary_released(x, y);
    else
      rt_->release_at(x, y);
  } else if (e.button == MouseButton::Right) {
    if (e.pressed)
      rt_->secondary_pressed(x, y);
    else
      rt_->secondary_released(x, y);
  } else {
    rt_->other_button(runtime::input::PointerButton(e.button), e.pressed, x, y);
  }
  start_drag_out();
  request_redraw();
}

void WindowHost::on_wheel(const ev::MouseWheel& e, float scale) {
  const float dx = e.pixels ? float(e.dx / scale) : float(e.dx * 40);
  const float dy = e.pixels ? float(e.dy / scale) : float(e.dy * 40);
  const element::GesturePhase phase = gesture_phase(e.phase);
  if (!pointer_) {
    rt_->wheel_outside(phase);
    return;
  }
  using os::window::kAlt, os::window::kControl, os::window::kShift, os::window::kSuper;
  const auto held = [&](uint32_t bit) { return uint8_t((modifier_state_ & bit) != 0); };
  // The window layer's super key is the command key; it has no separate fifth flag.
  rt_->wheel({dx,
              dy,
              pointer_->first,
              pointer_->second,
              phase,
              {held(kShift), held(kSuper), held(kAlt), held(kControl), 0},
              e.pixels});
  request_redraw();
}

void WindowHost::on_pinch(const ev::PinchGesture& e) {
  if (!pointer_) return;
  rt_->magnify(float(e.delta), pointer_->first, pointer_->second, gesture_phase(e.phase));
  request_redraw();
}

void WindowHost::on_rotation(const ev::RotationGesture& e) {
  if (!pointer_) return;
  rt_->rotate(e.delta, pointer_->first, pointer_->second, gesture_phase(e.phase));
  request_redraw();
}

void WindowHost::on_double_tap() {
  if (!pointer_) return;
  rt_->smart_magnify(pointer_->first, pointer_->second);
  request_redraw();
}

void WindowHost::on_touch(const ev::Touch& e, float scale) {
  rt_->touch(e.id, runtime::host::TouchPhase(e.phase), float(e.x / scale), float(e.y / scale),
             touch_seconds());
  request_redraw();
}

void WindowHost::on_scale_changed(float scale) {
  if (win_->shadow) win_->shadow->redraw();  // every pixel is drawn anew
  const auto size = win_->window->inner_size();
  if (size.width && size.height) {
    const bool changed = win_->resize_surface(gpu_->device, size.width, size.height);
    const float lw = size.width / scale, lh = size.height / scale;
    if (changed || lw != rt_->window().view[0] || lh != rt_->window().view[1] ||
        scale != rt_->window().scale)
      rt_->resize(lw, lh, scale);
    place_traffic_lights();
  }
}

void WindowHost::on_theme(const ev::ThemeChanged& e) {
  if (rt_->window().dark != e.dark) {
    rt_->window().dark = e.dark;
    rt_->invalidate();
  }
  request_redraw();
}

void WindowHost::on_occluded(const ev::Occluded& e) {
  if (settings_.hidden_until_first_frame) return;
  win_->presume_shown = 0;
  win_->presumed.reset();
  const bool was = win_->occluded;
  win_->occluded = e.occluded;
  retry_.reset();
  signature_.reset();
  missed_backoff_ = std::chrono::milliseconds(250);
  rt_->window().visible = win_->shown && !e.occluded;
  if (!rt_->window().visible) rt_->window().last_frame_time.reset();
  if (e.occluded) {
    win_->stop_pacing();
    idle_ = true;
    return;
  }
  place_traffic_lights();
  if (!win_->link) make_link();
  if (was) {
    rt_->invalidate();
    request_redraw();
  } else if (rt_->needs_frame()) {
    request_redraw();
  }
}

void WindowHost::on_redraw(os::window::ActiveLoop& loop) {
  // The system lays the title bar out anew when a full-screen transition ends.
  if (win_->full_screen.take()) place_traffic_lights();
  draw(false);
  apply_requests(loop);
}

void WindowHost::wake(os::window::ActiveLoop& loop, const WakeEvent& event) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (!started_) return;
  if (win_ && !std::holds_alternative<wake::DisplayTick>(event)) win_->redraw_requested = false;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, wake::DisplayTick>) {
          awaiting_tick_ = false;
          if (win_ && win_->link && win_->link->running()) {
            draw(false);
            apply_requests(loop);
          }
        } else if constexpr (std::is_same_v<E, wake::RequestWake>) {
          serve_requests(loop);
          if (win_ && win_->shown) request_redraw();
        } else if constexpr (std::is_same_v<E, wake::LiveChange>) {
          // A draw waiting for the display link's tick runs on that tick; asking for a redraw on
          // every change would only wait again, and keep the loop from ever reaching the tick.
          const bool ticks = awaiting_tick_ && win_ && win_->link && win_->link->running();
          if (rt_->window().visible && win_ && win_->shown && !win_->occluded && !ticks)
            request_redraw();
        } else if constexpr (std::is_same_v<E, wake::Focus>) {
          if (win_ && win_->shown) {
            if (win_->window->is_minimized()) win_->window->set_minimized(false);
            win_->focus();
          }
        } else if constexpr (std::is_same_v<E, wake::MoveTo>) {
          if (!win_) return;
          const float s = backing_scale(*win_->window);
          win_->window->set_outer_position(
              {int32_t(std::lround(e.x * s)), int32_t(std::lround(e.y * s))});
          update_screen_origin();
        } else if constexpr (std::is_same_v<E, wake::Level>) {
          settings_.options.level = e.level;
          if (win_) win_->window->set_window_level(window::level_of(e.level));
        } else if constexpr (std::is_same_v<E, wake::FrameRequest>) {
          FrameRequest merged = rt_->window().frame_request.value_or(FrameRequest{});
          if (e.size) {
            merged.size = e.size;
            merged.animate = e.animate;
            merged.duration = e.duration;
            merged.delay = e.delay;
          }
          merged.center |= e.center;
          rt_->window().frame_request = merged;
          if (win_ && win_->shown) request_redraw();
          apply_requests(loop);
        } else if constexpr (std::is_same_v<E, wake::Accessibility>) {
          runtime::Core* core = rt_->core();
          if (win_ && win_->a11y && core &&
              a11y::accessibility_step(win_->a11y->link(), *core, settings_.key))
            request_redraw();
        }
      },
      event);
  store_visible();
}

}  // namespace quon::window
