// Delivering one queued action to the handler of the element it names, and the ordering of
// drag ends.
#include "quon/runtime/input/dispatch.h"

#include <chrono>
#include <iterator>
#include <string>
#include <utility>

#include "base/fatal.h"

#include "quon/element/handlers.h"
#include "quon/element/selection_change.h"
#include "quon/instrument/gate.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/drop.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/gestures.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/text_arms.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/playground/hooks.h"
#include "quon/runtime/settle/surface.h"
#include "quon/text/families.h"
#include "quon/text/text_system.h"

namespace quon::runtime::input {

namespace {

// The element an action names: the node with its key outside a leaving subtree, through the
// key and id maps, with a scan for a key the maps give to a leaving node.
std::optional<uint32_t> live_target(const Core& rt, std::string_view key) {
  if (const std::optional<uint32_t> i = commit::index_by_key(rt, key);
      i && !rt.in_exiting_subtree(*i))
    return i;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key && !rt.in_exiting_subtree(i)) return i;
  return std::nullopt;
}

}  // namespace

std::vector<Queued> order_drag_ends(std::vector<Queued> batch, std::vector<DragEndEntry> ends,
                                    uint64_t& depth) {
  std::vector<Queued> out;
  out.reserve(batch.size() + ends.size());
  size_t next = 0;
  auto emit_end = [&] {
    DragEndEntry& e = ends[next++];
    out.push_back({act::DragEnd{std::move(e.key), e.outcome}, std::nullopt});
  };
  for (Queued& q : batch) {
    if (q.kind() == ActionKind::DragStart) {
      const uint64_t d = depth;
      uint64_t emitted = 0;
      while (emitted < d && next < ends.size()) {
        emit_end();
        ++emitted;
      }
      depth = emitted == d ? 1 : d - emitted + 1;
    } else if (q.kind() == ActionKind::DragEnd && depth > 0) {
      --depth;
    }
    out.push_back(std::move(q));
  }
  while (next < ends.size()) {
    emit_end();
    if (depth > 0) --depth;
  }
  return out;
}

std::vector<Queued> take_batch(Core& rt, uint64_t& depth) {
  std::vector<DragEndEntry> ends = std::move(*rt.inbox);
  rt.inbox->clear();
  return order_drag_ends(input::own(rt).actions.take(), std::move(ends), depth);
}

el::handler_set::FlagAction remove_pending_entry(Core& rt, size_t index) {
  std::vector<KeptHoverChange>& kept = input::own(rt).kept_hover_changes;
  if (index >= kept.size())
    base::fatal("quon: kept hover-change index " + std::to_string(index) + " past its length " +
                std::to_string(kept.size()));
  el::handler_set::FlagAction handler = std::move(kept[index].handler);
  kept.erase(kept.begin() + std::ptrdiff_t(index));
  return handler;
}

std::optional<Tracked> tracked(const Core& rt, const Action& a) {
  using enum input::ActionKind;
  namespace ix = interaction;
  auto focus = [&]() -> std::optional<std::string_view> {
    if (!rt.input_state.focus) return std::nullopt;
    return *rt.input_state.focus;
  };
  auto key = [&]() -> std::optional<std::string_view> {
    const std::string* k = key_of(a);
    return k ? std::optional<std::string_view>(*k) : std::nullopt;
  };
  auto first = [](const std::vector<std::string>& targets) -> std::optional<std::string_view> {
    if (targets.empty()) return std::nullopt;
    return targets.front();
  };
  switch (kind_of(a)) {
    case KeyInput:
    case KeyDown:
      return Tracked{focused_input(rt) ? "key_edit" : "key", ix::kDiscrete, focus()};
    case TextInput:
      return Tracked{"key_edit", ix::kDiscrete, focus()};
    case PasteContent:
      return Tracked{"paste", ix::kDiscrete, focus()};
    case Dismiss:
      return Tracked{"dismiss", ix::kDiscrete, key()};
    case PointerMove:
      return Tracked{"on_pointer_move", ix::kMotion, key()};
    case Hover:
      return Tracked{"on_hover", ix::kMotion, key()};
    case HoverChange:
      return Tracked{"on_hover_change", ix::kMotion, key()};
    case SelectionChanged:
      return Tracked{"on_selection_change", ix::kDiscrete, key()};
    case Press:
      return Tracked{"on_press", ix::kDiscrete, key()};
    case DoublePress:
      return Tracked{"on_double_press", ix::kDiscrete, key()};
    case Link:
      return Tracked{"on_link", ix::kDiscrete, key()};
    case LinkSecondary:
      return Tracked{"on_link_secondary", ix::kDiscrete, key()};
    case SecondaryPress:
      return Tracked{"on_secondary_press", ix::kDiscrete, key()};
    case DragMove:
    case DragRepeat:
      return Tracked{"on_drag", ix::kGesture, key()};
    case DragStart:
      return Tracked{"on_drag_start", ix::kGesture, key()};
    case DragEnd:
      return Tracked{"on_drag_end", ix::kGesture, key()};
    case FileDrag:
      return Tracked{"on_drop_files", ix::kDiscrete, std::nullopt};
    case Wheel:
      return Tracked{"on_wheel", ix::kGesture, first(std::get<act::Wheel>(a).targets)};
    case Gesture:
      return Tracked{"gesture", ix::kGesture, first(std::get<act::Gesture>(a).targets)};
    default:
      return std::nullopt;
  }
}

