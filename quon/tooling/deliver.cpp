// Script event delivery: the target point and the runtime entry of every event kind.
#include "quon/tooling/deliver.h"

#include <algorithm>

#include "base/escape.h"
#include "quon/clipboard/content.h"
#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/action.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/gestures.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/keycaps.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/input/scripted.h"
#include "quon/runtime/scroll/wheel.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/tooling/args.h"

namespace quon::tooling::headless {

namespace {

namespace in = runtime::input;
namespace kw = runtime::input::key_word;
using Pointer = ScriptInput::Pointer;

// Pointer sub-kinds (ScriptInput::Pointer).
enum : uint8_t {
  kWheelLines = 0,
  kWheelPixels = 1,
  kMove = 2,
  kPrimaryDown = 3,
  kPrimaryUp = 4,
  kSecondaryDown = 5,
  kSecondaryUp = 6,
  kScroll = 7,
  kFling = 8,
  kScrollXY = 9,
  kFlingXY = 10,
  kMagnify = 12,
  kRotate = 13,
  kSmartMagnify = 14,
  kOtherDown = 15,
  kOtherUp = 16,
};

// The kinds that, without a target, act where the runtime's pointer is.
bool at_runtime_pointer(uint8_t kind) {
  switch (kind) {
    case kWheelLines:
    case kWheelPixels:
    case kScroll:
    case kFling:
    case kScrollXY:
    case kFlingXY:
    case kMagnify:
    case kRotate:
    case kSmartMagnify:
      return true;
    default:
      return false;
  }
}

const script::Target* target_of(const ScriptInput& input) {
  if (const auto* p = std::get_if<Pointer>(&input.value)) return &p->target;
  if (const auto* d = std::get_if<ScriptInput::DragOver>(&input.value)) return &d->target;
  if (const auto* d = std::get_if<ScriptInput::Drop>(&input.value)) return &d->target;
  return nullptr;
}

// A press another button holds stays, the pointer moving to the point.
void primary_up(runtime::Core& rt, Point at) {
  in::release_at(rt, at.x, at.y);
}

// The pixel size a PNG's header gives; zero when it is too short to tell.
std::pair<uint32_t, uint32_t> png_size(const std::vector<uint8_t>& png) {
  if (png.size() < 24) return {0, 0};
  const auto be = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
           uint32_t(png[at + 3]);
  };
  return {be(16), be(20)};
}

void paste(runtime::Core& rt, const script::PasteContent& content) {
  clipboard::ClipboardContent c = clipboard::ClipboardContent::plain(content.text);
  if (content.html) c.html.emplace(clipboard::zeroing(*content.html));
  if (content.rtf) c.rtf.emplace(clipboard::zeroing(*content.rtf));
  if (content.png) {
    const auto [w, h] = png_size(*content.png);
    c.image = clipboard::ClipboardImage{content.png, w, h};
  }
  in::queue_paste(rt, clipboard::untrusted(std::move(c)));
}

void resize(runtime::Core& rt, const ScriptInput::Resize& step, Delivery& d) {
  const std::pair<float, float> now{rt.viewport[0], rt.viewport[1]};
  if (!d.base || (step.dw == 0 && step.dh == 0)) d.base = now;
  const float w = std::max(d.base->first + step.dw, 1.0f);
  const float h = std::max(d.base->second + step.dh, 1.0f);
  runtime::host::resize(rt, w, h, rt.scale);
}

std::expected<void, std::string> pointer(runtime::Core& rt, const Pointer& p, Point at,
                                         Delivery& d) {
  switch (p.kind) {
    case kMove:
      runtime::input::pointer_motion(rt, true, at.x, at.y);
      break;
    case kPrimaryDown:
      runtime::input::pointer_pressed(rt, at.x, at.y);
      d.pointer = at;
      break;
    case kPrimaryUp:
      primary_up(rt, at);
      break;
    case kSecondaryDown:
      runtime::input::secondary_pressed(rt, at.x, at.y);
      d.pointer = at;
      break;
    case kSecondaryUp:
      runtime::input::secondary_released(rt, at.x, at.y);
      break;
    case kOtherDown:
      in::gesture_event(rt, in::PointerButton(p.button), 0, at.x, at.y);
      d.pointer = at;
      break;
    case kOtherUp: {
      const auto button = in::PointerButton(p.button);
      if (button == in::PointerButton::Primary)
        primary_up(rt, at);
      else if (button == in::PointerButton::Secondary)
        runtime::input::secondary_released(rt, at.x, at.y);
      else if (rt.input_state.pointer.press_key && rt.input_state.pointer.button.button == button)
        in::pointer_button(rt, {button, 0}, at.x, at.y);
      break;
    }
    case kScroll:
    case kScrollXY:
      wheel(rt, at, p.a, p.b);
      break;
    case kFling:
    case kFlingXY:
      if (p.a == 0)
        in::fling(rt, at.x, at.y, p.b);
      else
        in::fling_x(rt, at.x, at.y, p.a, p.b);
      break;
    case kWheelLines:
    case kWheelPixels: {
      runtime::scroll::WheelInput w;
      w.dx = p.a;
      w.dy = p.b;
      w.x = at.x;
      w.y = at.y;
      w.phase = p.phase;
      const element::Modifiers& m = p.modifiers;
      w.modifiers = {uint8_t(m.shift), uint8_t(m.cmd), uint8_t(m.alt), uint8_t(m.ctrl),
                     uint8_t(m.logo)};
      w.precise = p.kind == kWheelPixels;
      runtime::scroll::scroll_wheel(rt, w);
      break;
    }
    case kMagnify:
      in::magnify(rt, p.a, at.x, at.y, p.phase);
      break;
    case kRotate:
      in::rotate(rt, p.a, at.x, at.y, p.phase);
      break;
    case kSmartMagnify:
      in::smart_magnify(rt, at.x, at.y);
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

std::string no_element_message(const std::string& key) {
  return "script: no element with key " + base::debug_quoted(key);
}

std::optional<Point> try_target_point(const runtime::Core& rt, const ScriptInput& input,
                                      const Delivery& delivery) {
  const script::Target* target = target_of(input);
  if (!target) return delivery.pointer;
  if (const auto* at = std::get_if<script::At>(target)) return Point{at->x, at->y};
  if (const auto* keyed = std::get_if<script::Keyed>(target)) {
    const auto centre = runtime::selection::keyed::rect_of_key(rt, keyed->key);
    if (!centre) return std::nullopt;
    return Point{(*centre)[0], (*centre)[1]};
  }
  const auto* p = std::get_if<Pointer>(&input.value);
  if (p && at_runtime_pointer(p->kind)) {
    const auto& ptr = rt.input_state.pointer;
    return ptr.inside ? Point{ptr.x, ptr.y} : Point{};
  }
  const auto& offset = std::get<script::None>(*target);
  return Point{delivery.pointer.x + offset.x, delivery.pointer.y + offset.y};
}

Point target_point(const runtime::Core& rt, const ScriptInput& input, const Delivery& delivery) {
  if (auto p = try_target_point(rt, input, delivery)) return *p;
  args::die(no_element_message(std::get<script::Keyed>(*target_of(input)).key));
}

uint64_t key_word_of(const element::PhysicalInput& input) {
  using P = element::PhysicalInput;
  if (const auto* t = std::get_if<P::Transition>(&input.value))
    return kw::key(t->modifiers, t->pressed, t->repeat, t->code);
  if (const auto* m = std::get_if<P::ModifiersChanged>(&input.value))
    return kw::modifiers_only(m->modifiers);
  return kw::kClear;
}

bool has_wheel_handlers(const runtime::Core& rt) {
  for (const runtime::Node& n : rt.nodes) {
    const auto& h = el::handler_set::handlers_of(n.handlers);
    if (h.canvas_input && h.canvas_input->on_wheel) return true;
  }
  return false;
}

void wheel(runtime::Core& rt, Point at, float dx, float dy) {
  if (dx == 0) {
    if (!has_wheel_handlers(rt)) {
      in::wheel(rt, at.x, at.y, dy);
      return;
    }
    if (dy == 0) return;
  }
  runtime::scroll::WheelInput w;
  w.dx = dx;
  w.dy = dy;
  w.x = at.x;
  w.y = at.y;
  w.precise = true;
  runtime::scroll::scroll_wheel(rt, w);
}

void drop_files(runtime::Core& rt, Point at, const ScriptInput& input) {
  const std::array<float, 2> point{at.x, at.y};
  if (const auto* over = std::get_if<ScriptInput::DragOver>(&input.value)) {
    if (!rt.host_state.file_drag.active)
      runtime::host::file_drag_enter(rt, over->paths, point);
    else
      runtime::host::file_drag_moved(rt, point);
  } else if (const auto* drop = std::get_if<ScriptInput::Drop>(&input.value)) {
    runtime::host::file_drag_dropped(rt, drop->paths, point);
  } else if (rt.host_state.file_drag.active) {
    runtime::host::file_drag_cancelled(rt);
  }
}

std::expected<void, std::string> try_deliver(runtime::Core& rt, const ScriptInput& input, Point at,
                                             Delivery& delivery, const Services& services) {
  return std::visit(
      [&](const auto& v) -> std::expected<void, std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, script::Focus>) {
          if (services.focus)
            services.focus(v.focused);
          else
            runtime::frame::set_window_active(rt, v.focused);
        } else if constexpr (std::is_same_v<T, script::Reopen>) {
          if (services.reopen) services.reopen();
        } else if constexpr (std::is_same_v<T, script::Menu>) {
          if (!services.menu) return {};
          if (auto r = services.menu(v.item); !r)
            return std::unexpected("script menu: " + r.error());
        } else if constexpr (std::is_same_v<T, script::PopupAnswer>) {
          if (auto r = runtime::host::popup_menu_pick(rt, v.id); !r)
            return std::unexpected("script pop-up menu: " + r.error().message());
        } else if constexpr (std::is_same_v<T, script::FileDialogAnswer>) {
          if (auto r = runtime::host::answer_open_file_dialog(rt, v.path); !r)
            return std::unexpected("script file dialog: " + r.error().message());
        } else if constexpr (std::is_same_v<T, script::Physical>) {
          // An Escape press that cancels the press in progress goes no further.
          in::set_modifier_word(rt, key_word_of(v.input));
        } else if constexpr (std::is_same_v<T, script::ShortcutPress>) {
          if (!services.shortcut) return {};
          if (auto r = services.shortcut(v.chord); !r)
            return std::unexpected("script shortcut: " + r.error());
        } else if constexpr (std::is_same_v<T, ScriptInput::KeyDown>) {
          const element::KeyEvent event{v.key, v.modifiers};
          if (v.code) {
            const uint64_t word = kw::key(v.modifiers, v.pressed, v.repeat, *v.code);
            in::set_modifiers(rt, word);
            in::key_input(rt, word, event, v.base);
          } else if (v.repeat) {
            // Queued as the key action itself, past push_key_event's Escape check.
            in::queue_key_repeat(rt, event);
          } else {
            in::push_key_event(rt, event);
          }
        } else if constexpr (std::is_same_v<T, ScriptInput::KeyUp>) {
          in::key_up(rt, element::KeyEvent{v.key, v.modifiers});
        } else if constexpr (std::is_same_v<T, ScriptInput::PasteText>) {
          paste(rt, script::PasteContent{v.text, {}, {}, {}});
        } else if constexpr (std::is_same_v<T, script::Paste>) {
          paste(rt, v.content);
        } else if constexpr (std::is_same_v<T, Pointer>) {
          return pointer(rt, v, at, delivery);
        } else if constexpr (std::is_same_v<T, ScriptInput::DragOver> ||
                             std::is_same_v<T, ScriptInput::Drop> ||
                             std::is_same_v<T, ScriptInput::DragLeave>) {
          drop_files(rt, at, input);
        } else if constexpr (std::is_same_v<T, ScriptInput::Resize>) {
          resize(rt, v, delivery);
        }
        return {};
      },
      input.value);
}

// Shows a delivered event on the keystroke overlay.
void show_on_overlay(runtime::input::keycaps::Overlay& overlay, const ScriptInput& in, Point at,
                     bool concealed) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ScriptInput::KeyDown>) {
          if (v.pressed) overlay.key(element::KeyEvent{v.key, v.modifiers}, in.time, concealed);
        } else if constexpr (std::is_same_v<T, script::ShortcutPress>) {
          // A named chord goes to the application's shortcuts, never into the field.
          overlay.chord(v.chord, in.time);
        } else if constexpr (std::is_same_v<T, script::Physical>) {
          using P = element::PhysicalInput;
          const auto* t = std::get_if<P::Transition>(&v.input.value);
          if (!t || !t->pressed) return;
          if (auto chord = element::Shortcut::from_physical_key(t->code, t->modifiers))
            overlay.chord(*chord, in.time, concealed);
        } else if constexpr (std::is_same_v<T, ScriptInput::Pointer>) {
          if (v.kind == 3) overlay.press(in.time, at.x, at.y);
        }
      },
      in.value);
}

bool secure_focus(const runtime::Core& rt) {
  const edit::TextEdit* input = in::focused_input(rt);
  return input && input->secure;
}

void OverlayFeed::show(runtime::input::keycaps::Overlay& overlay, bool secure_after) {
  for (const Pending& p : pending_)
    show_on_overlay(overlay, *p.input, p.at, p.secure || secure_after);
  pending_.clear();
}

void deliver(runtime::Core& rt, const ScriptInput& input, Point at, Delivery& delivery,
             const Services& services) {
  if (auto r = try_deliver(rt, input, at, delivery, services); !r) args::die(r.error());
}

}  // namespace quon::tooling::headless
