// Which input reaches the overlay's runtime: window events, the pointer the panel observes
// outside the event stream, the pointer-input mode with its regions, and the cursor.
#include <cmath>
#include <string>
#include <utility>

#include "base/log.h"
#include "quon/platform/preferences.h"
#include "quon/window/drag_out.h"
#include "quon/window/host.h"
#include "quon/window/keys.h"
#include "quon/window/options.h"
#include "quon/window/overlay/host.h"

namespace quon::window::overlay {
namespace {

namespace ev = os::window::event;

bool inside(float x, float y, float w, float h) {
  return x >= 0 && y >= 0 && x < w && y < h;
}

}  // namespace

bool OverlayHostCore::pointer_move(float x, float y) {
  const std::pair<float, float> at{x, y};
  if (pointer_ == at) return false;
  pointer_ = at;
  return rt_->overlay_pointer_moved(x, y) || rt_->needs_frame();
}

void OverlayHostCore::pointer_leave() {
  pointer_.reset();
  rt_->pointer_left();
}

void OverlayHostCore::press(float x, float y, uint64_t modifiers) {
  pressed_ = true;
  rt_->pointer_pressed(modifiers, x, y);
}

void OverlayHostCore::release(float x, float y) {
  pressed_ = false;
  rt_->release_at(x, y);
}

void OverlayHostCore::set_runtime_visible(bool visible) {
  rt_->window().visible = visible;
  if (!visible) rt_->window().frames = 0;
}

void OverlayHostCore::apply_input_mode() {
  if (pressed_ || !pending_mode_) return;
  if (!panel_) {
    mode_ = *std::exchange(pending_mode_, std::nullopt);
    return;
  }
  if (panel_->pointer().captured()) return;
  mode_ = *std::exchange(pending_mode_, std::nullopt);
  panel_->set_input(panel_input(resolve_input_mode(mode_, cfg_.interactive)));
  if (ws_) panel_->set_regions(regions_);
}

bool OverlayHostCore::pointer_over() const {
  if (!pointer_) return false;
  const auto [x, y] = *pointer_;
  if (!inside(x, y, cfg_.frame.width, cfg_.frame.height)) return false;
  if (resolve_input_mode(mode_, cfg_.interactive) != InputMode::Regions || pressed_) return true;
  for (const Region& r : regions_)
    if (x >= r[0] && y >= r[1] && x < r[2] && y < r[3]) return true;
  return false;
}

void OverlayHostCore::update_cursor() {
  if (!ws_) return;
  const bool pass = resolve_input_mode(mode_, cfg_.interactive) == InputMode::PassThrough;
  const bool apply = !pass && shown_ && pointer_over();
  // The runtime's cursor is the arrow until cursor requests reach this runtime.
  const std::optional<os::window::CursorIcon> wanted =
      apply ? std::optional(os::window::CursorIcon::Default) : std::nullopt;
  if (apply) ws_->window->set_cursor(*wanted);
  // The overlay asks only for the arrow over its parts that take the pointer.
  if (panel_)
    panel_->set_cursor(wanted ? std::optional(cursor::Cursor(cursor::Kind::Arrow)) : std::nullopt);
}

void OverlayHostCore::pointer_button(bool pressed, std::optional<Click> click) {
  if (pressed) {
    if (click) pointer_ = std::pair{click->x, click->y};
    if (pointer_) {
      press(pointer_->first, pointer_->second, modifier_word(modifiers_));
      rt_->set_modifier_word(modifiers_only_word(modifiers_));
    }
  } else {
    if (click)
      release(click->x, click->y);
    else if (pointer_)
      release(pointer_->first, pointer_->second);
  }
  needs_redraw_ = true;
}

void OverlayHostCore::start_drag_out() {
  const bool taken = drag_out::start(
      *rt_, ws_ ? ws_->window.get() : nullptr,
      [this]() -> std::optional<drag_out::Canvas> {
        if (!renderer_ || !gpu_) return std::nullopt;
        // The present worker is done with the renderer before the picture reuses it.
        ws_->live.settle();
        return drag_out::Canvas{gpu_.get(), &renderer_->renderer, &ws_->config};
      },
      request_waker_);
  if (!taken) return;
  needs_redraw_ = true;
  // The native drag holds the pointer now: no release comes back to the overlay.
  pressed_ = false;
  if (!ws_) return;
  if (panel_) panel_->pointer_released();
  apply_input_mode();
  update_cursor();
}

void OverlayHostCore::deliver_drag_outcomes() {
  const std::shared_ptr<std::vector<runtime::input::DragEndEntry>> outcomes = rt_->drag_outcomes();
  if (!outcomes || outcomes->empty()) return;
  needs_redraw_ = true;
  idle_ = false;
  frame_now();
}

void OverlayHostCore::observe_pointer() {
  if (!shown_ || !ws_ || !panel_) return;
  panel_->observe_pointer(now(), !occluded_);
  if (auto r = panel_->take_released(); r && pressed_) {
    release(r->first, r->second);
    needs_redraw_ = true;
  }
  auto m = panel_->take_pending();
  if (!m || (pointer_ && *pointer_ == *m)) return;
  if (pressed_ || inside(m->first, m->second, cfg_.frame.width, cfg_.frame.height)) {
    if (pointer_move(m->first, m->second)) needs_redraw_ = true;
    start_drag_out();
  } else if (pointer_) {
    pointer_leave();
    needs_redraw_ = true;
  }
  if (cfg_.follow_pointer && cfg_.placement.kind == Placement::Kind::Pointer) {
    const SizePoints before{cfg_.frame.width, cfg_.frame.height};
    if (resolve_size() != before)
      resize();
    else if (loop_)
      place_panel();
    moved();
  }
}

void OverlayHostCore::handle_window_event(os::window::ActiveLoop& loop, os::window::WindowId,
                                          const os::window::WindowEvent& event) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  window_event(event);
  sync_secure_input();
}