bool run_action(Core& rt, const Queued& q, Tx& fx) {
  if (!instrument::gate::on() || !rt.turn_state.tracker) return dispatch_action(rt, q, fx);
  instrument::Tracker& tracker = *rt.turn_state.tracker;
  const std::optional<Tracked> t = tracked(rt, q.action);
  if (!t) return dispatch_action(rt, q, fx);
  const instrument::RouteInfo info =
      interaction::name_action(rt, tracker, t->target, t->name, t->kind);
  const auto start = std::chrono::steady_clock::now();
  const bool handled = dispatch_action(rt, q, fx);
  if (handled) {
    std::optional<std::chrono::steady_clock::time_point> at;
    if (q.time)
      at = std::chrono::steady_clock::time_point(std::chrono::seconds(q.time->secs) +
                                                 std::chrono::nanoseconds(q.time->nanos));
    tracker.noted(info, at, start, std::chrono::steady_clock::now() - start);
  }
  return handled;
}

bool dispatch_action(Core& rt, const Queued& q, Tx& fx) {
  using enum input::ActionKind;
  const Action& a = q.action;
  // Answers to the host's requests are addressed to their callbacks, not to an element.
  if (const auto* d = std::get_if<act::FileDialog>(&a))
    return host::answer_file_dialog(rt, d->id, d->result, rt.handler_states(), fx);
  if (const auto* c = std::get_if<act::Answer>(&a)) return host::run_pasteboard_answer(rt, *c, fx);
  if (const auto* h = std::get_if<act::HoverChange>(&a)) {
    // The record kept when the hover ended, first kept first taken; a live element's own
    // handler wins over it.
    std::optional<el::handler_set::FlagAction> kept;
    const auto& list = rt.input_state.kept_hover_changes;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].key != h->key) continue;
      kept = remove_pending_entry(rt, i);
      break;
    }
    const std::optional<uint32_t> live = live_target(rt, h->key);
    const el::handler_set::FlagAction* run = nullptr;
    if (live) run = &el::handler_set::handlers_of(rt.nodes[*live].handlers).on_hover_change;
    if (!run || !*run) run = kept ? &*kept : nullptr;
    // A leaving element still hears that it is no longer hovered.
    if ((!run || !*run) && !h->hovered)
      for (const Node& n : rt.nodes)
        if (n.key_path == h->key) {
          run = &el::handler_set::handlers_of(n.handlers).on_hover_change;
          break;
        }
    if (!run || !*run) return false;
    (*run)(rt.handler_states(), h->hovered, fx);
    return true;
  }
  if (const auto* w = std::get_if<act::Wheel>(&a)) return dispatch_wheel(rt, *w, fx);
  if (const auto* g = std::get_if<act::Gesture>(&a)) return dispatch_gesture(rt, *g, fx);
  if (const auto* f = std::get_if<act::FileDrag>(&a)) return run_file_drag(rt, *f, fx);
  if (const std::optional<bool> handled = dispatch_pointer(rt, a, fx)) return *handled;
  if (const std::optional<bool> handled = dispatch_text(rt, a, fx)) return *handled;
  std::optional<uint32_t> target;
  if (const auto* w = std::get_if<act::WindowFocus>(&a)) {
    if (!w->focused) input::own(rt).held_key.reset();
    if (!rt.nodes.empty()) target = 0;
  } else if (const std::string* key = key_of(a)) {
    target = live_target(rt, *key);
  }
  if (!target) return false;
  const Node& n = rt.nodes[*target];
  const Handlers& h = el::handler_set::handlers_of(n.handlers);
  const States s = rt.handler_states();
  switch (kind_of(a)) {
    case WindowFocus:
      if (!h.on_window_focus) return false;
      h.on_window_focus(s, std::get<act::WindowFocus>(a).focused, fx);
      return true;
    case Hover:
      if (!h.on_hover) return false;
      h.on_hover(s, fx);
      return true;
    case Dismiss: {
      if (!h.dismiss) return false;
      const el::handler_set::Action run = h.dismiss;
      input::focus::set_focus(rt, std::nullopt, rt.input_state.focus_visible);
      run(s, fx);
      return true;
    }
    case PointerMove:
      if (!h.on_pointer_move_local) return false;
      h.on_pointer_move_local(s, std::get<act::PointerMove>(a).event, fx);
      return true;
    case ScrollAtEnd:
      if (!h.on_scroll_end) return false;
      h.on_scroll_end(s, std::get<act::ScrollAtEnd>(a).at_end);
      return true;
    case ScrollNearEnd:
      if (!h.on_scroll_away) return false;
      h.on_scroll_away(s, std::get<act::ScrollNearEnd>(a).far);
      return true;
    case VisibleRange: {
      if (!h.on_visible_rows) return false;
      const auto& r = std::get<act::VisibleRange>(a);
      return h.on_visible_rows(s, uint32_t(r.start), uint32_t(r.end));
    }
    case LayoutTx:
    case Layout: {
      // The rectangle the delivery measured: window space, or screen space for a drawn read.
      const Rect& r = a.index() == size_t(LayoutTx) ? std::get<act::LayoutTx>(a).rect
                                                    : std::get<act::Layout>(a).rect;
      const auto& slot = a.index() == size_t(LayoutTx) ? h.on_layout_tx : h.on_drawn_layout_tx;
      if (!slot) return false;
      slot(s, quon::motion::Rect{r[0], r[1], r[2], r[3]}, fx);
      return true;
    }
    case DrawnLayoutTx: {
      if (!h.on_layout) return false;
      const Rect& r = std::get<act::DrawnLayoutTx>(a).rect;
      h.on_layout(s, quon::motion::Rect{r[0], r[1], r[2], r[3]});
      return true;
    }
    case SelectionChanged: {
      if (!h.on_selection_change) return false;
      const auto& c = std::get<act::SelectionChanged>(a);
      const element::SelectionChange event{c.selection, c.flags[0] != 0, c.flags[1] != 0};
      h.on_selection_change(s, event, fx);
      return true;
    }
    default:
      return false;
  }
}

