// Hover against the hit list.
#include "quon/runtime/input/hover.h"

#include <algorithm>

#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

bool reacts_to_hover(const Node& n) {
  if (n.hover_fill.a > 0) return true;
  return n.handlers && (n.handlers->on_hover || n.handlers->on_hover_change);
}

namespace {

std::optional<uint32_t> live_node(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key && !rt.in_exiting_subtree(i)) return i;
  return std::nullopt;
}

bool has_pointer_handler(const Node& n) {
  if (!n.handlers) return false;
  const Handlers& h = *n.handlers;
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || bool(h.drag_out);
}

bool takes_input(const Core& rt, uint32_t i) {
  return !rt.in_exiting_subtree(i) && !rt.nodes[i].disabled && paint::in_modal_scope(rt, i);
}

// A hover that ends keeps the element's handler, which the action reports to even when the
// element leaves the tree before it runs.
void hover_ended(Core& rt, const Node& n) {
  rt.input_state.kept_hover_changes.push_back(
      {n.key_path, el::handler_set::handlers_of(n.handlers).on_hover_change});
  rt.input_state.actions.push(act::HoverChange{n.key_path, false});
}

}  // namespace

std::optional<uint32_t> pointer_target_at(const Core& rt, float x, float y) {
  const std::optional<uint32_t> hit = topmost_hit(rt, x, y);
  if (!hit) return std::nullopt;
  const Node& h = rt.nodes[*hit];
  const bool plain_text = h.text && h.selectable && !h.text->input_secure;
  if (h.input || !plain_text || has_pointer_handler(h) || links::link_at(rt, *hit, x, y))
    return hit;
  // Plain selectable text hands the press to the nearest interactive ancestor, unless a
  // leaving, disabled or modal ancestor comes first.
  for (std::optional<uint32_t> a = h.parent; a; a = rt.nodes[*a].parent) {
    const Node& n = rt.nodes[*a];
    if (!available(rt, *a) || n.dismiss || (n.handlers && n.handlers->dismiss)) return hit;
    if (has_pointer_handler(n) || (n.focus_spec && n.focus_spec->focusable)) return *a;
  }
  return hit;
}

cursor::Cursor pointer_target(const Core& rt) {
  const cursor::Cursor fallback = cursor::Kind(10);
  if (!rt.host_state.visible || !rt.input_state.pointer.inside) return fallback;
  const auto hit = pointer_target_at(rt, rt.input_state.pointer.x, rt.input_state.pointer.y);
  for (std::optional<uint32_t> i = hit; i; i = rt.nodes[*i].parent)
    if (const auto& h = rt.nodes[*i].handlers; h && h->cursor) return *h->cursor;
  return fallback;
}

std::optional<std::vector<uint32_t>> hovered_nodes(const Core& rt) {
  if (!rt.input_state.pointer.inside) return std::nullopt;
  const auto hit = pointer_target_at(rt, rt.input_state.pointer.x, rt.input_state.pointer.y);
  std::vector<uint32_t> chain;
  if (!hit) return chain;
  for (std::optional<uint32_t> i = *hit; i; i = rt.nodes[*i].parent)
    if (reacts_to_hover(rt.nodes[*i])) chain.push_back(*i);
  return chain;
}

HoverDecision hover_target(const Core& rt, std::optional<uint32_t>,
                           const std::optional<std::vector<uint32_t>>&) {
  const bool holding = (rt.input_state.pointer.pressed || rt.input_state.pointer.dragging) &&
                       rt.input_state.pointer.hover_key;
  return holding ? HoverDecision::Held : HoverDecision::Free;
}

void apply_hover(Core& rt, const std::vector<uint32_t>& chain, HoverDecision decision) {
  if (decision == HoverDecision::Held) return;
  std::vector<std::string> now;
  for (uint32_t i : chain)
    now.push_back(rt.nodes[i].key_path);
  auto& before = rt.input_state.pointer.hovered;
  for (const std::string& k : before) {
    if (std::find(now.begin(), now.end(), k) != now.end()) continue;
    if (const std::optional<uint32_t> n = live_node(rt, k))
      hover_ended(rt, rt.nodes[*n]);
    else
      rt.input_state.actions.push(act::HoverChange{k, false});
  }
  for (const std::string& k : now)
    if (std::find(before.begin(), before.end(), k) == before.end())
      rt.input_state.actions.push(act::HoverChange{k, true});
  before = std::move(now);
}

void forget_hover(Core& rt, const Node& node) {
  auto& hovered = rt.input_state.pointer.hovered;
  const auto at = std::find(hovered.begin(), hovered.end(), node.key_path);
  if (at == hovered.end()) return;
  hovered.erase(at);
  hover_ended(rt, node);
}

std::optional<uint32_t> live_node_for_input(const Core& rt, std::string_view key) {
  return focus::node_by_key(rt, key);
}

bool motion_pending(const Core& rt) {
  return rt.scene.store().running();
}

bool is_focusable(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  return n.focus_spec && n.focus_spec->focusable && takes_input(rt, node);
}

const edit::TextEdit* focused_input(const Core& rt) {
  const auto& focus = rt.input_state.focus;
  if (!focus) return nullptr;
  if (const std::optional<uint32_t> n = focus::node_by_key(rt, *focus); n && rt.nodes[*n].input)
    return &rt.nodes[*n].input->edit;
  const auto kept = rt.input_state.kept_inputs.find(*focus);
  return kept == rt.input_state.kept_inputs.end() ? nullptr : &kept->second;
}

bool wants_text_input(const Core& rt) {
  const edit::TextEdit* input = focused_input(rt);
  if (!input) return rt.input_state.window_composition.value_or(false);
  return input->preedit.has_value();
}

HoverDecision hover_at(Core& rt) {
  PointerState& p = rt.input_state.pointer;
  if (p.hover_hold && !motion_pending(rt)) p.hover_hold = false;
  std::optional<uint32_t> target = pointer_target_at(rt, p.x, p.y);
  const auto chain = hovered_nodes(rt);
  const HoverDecision held = hover_target(rt, target, chain);
  p.hover_held = held;
  if (chain) apply_hover(rt, *chain, held);
  if (held == HoverDecision::Held) {
    if (!p.hover_key) return held;
    target = live_node_for_input(rt, *p.hover_key);
  }
  if (target) {
    const std::string& key = rt.nodes[*target].key_path;
    if (p.hover_key && *p.hover_key == key) return held;
    p.hover_key = key;
    rt.input_state.actions.push(act::Hover{key});
  } else {
    if (!p.hover_key) return held;
    p.hover_key.reset();
  }
  // Focus by hover: the nearest focusable element from the target up decides.
  if (target) {
    for (std::optional<uint32_t> i = *target; i; i = rt.nodes[*i].parent) {
      const Node& n = rt.nodes[*i];
      if (!n.focus_spec || !n.focus_spec->focusable) continue;
      if (!n.focus_spec->highlight || !focus::is_focusable(rt, *i) || focused_input(rt)) break;
      if (rt.input_state.focus && *rt.input_state.focus == n.key_path && rt.input_state.hover_focus)
        return held;
      rt.input_state.actions.push(act::FocusFollow{n.key_path});
      return held;
    }
  }
  if (rt.input_state.hover_focus) rt.input_state.actions.push(act::FocusFollow{});
  return held;
}

}  // namespace quon::runtime::input
