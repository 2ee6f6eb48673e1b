// The dispatch of presses, clicks, the focus moves presses cause, presses inside text inputs,
// drags and keys. Each arm runs its handler with a fresh sink, merged only when a handler ran or
// focus moved.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "quon/element/handlers.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/input/press_clicks.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::input {

namespace {

std::string_view phase_name(element::Drag::Phase p) {
  switch (p) {
    case element::Drag::Phase::Down:
      return "Down";
    case element::Drag::Phase::Move:
      return "Move";
    case element::Drag::Phase::Up:
      break;
  }
  return "Up";
}

std::string_view outcome_name(DragOutcome o) {
  switch (o) {
    case DragOutcome::Copied:
      return "Copied";
    case DragOutcome::Moved:
      return "Moved";
    case DragOutcome::Linked:
      return "Linked";
    case DragOutcome::Cancelled:
      break;
  }
  return "Cancelled";
}

uint32_t pointer_word(PointerInfo p) {
  return uint32_t(p.button) | uint32_t(p.id) << 16;
}

// Runs `call` with a fresh sink for the live node's handler slot, merged when it ran.
template <class Slot, class Call>
bool run_slot(Core& rt, const std::string& key, Slot slot, Tx& fx, Call call) {
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
  if (!n) return false;
  // The handler may replace the element's handlers through a rebuild: the call keeps its own.
  const auto handler = el::handler_set::handlers_of(rt.nodes[*n].handlers).*slot;
  if (!handler) return false;
  Tx own = frame::new_tx(rt);
  call(handler, rt.handler_states(), own, *n);
  fx.merge(std::move(own));
  return true;
}

bool leaving_node(const Core& rt, uint32_t node) {
  return rt.scene.leaving(rt.nodes[node].id, rt.nodes[node].scene_slot);
}

bool drag_step(Core& rt, const std::string& key, PointerInfo pointer, element::Drag drag,
               bool repeated, Tx& fx) {
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
  if (!n) return false;
  const el::handler_set::DragMove handler =
      el::handler_set::handlers_of(rt.nodes[*n].handlers).on_drag;
  if (!handler) return false;
  Tx own = frame::new_tx(rt);
  if (drag.phase == element::Drag::Phase::Move) own.instant = true;
  own.pointer = pointer_word(pointer);
  own.repeated_step = repeated;
  drag.value = drag.phase == element::Drag::Phase::Down ? 0 : rt.input_state.pointer.carried_value;
  handler(rt.handler_states(), drag, own);
  input::own(rt).pointer.carried_value = drag.value;
  if (const std::optional<el::tx::Delay> d = std::exchange(own.drag_repeat, std::nullopt))
    request_drag_repeat(rt, key, double(d->secs), d->nanos);
  if (drag.phase != element::Drag::Phase::Move)
    event_log::push(rt.log, fmt::format("drag {} {}", phase_name(drag.phase), key));
  fx.merge(std::move(own));
  return true;
}

// The painted horizontal scroll of a single-line input.
float line_scroll(const Core& rt, const std::string& key) {
  const auto& scrolls = rt.paint_state.line_scrolls;
  const auto it = scrolls.find(key);
  return it == scrolls.end() ? 0.0f : it->second;
}

void select(edit::TextEdit& e, size_t anchor, size_t caret) {
  e.anchor = e.floor_boundary(anchor);
  e.caret = e.floor_boundary(caret);
}

bool input_press(Core& rt, const act::InputPress& a, Tx& fx) {
  InputClick& clicks = input::own(rt).input_click;
  ClickStep step = ClickStep::Place;
  uint8_t unit = 1;
  if (!clicks.steps.empty() && clicks.steps.front().key == a.key) {
    step = clicks.steps.front().step;
    unit = clicks.steps.front().unit;
    clicks.steps.pop_front();
    if (step == ClickStep::Nothing) return false;
  }
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, a.key);
  if (!n || !rt.nodes[*n].input) {
    clicks.drop_drag();
    return false;
  }
  Node& node = rt.nodes[*n];
  const bool single = node.input->single_line != 0;
  const text::TextLayout* layout = node.text_layout ? &*node.text_layout : nullptr;
  const float scroll = single ? line_scroll(rt, node.key_path) : 0.0f;
  edit::TextEdit& editor = node.input->edit;
  const auto line_mode = [&] {
    editor.line_mode = single ? edit::LineMode::SingleLine : edit::LineMode::MultiLine;
  };
  Tx own = frame::new_tx(rt);
  if (step == ClickStep::Place || step == ClickStep::Extend) {
    input::focus::set_focus(rt, a.key, false);
    line_mode();
    editor.pending_marks.reset();
    if (editor.preedit) {
      clicks.clear();
    } else if (layout) {
      const auto [offset, end] =
          input_click::hit(editor, *layout, single, a.point[0] + scroll, a.point[1], rt.scale);
      std::pair<size_t, size_t> selection;
      if (step == ClickStep::Extend) {
        clicks.granularity = Granularity::Characters;
        clicks.anchor_unit = {uint32_t(editor.anchor), uint32_t(editor.anchor)};
        selection = {editor.anchor, offset};
      } else {
        clicks.granularity = unit == 1   ? Granularity::Characters
                             : unit == 2 ? Granularity::Words
                                         : Granularity::Lines;
        selection = input_click::unit_at(editor, offset, end, clicks.granularity);
        clicks.anchor_unit = {uint32_t(selection.first), uint32_t(selection.second)};
      }
      select(editor, selection.first, selection.second);
    }
    own.instant = true;
    fx.merge(std::move(own));
    return true;
  }
  if (!rt.input_state.focus || *rt.input_state.focus != a.key) {
    clicks.drop_drag();
    return false;
  }
  line_mode();
  if (editor.preedit) {
    clicks.clear();
    return false;
  }
  if (!layout) return false;
  const auto [offset, end] =
      input_click::hit(editor, *layout, single, a.point[0] + scroll, a.point[1], rt.scale);
  const auto [c, d] = input_click::unit_at(editor, offset, end, clicks.granularity);
  const auto [ua, ub] = clicks.anchor_unit;
  const size_t anchor = c < ua ? ub : ua, caret = c < ua ? c : std::max<size_t>(d, ub);
  if (anchor == editor.anchor && caret == editor.caret) return false;
  select(editor, anchor, caret);
  own.instant = true;
  fx.merge(std::move(own));
  return true;
}

}  // namespace