void drain_requests(Core& rt, Tx& fx) {
  const bool staged = !fx.playground_requests.empty();
  playground::drain_requests(rt, fx);
  if (fx.title) host::request_title(rt, *std::exchange(fx.title, std::nullopt));
  // Clipboard work waits for the runtime's clipboard stage. A clear withdraws a held copy not
  // yet handed over, and asks the backend to clear the one it holds.
  if (std::exchange(fx.clear_copy, false)) host::request_clipboard_clear(rt);
  if (fx.rich_copy) host::request_clipboard_write(rt, *std::exchange(fx.rich_copy, std::nullopt));
  for (el::tx::ClipboardRead& read : fx.clipboard_reads)
    host::request_clipboard_read(rt, std::move(read));
  fx.clipboard_reads.clear();
  if (fx.tape) rt.tape = std::move(fx.tape);
  if (std::exchange(fx.blur, false)) {
    if (rt.input_state.focus) {
      input::own(rt).focus.reset();
      frame::want_commit(rt);
    }
  }
  for (auto& p : fx.popups)
    frame::queue_popup(rt, std::move(p));
  fx.popups.clear();
  for (auto& ask : fx.file_dialogs) {
    host::file_dialog::Ask& a = *ask;
    host::open_file_dialog(rt, std::move(a.request), std::move(a.callback));
  }
  fx.file_dialogs.clear();
  // New font families: every measured text and memoised subtree may change.
  if (auto f = std::exchange(fx.families, std::nullopt);
      f && !f->first.empty() && !f->second.empty()) {
    text::families::choose_families(f->first.front(), f->second.front());
    if (rt.text->follow_chosen()) {
      rt.memo.clear();
      rt.layout.mark_all_dirty();
      frame::want_commit(rt);
      frame::want_relayout(rt);
    }
  }
  if (fx.window_size) {
    const el::tx::Tx::WindowSize s = *std::exchange(fx.window_size, std::nullopt);
    host::WindowSize asked{s.width, s.height};
    // A sink that also staged playground requests resizes at once, as reduced motion does.
    if (s.animate && !rt.host_state.reduced_motion && !staged) {
      asked.duration = s.duration.value_or(0.3f);
      asked.delay = s.delay;
    }
    host::request_window_size(rt, asked);
  }
  if (auto on = std::exchange(fx.encode_srgb, std::nullopt);
      on && settle::use_srgb_encoding(rt, *on))
    frame::want_commit(rt);
  if (auto on = std::exchange(fx.glyph_switch, std::nullopt); on && host::set_glyph_switch(rt, *on))
    frame::want_commit(rt);
  host::pump_clipboard(rt);
}

}  // namespace quon::runtime::input
