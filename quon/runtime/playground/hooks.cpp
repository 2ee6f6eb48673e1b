// The runtime's playground hooks.
#include "quon/runtime/playground/hooks.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_work.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/keys.h"
#include "quon/runtime/playground/slot.h"

namespace quon::runtime::playground {
namespace playground_hooks {

// Whether the node or an ancestor has an own key passing the test.
template <class Test>
bool under(const Core& rt, uint32_t node, Test test) {
  for (std::optional<uint32_t> i = node; i; i = rt.nodes[*i].parent)
    if (const std::optional<std::string>& k = rt.nodes[*i].key; k && test(*k)) return true;
  return false;
}

bool is_side(std::string_view key) {
  return key == "playground-side";
}

}  // namespace playground_hooks

namespace hk = playground_hooks;

bool is_stage(std::string_view key) {
  constexpr std::string_view prefix = "playground-stage-";
  if (!key.starts_with(prefix)) return false;
  std::string_view digits = key.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return false;
  }
  return true;
}

void sync_playground_focus(Core& rt) {
  const std::optional<std::string> focus = rt.input_state.focus;
  if (!rt.playground) return;
  if (!set_focus_key(rt.playground_focus, focus) || !focus || rt.input_state.hover_focus) return;
  uint8_t zone = kStoryList;
  if (const std::optional<uint32_t> node = runtime::input::focus::node_by_key(rt, *focus)) {
    if (hk::under(rt, *node, hk::is_side))
      zone = kSide;
    else if (hk::under(rt, *node, is_stage))
      zone = kStage;
  }
  if (std::exchange(rt.playground->keys.zone, zone) != zone) frame::want_commit(rt);
}

void note_slot_focus(Core& rt) {
  Slot* p = rt.playground.get();
  if (!p) return;
  bool slot = false;
  if (const std::optional<std::string>& focus = rt.input_state.focus) {
    std::string_view own = std::string_view(*focus).substr(focus->rfind('/') + 1);
    if (const std::optional<uint32_t> node = runtime::input::focus::node_by_key(rt, *focus)) {
      const std::optional<std::string>& key = rt.nodes[*node].key;
      own = key ? std::string_view(*key) : std::string_view();
    }
    slot = own.starts_with("playground-slot-");
  }
  if (std::exchange(p->slot_focused, slot) != slot) frame::want_commit(rt);
}

bool route_playground_key(Core& rt, const element::KeyEvent& key, element::el::tx::Tx& fx) {
  Slot* p = rt.playground.get();
  if (!p || !p->keys.open) return input::route_key(rt, key, false, fx);
  const uint8_t zone = p->keys.zone;
  std::optional<std::string> kept;
  if (const std::optional<std::string>& focus = rt.input_state.focus) {
    const std::optional<uint32_t> node = runtime::input::focus::node_by_key(rt, *focus);
    if (!node || !hk::under(rt, *node, is_stage)) kept = input::focus::set_aside(rt);
  }
  p->routing_key = true;
  p->keys.zone = kStage;
  const bool handled = input::route_key(rt, key, false, fx);
  p->routing_key = false;
  if (kept && !rt.input_state.focus) {
    input::focus::put_back(rt, kept);
    set_focus_key(rt.playground_focus, kept);
  }
  p->keys.zone = zone;
  note_slot_focus(rt);
  return handled;
}

bool in_playground_side(const Core& rt, uint32_t node) {
  return runtime::input::focus::tab_stop(rt, node) &&
         runtime::input::focus::is_focusable(rt, node) && hk::under(rt, node, hk::is_side);
}

std::vector<std::string> playground_side_keys(const Core& rt) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (in_playground_side(rt, i)) keys.push_back(rt.nodes[i].key_path);
  return keys;
}

void drain_requests(Core& rt, element::el::tx::Tx& fx) {
  if (fx.playground_requests.empty()) return;
  std::vector<Request> taken = std::exchange(fx.playground_requests, {});
  if (!rt.playground) return;
  fx.mark = 1;
  std::vector<Request>& queue = rt.playground->requests;
  queue.insert(queue.end(), std::make_move_iterator(taken.begin()),
               std::make_move_iterator(taken.end()));
  frame::want_commit(rt);
}

void queue_presses(Core& rt) {
  Slot* p = rt.playground.get();
  if (!p) return;
  p->press_count += p->presses.size();
  for (element::KeyEvent& key : std::exchange(p->presses, {})) {
    host::log_interaction(rt, "press " + element::debug_text(key.key));
    input::push_key_event(rt, std::move(key), 1);
  }
}

Queued before_apply(Core& rt) {
  sync_playground_focus(rt);
  Queued q;
  if (!rt.playground) return q;
  q.was_open = rt.playground->keys.open;
  using K = Request::Kind;
  for (const Request& r : rt.playground->requests) {
    q.moves |= r.kind == K::Open || r.kind == K::OpenAt || r.kind == K::Close ||
               r.kind == K::Toggle || r.kind == K::Show;
    q.replays |= r.kind == K::Replay || r.kind == K::Variant;
  }
  bool clear = q.moves;
  if (!clear && q.replays && rt.input_state.focus) {
    const std::optional<uint32_t> node =
        runtime::input::focus::node_by_key(rt, *rt.input_state.focus);
    clear = !node || !hk::under(rt, *node, hk::is_side);
  }
  if (clear && rt.input_state.focus) runtime::input::focus::set_focus(rt, std::nullopt, false);
  return q;
}

void after_apply(Core& rt, const Queued& queued, bool applied) {
  if (!rt.playground) return;
  if (applied && (queued.moves || queued.replays)) {
    // The whole view is replaced: what was on its way out goes at once, and no hover or press
    // of the old view carries over to the new one.
    for (const NodeId id : commit::live_keys(rt, rt.nodes))
      rt.scene.unmount(id);
    if (queued.was_open != rt.playground->keys.open)
      for (const Node& n : rt.nodes)
        rt.scene.unmount(n.id);
    input::hover_view_replaced(rt);
  }
  if (applied && rt.playground->wants_frames()) frame::arm_wake_at(rt, rt.now);
}

}  // namespace quon::runtime::playground