void OverlayHostCore::feed_fn_key() {
  if (!ws_ || !ws_->fn_key) return;
  const std::vector<bool> noted = ws_->fn_key->take();
  // Like its other keys: only a shown overlay that takes keys hears them.
  if (!cfg_.accepts_keys || !shown_) return;
  for (const bool pressed : noted) {
    const uint64_t word = modifier_word(modifiers_) | uint64_t(pressed) << 40 |
                          uint64_t(os::window::KeyCode::Fn) << 56;
    if (rt_->key_input(word, std::nullopt, std::nullopt)) needs_redraw_ = true;
  }
}

void OverlayHostCore::sync_secure_input() {
  secure_input_.set(ws_ && shown_ && cfg_.accepts_keys && rt_->window_active() &&
                    rt_->focused_input_concealed());
}

void OverlayHostCore::window_event(const os::window::WindowEvent& event) {
  const bool geometry = std::holds_alternative<ev::Moved>(event) ||
                        std::holds_alternative<ev::ScaleFactorChanged>(event) ||
                        std::holds_alternative<ev::Occluded>(event);
  if (geometry && ws_ && ws_->link) ws_->link->update_display(current_display());

  if (const auto* o = std::get_if<ev::Occluded>(&event)) {
    const bool occluded = panel_ ? panel_->occluded() : o->occluded;
    if (occluded) {
      if (!hide_at_ && !occluded_) set_occluded(true);
    } else if (occluded_) {
      set_occluded(false);
    }
    return;
  }
  if (const auto* f = std::get_if<ev::Focused>(&event)) {
    if (ws_ && ws_->a11y) ws_->a11y->focus(f->focused);
    if (panel_ && f->focused != panel_->is_key()) return;
    rt_->set_window_active(f->focused);
    const WindowRequest request = std::exchange(rt_->window().window_request, WindowRequest::None);
    if (request == WindowRequest::Close) {
      hide(std::chrono::nanoseconds(0));
      return;
    }
    if (request == WindowRequest::Quit && loop_) {
      loop_->exit();
      return;
    }
  }
  if (std::holds_alternative<ev::Resized>(event) || std::holds_alternative<ev::Moved>(event) ||
      std::holds_alternative<ev::ScaleFactorChanged>(event))
    moved();
  if (const auto* t = std::get_if<ev::ThemeChanged>(&event)) {
    dark_ = t->dark;
    if (rt_->window().dark != dark_) {
      rt_->window().dark = dark_;
      rt_->invalidate();
    }
    needs_redraw_ = true;
    return;
  }
  if (!shown_) return;

  const bool pass = resolve_input_mode(mode_, cfg_.interactive) == InputMode::PassThrough;
  if (std::holds_alternative<ev::Resized>(event) ||
      std::holds_alternative<ev::RedrawRequested>(event)) {
    reread_appearance();
    needs_redraw_ = true;
  } else if (std::holds_alternative<ev::Focused>(event)) {
    // The runtime's activation entry above queued its focus change, a loss among them.
    rt_->set_scroll_bar_style(platform::scroll_bars::current());
    needs_redraw_ = true;
  } else if (const auto* k = std::get_if<ev::KeyboardInput>(&event)) {
    if (!cfg_.accepts_keys) return;
    // Byte 7 is 255 for a key without a physical code.
    const uint8_t code = k->key.code ? uint8_t(*k->key.code) : 255;
    const uint64_t word = modifier_word(modifiers_) | uint64_t(k->key.pressed) << 40 |
                          uint64_t(k->key.repeat) << 48 | uint64_t(code) << 56;
    if (auto mapped = keys::map_key(k->key.logical, modifiers_)) {
      // The runtime's key entries, as the main window's keys take them: a key with a physical
      // code as its key word, pressed or released. A key without one is the key action of the
      // word and its base value when pressed while the runtime takes keys as they come, a key
      // event when pressed while text input is active or work waits, and its key-up when
      // released.
      bool effect = true;
      if (k->key.code || (k->key.pressed && !rt_->text_input_active() && !rt_->needs_frame()))
        effect = rt_->key_input(word, mapped, keys::key_base(k->key));
      else if (k->key.pressed)
        rt_->push_key_event(*mapped);
      else
        effect = rt_->key_up(*mapped);
      if (effect) needs_redraw_ = true;
    }
  } else if (const auto* m = std::get_if<ev::ModifiersChanged>(&event)) {
    modifiers_ = m->state;
    if (rt_->modifiers_changed(modifiers_only_word(modifiers_))) needs_redraw_ = true;
  } else if (const auto* c = std::get_if<ev::CursorMoved>(&event)) {
    if (pass) return;
    const float s = ws_ ? ws_->scale : 1;
    if (pointer_move(float(c->x / s), float(c->y / s))) needs_redraw_ = true;
    start_drag_out();
  } else if (std::holds_alternative<ev::CursorLeft>(event)) {
    if (pass) return;
    pointer_leave();
    needs_redraw_ = true;
  } else if (const auto* b = std::get_if<ev::MouseInput>(&event)) {
    if (b->button != os::window::MouseButton::Left) return;
    std::optional<Click> click;
    if (panel_)
      if (const auto at = panel_->take_click(b->pressed)) click = Click{at->first, at->second};
    if (!pass) pointer_button(b->pressed, click);
    if (!b->pressed && panel_) panel_->pointer_released();
    apply_input_mode();
  } else if (const auto* sc = std::get_if<ev::ScaleFactorChanged>(&event)) {
    if (gpu_) resize_surface(float(sc->scale_factor));
  }
}

}  // namespace quon::window::overlay

namespace quon::window::overlay {

// The accessibility step, then the send step, at the end of every tick; a queued action asks
// for another frame, which runs it.
bool OverlayHostCore::serve_accessibility() {
  if (!ws_ || !ws_->a11y) return false;
  runtime::Core* core = rt_->core();
  if (!core) return false;
  const bool queued = a11y::accessibility_step(ws_->a11y->link(), *core, cfg_.key);
  a11y::send_step(*ws_->a11y, *core);
  if (queued) {
    rt_->invalidate();
    needs_redraw_ = true;
  }
  return queued;
}

}  // namespace quon::window::overlay