void request_drag_repeat(Core& rt, const std::string& key, double seconds, uint32_t nanos) {
  PointerState& p = input::own(rt).pointer;
  if (!p.press_key || *p.press_key != key) return;
  const double due = input_now(rt) + seconds + double(nanos) / 1e9;
  p.drag_repeat = DragRepeatDue{key, due};
  frame::arm_wake_at(rt, due);
}

void queue_drag_repeat(Core& rt, double now) {
  InputState& in = input::own(rt);
  PointerState& p = in.pointer;
  if (!p.drag_repeat || now + 0.000001 < p.drag_repeat->due) return;
  p.drag_repeat.reset();
  if (!p.press_key) return;
  const std::optional<uint32_t> n = input::focus::node_by_key(rt, *p.press_key);
  if (!n) return;
  element::Drag d = drag_at(rt, *n, p.inside ? p.x : p.press_x, p.inside ? p.y : p.press_y);
  d.phase = element::Drag::Phase::Move;
  in.actions.push(act::DragRepeat{*p.press_key, p.button, d});
}

std::optional<bool> dispatch_pointer(Core& rt, const Action& a, Tx& fx) {
  using H = el::handler_set::Handlers;
  if (const auto* p = std::get_if<act::Press>(&a))
    return run_slot(rt, p->key, &H::on_press, fx, [&](const auto& h, States s, Tx& own, uint32_t) {
      event_log::push(rt.log, fmt::format("press {}", p->key));
      own.pointer = pointer_word(p->pointer);
      h(s, own);
    });
  if (const auto* p = std::get_if<act::DoublePress>(&a))
    return run_slot(rt, p->key, &H::on_double_press, fx,
                    [&](const auto& h, States s, Tx& own, uint32_t) {
                      event_log::push(rt.log, fmt::format("double press {}", p->key));
                      h(s, own);
                    });
  if (const auto* p = std::get_if<act::SecondaryPress>(&a)) {
    const std::optional<uint32_t> n = input::focus::node_by_key(rt, p->key);
    if (!n || leaving_node(rt, *n)) return false;
    return run_slot(rt, p->key, &H::on_secondary_press, fx,
                    [&](const auto& h, States s, Tx& own, uint32_t) {
                      event_log::push(rt.log, fmt::format("secondary press {}", p->key));
                      h(s, p->event, own);
                    });
  }
  if (const auto* l = std::get_if<act::Link>(&a)) return activate_link(rt, l->key, l->index, fx);
  if (const auto* l = std::get_if<act::LinkSecondary>(&a))
    return link_secondary_press(rt, l->key, l->index, fx, l->x, l->y);
  if (const auto* f = std::get_if<act::Focus>(&a)) {
    input::focus::set_focus(rt, f->key, false);
    return true;
  }
  if (const auto* f = std::get_if<act::FocusFollow>(&a)) {
    if (!f->key) return std::exchange(input::own(rt).hover_focus, false);
    input::focus::set_focus(rt, *f->key, false);
    input::own(rt).hover_focus = true;
    fx.instant = true;
    return true;
  }
  if (std::holds_alternative<act::Blur>(a)) {
    if (!rt.input_state.focus) return false;
    input::focus::set_focus(rt, std::nullopt, rt.input_state.focus_visible);
    return true;
  }
  if (const auto* p = std::get_if<act::InputPress>(&a)) return input_press(rt, *p, fx);
  if (const auto* d = std::get_if<act::DragStart>(&a))
    return run_slot(rt, d->key, &H::on_drag_start, fx,
                    [&](const auto& h, States s, Tx& own, uint32_t) { h(s, own); });
  if (const auto* d = std::get_if<act::DragMove>(&a))
    return drag_step(rt, d->key, d->pointer, d->drag, false, fx);
  if (const auto* d = std::get_if<act::DragRepeat>(&a))
    return drag_step(rt, d->key, d->pointer, d->drag, true, fx);
  if (const auto* d = std::get_if<act::DragEnd>(&a)) {
    event_log::push(rt.log, fmt::format("drag-end {} {}", outcome_name(d->outcome), d->key));
    return run_slot(rt, d->key, &H::on_drag_end, fx,
                    [&](const auto& h, States s, Tx& own, uint32_t) {
                      h(s, d->outcome == DragOutcome::Copied, own);
                    });
  }
  if (const auto* k = std::get_if<act::KeyInput>(&a)) {
    if (key_word::form(k->state) == key_word::Form::Clear) input::own(rt).held_key.reset();
    return physical_key(rt, k->state, k->part ? &*k->part : nullptr, fx);
  }
  if (const auto* k = std::get_if<act::KeyDown>(&a)) {
    if (check_held_key(rt, key_word::kNoCode, &k->event, k->repeat)) return false;
    if (!k->event.is(element::Key::Kind::Modifier)) note_key_down(rt, k->repeat);
    Tx own = frame::new_tx(rt);
    own.repeat = k->repeat;
    // A key the playground stage plays takes the playground's routing and is never a repeat.
    const bool handled = k->source == 1 ? playground::route_playground_key(rt, k->event, own)
                                        : route_key(rt, k->event, k->repeat, own);
    fx.merge(std::move(own));
    return handled;
  }
  if (const auto* k = std::get_if<act::KeyUp>(&a)) {
    Tx own = frame::new_tx(rt);
    const bool handled = route_key_up(rt, k->event, own);
    fx.merge(std::move(own));
    return handled;
  }
  return std::nullopt;
}

}  // namespace quon::runtime::input
