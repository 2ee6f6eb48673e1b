// Hover against the hit list.
#include "quon/runtime/input/hover.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "quon/motion/ids.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/paint/hover.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/placement.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/paint/tracks.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

bool reacts_to_hover(const Node& n) {
  if (n.hover_fill.a > 0) return true;
  return n.handlers && (n.handlers->on_hover || n.handlers->on_hover_change);
}

namespace {

bool has_pointer_handler(const Node& n) {
  if (!n.handlers) return false;
  const Handlers& h = *n.handlers;
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || bool(h.drag_out);
}

bool takes_input(const Core& rt, uint32_t i) {
  return !rt.in_exiting_subtree(i) && !rt.nodes[i].disabled && paint::in_modal_scope(rt, i);
}

// The press state the pointer entries keep: the key of the element holding the primary press,
// that of the element under a held secondary button, and whether the pointer is over the
// pressed element.
const std::optional<std::string>& pressed_key(const Core& rt) {
  return rt.input_state.pointer.press_key;
}
const std::optional<std::string>& secondary_key(const Core& rt) {
  return rt.input_state.pointer.secondary_key;
}
bool press_over(const Core& rt) {
  return rt.input_state.pointer.press_over;
}
const std::optional<std::string>& press_or_secondary(const Core& rt) {
  return pressed_key(rt) ? pressed_key(rt) : secondary_key(rt);
}

// Set by the fling and set-pointer entries while runtime motion runs: no hold then.
bool hold_suppressed(const Core& rt) {
  return rt.turn_state.content_moving;
}

bool can_take_input(const Core& rt, uint32_t i) {
  return !rt.nodes[i].disabled && paint::in_modal_scope(rt, i);
}

bool leaving(const Core& rt, uint32_t i) {
  return rt.scene.leaving(rt.nodes[i].id, rt.nodes[i].scene_slot);
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool erase_first(std::vector<std::string>& keys, std::string_view key) {
  const auto at = std::find(keys.begin(), keys.end(), key);
  if (at == keys.end()) return false;
  keys.erase(at);
  return true;
}

bool has_hover_change(const Node& n) {
  return n.handlers && n.handlers->on_hover_change;
}

// A delay in seconds: not a number and negative count 0, and the longest is 10^6 s.
double delay_of(float d) {
  if (!(d > 0)) return 0;
  return std::min(double(d), 1e6);
}

bool delayed(const Node& n) {
  const auto& d = el::handler_set::handlers_of(n.handlers).hover_delays;
  return delay_of(d[0]) > 0 || delay_of(d[1]) > 0;
}

std::optional<uint32_t> first_with_key(const Core& rt, std::string_view key) {
  if (const std::optional<uint32_t> live = input::focus::indexed_live_node(rt, key)) return live;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key) return i;
  return std::nullopt;
}

bool some_reachable_with_key(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == key && can_take_input(rt, i)) return true;
  return false;
}

// The live node with the key, when it can take input.
std::optional<uint32_t> reachable_live(const Core& rt, std::string_view key) {
  const std::optional<uint32_t> n = live_node_for_input(rt, key);
  return n && can_take_input(rt, *n) ? n : std::nullopt;
}

// Queues the end of an element's hover. A node that has started leaving no longer receives
// actions, so its handler is kept for the action to reach.
void queue_leave(Core& rt, const std::string& key) {
  if (const std::optional<uint32_t> n = first_with_key(rt, key);
      n && rt.in_exiting_subtree(*n) && has_hover_change(rt.nodes[*n]))
    input::own(rt).kept_hover_changes.push_back({key, rt.nodes[*n].handlers->on_hover_change});
  input::own(rt).actions.push(act::HoverChange{key, false});
}

// The hover claim, looked for once the first node with a hover style asks: a view without
// hover styles is walked once less.
class LazyClaim {
 public:
  explicit LazyClaim(Core& rt) : rt_(rt) {}
  std::optional<uint32_t> get() {
    if (!claim_) claim_ = deepest_hover_claim(rt_);
    return *claim_;
  }

 private:
  Core& rt_;
  std::optional<std::optional<uint32_t>> claim_;
};

// Seconds on the runtime clock: since its origin when it runs on real time, else the frame
// time.
double hover_now(const Core& rt) {
  if (!rt.clock_start) return rt.now;
  const auto since = std::chrono::steady_clock::now() - *rt.clock_start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return double(secs.count()) + double(nanos.count()) / 1e9;
}

void schedule(Core& rt, const std::string& key, bool want, double delay, double now) {
  if (delay <= 0) {
    queue_hover_change(rt, key, want);
    return;
  }
  input::own(rt).hover_flips.push_back({key, want, now + delay});
  // The wake goes through a span of whole nanoseconds.
  const auto ns = uint64_t(std::llround(delay * 1e9));
  host::insert_wake_times(rt, {el::tx::Delay{ns / 1'000'000'000, uint32_t(ns % 1'000'000'000)}},
                          now);
}

// Schedules, takes back or delivers the change of one element with a delay or with a change
// reported or pending.
void settle_delayed(Core& rt, const std::string& key, double now) {
  std::vector<HoverFlip>& pending = input::own(rt).hover_flips;
  std::vector<std::string>& reported_keys = input::own(rt).hovered_keys;
  const auto pend = std::find_if(pending.begin(), pending.end(),
                                 [&](const HoverFlip& f) { return f.key == key; });
  const std::optional<uint32_t> node = input::focus::node_by_key(rt, key);
  if (!node) {
    std::erase_if(pending, [&](const HoverFlip& f) { return f.key == key; });
    if (std::erase(reported_keys, key) > 0) queue_leave(rt, key);
    return;
  }
  const bool reported = contains(reported_keys, key);
  const bool inactive = rt.turn_state.window_active == false;
  const bool want = contains(rt.input_state.pointer.hovered, key) &&
                    (reported || (!pressed_key(rt) && !inactive));
  if (pend != pending.end()) {
    if (want == reported || pend->hovered == want) {
      // Taken back before it was due, or the same change already waits.
      if (want == reported) pending.erase(pend);
      return;
    }
    pending.erase(pend);
  } else if (want == reported) {
    return;
  }
  const auto& d = el::handler_set::handlers_of(rt.nodes[*node].handlers).hover_delays;
  schedule(rt, key, want, delay_of(want ? d[0] : d[1]), now);
}

// Springs the property toward the target, creating it at its rest first when the target
// differs from that rest.
void spring(Core& rt, NodeId id, quon::motion::PropId prop, float rest, float target,
            float duration, float bounce) {
  if (!paint::paint_tracks::ready_from_rest(rt.scene, id, prop, 1, rest, target)) return;
  rt.scene.animate_prop<float>(id, prop, *quon::motion::prop::category(prop), target, duration,
                               bounce);
}

}  // namespace

std::optional<uint32_t> pointer_target_at(const Core& rt, float x, float y) {
  const std::optional<uint32_t> hit = topmost_hit(rt, x, y);
  if (!hit) return std::nullopt;
  const Node& h = rt.nodes[*hit];
  const bool plain_text = h.text && h.selectable && !h.text->input_secure;
  if (h.input || !plain_text || has_pointer_handler(h) || selection::links::link_at(rt, *hit, x, y))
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

bool holds(std::string_view key, std::string_view path) {
  return path.starts_with(key) && (path.size() == key.size() || path[key.size()] == '/');
}

std::optional<HoverChain> hovered_nodes(const Core& rt) {
  const PointerState& p = rt.input_state.pointer;
  const auto& hits = rt.paint_state.hits;
  if (p.hovered.empty() && rt.input_state.hovered_keys.empty() &&
      rt.input_state.hover_flips.empty()) {
    const bool any = std::any_of(hits.begin(), hits.end(), [&](const paint::Hit& h) {
      const std::optional<uint32_t> n = hit_node(rt, h);
      return n && has_hover_change(rt.nodes[*n]);
    });
    if (!any) return std::nullopt;
  }
  HoverChain chain;
  if (p.inside) {
    for (const paint::Hit& h : hits) {
      const std::optional<uint32_t> n = hit_node(rt, h);
      if (!n || !has_hover_change(rt.nodes[*n]) || !entry_holds(rt, h, p.x, p.y)) continue;
      const std::string& key = rt.nodes[*n].key_path;
      if (contains(chain.names, key)) continue;
      if (!contains(p.hovered, key)) chain.entered.push_back(*n);
      chain.names.push_back(key);
    }
  }
  // The pressed element and its ancestors stay hovered while the press lasts.
  if (const std::optional<std::string>& pressed = pressed_key(rt)) {
    for (const std::string& key : p.hovered)
      if (!contains(chain.names, key) && holds(key, *pressed) && some_reachable_with_key(rt, key))
        chain.names.push_back(key);
  }
  return chain;
}

bool hover_target(Core& rt, std::optional<uint32_t> target, const HoverChain* chain,
                  const std::vector<VisualFlip>* flips) {
  const PointerState& p = rt.input_state.pointer;
  if (!p.inside || pressed_key(rt) || hold_suppressed(rt)) return false;
  // Every hold needs a moving lineage, and none moves while nothing is pending.
  if (!motion::pending(rt)) return false;
  const auto moving = [&](uint32_t i) { return motion::lineage_moving(rt, i); };
  const bool same_target = target && p.hover_key && *p.hover_key == rt.nodes[*target].key_path;
  if (!same_target) {
    if (target && moving(*target)) return true;
    if (p.hover_key)
      if (const std::optional<uint32_t> n = reachable_live(rt, *p.hover_key); n && moving(*n))
        return true;
  }
  if (chain) {
    for (uint32_t i : chain->entered)
      if (moving(i)) return true;
    for (const std::string& key : p.hovered) {
      if (contains(chain->names, key)) continue;
      if (const std::optional<uint32_t> n = reachable_live(rt, key); n && moving(*n)) return true;
    }
  }
  const auto flip_moves = [&](const VisualFlip& f) {
    return f.changed && !f.unreachable_off && moving(f.node);
  };
  if (flips) return std::any_of(flips->begin(), flips->end(), flip_moves);
  const std::optional<std::string>& press = press_or_secondary(rt);
  LazyClaim claim(rt);
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (!paint::hover::follows_pointer(rt.nodes[i])) continue;
    if (const std::optional<VisualFlip> f = hover_flip(rt, i, press, claim.get());
        f && flip_moves(*f))
      return true;
  }
  return false;
}

void apply_hover(Core& rt, HoverChain chain, bool hold) {
  std::vector<std::string>& hovered = input::own(rt).pointer.hovered;
  std::vector<std::string>& names = chain.names;
  if (hold) {
    names.clear();
    for (const std::string& key : hovered)
      if (reachable_live(rt, key)) names.push_back(key);
  }
  const auto immediate = [&](const std::string& key) {
    const std::optional<uint32_t> n = first_with_key(rt, key);
    return !n || !delayed(rt.nodes[*n]);
  };
  for (const std::string& key : hovered)
    if (!contains(names, key) && immediate(key)) queue_leave(rt, key);
  for (const std::string& key : names)
    if (!contains(hovered, key) && immediate(key))
      input::own(rt).actions.push(act::HoverChange{key, true});
  std::swap(hovered, names);

  // The delayed elements, in byte order of their keys.
  std::vector<std::string> keys;
  for (const std::string& key : rt.input_state.hovered_keys)
    keys.push_back(key);
  for (const HoverFlip& f : rt.input_state.hover_flips)
    keys.push_back(f.key);
  for (const std::string& key : hovered)
    if (const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
        n && delayed(rt.nodes[*n]))
      keys.push_back(key);
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const double now = hover_now(rt);
  for (const std::string& key : keys)
    settle_delayed(rt, key, now);
}

void queue_hover_change(Core& rt, std::string key, bool hovered) {
  std::vector<std::string>& reported = input::own(rt).hovered_keys;
  std::erase(reported, key);
  if (hovered) reported.push_back(key);
  input::own(rt).actions.push(act::HoverChange{std::move(key), hovered});
}

void apply_due_hover_flips(Core& rt, double now) {
  InputState& in = input::own(rt);
  if (in.hover_flips.empty()) return;
  const double threshold = now + 0.000001;
  std::vector<HoverFlip> later;
  for (HoverFlip& f : in.hover_flips) {
    if (f.due > threshold) {
      later.push_back(std::move(f));
      continue;
    }
    std::erase(in.hovered_keys, f.key);
    if (f.hovered) in.hovered_keys.push_back(f.key);
    in.actions.push(act::HoverChange{f.key, f.hovered});
  }
  in.hover_flips = std::move(later);
}

void forget_hover(Core& rt, const Node& node) {
  const std::string& key = node.key_path;
  const bool was_hovered = erase_first(input::own(rt).pointer.hovered, key);
  const bool was_reported = erase_first(input::own(rt).hovered_keys, key);
  std::erase_if(input::own(rt).hover_flips, [&](const HoverFlip& f) { return f.key == key; });
  const bool deliver = delayed(node) ? was_reported : was_hovered;
  if (!deliver || !has_hover_change(node)) return;
  // The action reaches this handler even though the node is gone when it runs.
  input::own(rt).kept_hover_changes.push_back({key, node.handlers->on_hover_change});
  input::own(rt).actions.push(act::HoverChange{key, false});
}

void forget_dropped(Core& rt, const Node& dropped, std::span<const Node> kept) {
  const std::string& key = dropped.key_path;
  const bool listed =
      contains(rt.input_state.pointer.hovered, key) || contains(rt.input_state.hovered_keys, key) ||
      std::any_of(rt.input_state.hover_flips.begin(), rt.input_state.hover_flips.end(),
                  [&](const HoverFlip& f) { return f.key == key; });
  if (!listed) return;
  if (std::any_of(kept.begin(), kept.end(), [&](const Node& n) { return n.key_path == key; }))
    return;
  forget_hover(rt, dropped);
}

void hover_focus_lost(Core& rt) {
  input::own(rt).hover_flips.clear();
  for (std::string& key : std::exchange(input::own(rt).hovered_keys, {}))
    input::own(rt).actions.push(act::HoverChange{std::move(key), false});
}

void hover_view_replaced(Core& rt) {
  input::own(rt).pointer.hovered.clear();
  input::own(rt).hovered_keys.clear();
  input::own(rt).hover_flips.clear();
  input::own(rt).kept_hover_changes.clear();
  input::own(rt).pointer.press_key.reset();
  input::own(rt).pointer.secondary_key.reset();
  input::own(rt).pointer.hover_key.reset();
  input::own(rt).pointer.drag_out.reset();
}

void release_pointer_keys(Core& rt) {
  input::own(rt).pointer.press_key.reset();
  input::own(rt).pointer.secondary_key.reset();
  input::own(rt).pointer.hover_key.reset();
}

namespace {

bool claims_hover(const Node& n) {
  return n.visual && n.visual->hover_claim;
}

}  // namespace

std::optional<uint32_t> deepest_hover_claim(Core& rt) {
  const PointerState& p = rt.input_state.pointer;
  if (!p.inside) return std::nullopt;
  std::optional<uint32_t> best;
  for (const uint32_t i : paint::kept_nodes(rt, input::own(rt).pointer.claim_nodes, claims_hover,
                                            rt.paint_state.always_build)) {
    const Node& n = rt.nodes[i];
    if (leaving(rt, i) || !can_take_input(rt, i) || !inside_clip(rt, i, p.x, p.y)) continue;
    if (!best || n.key_path.size() >= rt.nodes[*best].key_path.size()) best = i;
  }
  return best;
}

std::optional<VisualFlip> hover_flip(const Core& rt, uint32_t i,
                                     const std::optional<std::string>& press_key,
                                     std::optional<uint32_t> claim) {
  const Node& n = rt.nodes[i];
  if (!paint::hover::follows_pointer(n) || leaving(rt, i)) return std::nullopt;
  const PointerState& p = rt.input_state.pointer;
  const bool inside = p.inside && inside_clip(rt, i, p.x, p.y);
  const bool pressed_here =
      press_key && n.key_path == *press_key && (secondary_key(rt) ? inside : press_over(rt));
  const bool covered = claim && *claim != i && holds(n.key_path, rt.nodes[*claim].key_path);
  const bool ok = can_take_input(rt, i);
  VisualFlip f;
  f.node = i;
  f.id = n.id;
  f.target =
      ok && (inside || pressed_here) && !covered && (!press_key || holds(n.key_path, *press_key));
  // The element's own transitions, else hover comes on at once and goes off over 0.1 s.
  if (n.visual && n.visual->hover_transitions)
    f.anim.curve = (*n.visual->hover_transitions)[f.target ? 0 : 1];
  else
    f.anim.curve = f.target ? quon::motion::Curve::instant()
                            : quon::motion::Curve::eased(
                                  0.1f, quon::motion::Easing::cubic_bezier({0, 0, 0.58f, 1}));
  const float heading = rt.scene.store().target<float>(n.id, quon::motion::prop::HOVER).value_or(0);
  f.changed = heading != (f.target ? 1.0f : 0.0f);
  f.unreachable_off = !f.target && !ok;
  return f;
}

namespace {

bool acts_on_pointer(const Node& n) {
  return paint::hover::follows_pointer(n) || (n.visual && n.visual->press_fill.a > 0) ||
         el::handler_set::handlers_of(n.handlers).press_scale;
}

}  // namespace

const std::vector<uint32_t>& acting_nodes(Core& rt) {
  // Runtimes that build every paint list look at every node, as a check.
  return paint::kept_nodes(rt, input::own(rt).pointer.acting_nodes, acts_on_pointer,
                           rt.paint_state.always_build);
}

bool settle_hover(Core& rt, uint32_t mode) {
  std::vector<VisualFlip> flips = std::move(input::own(rt).pointer.visual_flips);
  flips.clear();
  const std::optional<std::string>& press = press_or_secondary(rt);
  LazyClaim claim(rt);
  const PointerState& p = rt.input_state.pointer;
  const bool reduce = rt.host_state.reduced_motion;
  bool changed = false;
  namespace prop = quon::motion::prop;
  quon::motion::AnimationStore& store = rt.scene.store();
  for (const uint32_t i : acting_nodes(rt)) {
    const Node& n = rt.nodes[i];
    const float press_strength = n.visual ? n.visual->press_fill.a : 0.0f;
    const std::optional<float> press_scale = el::handler_set::handlers_of(n.handlers).press_scale;
    const bool hover_style = paint::hover::follows_pointer(n);
    if ((!hover_style && !(press_strength > 0) && !press_scale) || leaving(rt, i)) continue;
    if (hover_style)
      if (std::optional<VisualFlip> f = hover_flip(rt, i, press, claim.get())) {
        if (f->changed) {
          flips.push_back(std::move(*f));
        } else if (n.visual && n.visual->hover_transitions) {
          // Unchanged: the heading stays and a new transition takes over its motion.
          paint::paint_tracks::ready_from_rest(rt.scene, n.id, prop::HOVER, 1, 0, 1);
          rt.scene.animate_prop<float>(n.id, prop::HOVER, *prop::category(prop::HOVER),
                                       f->target ? 1.0f : 0.0f, f->anim);
        }
      }
    if (!(press_strength > 0) && !press_scale) continue;
    const bool over = secondary_key(rt) ? p.inside && inside_clip(rt, i, p.x, p.y) : press_over(rt);
    const bool pressed = can_take_input(rt, i) && press && *press == n.key_path && over;
    const bool press_on = pressed && press_strength > 0;
    const float heading = store.target<float>(n.id, prop::PRESS).value_or(0);
    changed = changed || heading != (press_on ? 1.0f : 0.0f);
    spring(rt, n.id, prop::PRESS, 0, press_on ? 1.0f : 0.0f, press_on ? 0.1f : 0.25f, 0);
    if (press_scale) {
      const bool rest = reduce || !pressed;
      spring(rt, n.id, prop::PRESS_SCALE, 1, rest ? 1.0f : *press_scale, rest ? 0.25f : 0.1f,
             rest ? 0.15f : 0);
    }
  }
  bool hold = mode == 1;
  if (mode == 2) {
    const std::optional<HoverChain> chain = hovered_nodes(rt);
    std::optional<uint32_t> target;
    if (p.inside && !pressed_key(rt) && !hold_suppressed(rt))
      target = pointer_target_at(rt, p.x, p.y);
    hold = hover_target(rt, target, chain ? &*chain : nullptr, &flips);
  }
  bool applied = false;
  std::optional<std::vector<bool>> unseen;  // made for the first flip that needs it
  for (const VisualFlip& f : flips) {
    if (hold && !f.unreachable_off) continue;
    applied = true;
    const float target = f.target ? 1.0f : 0.0f;
    if (!paint::paint_tracks::ready_from_rest(rt.scene, f.id, prop::HOVER, 1, 0, target)) continue;
    // What the last paint did not show jumps to its target.
    if (motion::tracks::instant(rt, f.node, unseen))
      rt.scene.set_prop<float>(f.id, prop::HOVER, *prop::category(prop::HOVER), target);
    else
      rt.scene.animate_prop<float>(f.id, prop::HOVER, *prop::category(prop::HOVER), target, f.anim);
  }
  flips.clear();
  input::own(rt).pointer.visual_flips = std::move(flips);
  input::own(rt).pointer.hover_held = hold ? HoverDecision::Held : HoverDecision::Free;
  return changed || applied;
}

void refresh_hover(Core& rt) {
  const PointerState& p = rt.input_state.pointer;
  std::optional<uint32_t> target;
  if (p.inside && !pressed_key(rt) && !hold_suppressed(rt))
    target = pointer_target_at(rt, p.x, p.y);
  std::optional<HoverChain> chain = hovered_nodes(rt);
  if (!chain) return;
  const bool hold = hover_target(rt, target, &*chain, nullptr);
  input::own(rt).pointer.hover_held = hold ? HoverDecision::Held : HoverDecision::Free;
  apply_hover(rt, std::move(*chain), hold);
}

std::optional<uint32_t> live_node_for_input(const Core& rt, std::string_view key) {
  return input::focus::node_by_key(rt, key);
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
  if (const std::optional<uint32_t> n = input::focus::node_by_key(rt, *focus);
      n && rt.nodes[*n].input)
    return &rt.nodes[*n].input->edit;
  const auto kept = rt.input_state.kept_inputs.find(*focus);
  return kept == rt.input_state.kept_inputs.end() ? nullptr : &kept->second;
}

bool wants_text_input(const Core& rt) {
  const edit::TextEdit* input = focused_input(rt);
  if (!input) return rt.input_state.window_composition.value_or(false);
  // A bound input composes in the edit its binding answers.
  if (const std::optional<uint32_t> n = input::focus::node_by_key(rt, *rt.input_state.focus);
      n && rt.nodes[*n].input && rt.nodes[*n].input->handlers.binding) {
    const auto binding = rt.nodes[*n].input->handlers.binding;
    return binding(const_cast<Core&>(rt).handler_states()).preedit.has_value();
  }
  return input->preedit.has_value();
}

HoverDecision hover_at(Core& rt) {
  PointerState& p = input::own(rt).pointer;
  if (rt.turn_state.content_moving && !runtime::motion::pending(rt)) frame::content_at_rest(rt);
  std::optional<uint32_t> target = pointer_target_at(rt, p.x, p.y);
  std::optional<HoverChain> chain = hovered_nodes(rt);
  const bool hold = hover_target(rt, target, chain ? &*chain : nullptr, nullptr);
  const HoverDecision held = hold ? HoverDecision::Held : HoverDecision::Free;
  p.hover_held = held;
  if (chain) apply_hover(rt, std::move(*chain), hold);
  // Under hold the pointer target stays where it was.
  if (hold && p.hover_key)
    if (const std::optional<uint32_t> kept = reachable_live(rt, *p.hover_key)) target = kept;
  if (target) {
    const std::string& key = rt.nodes[*target].key_path;
    if (p.hover_key && *p.hover_key == key) return held;
    p.hover_key = key;
    input::own(rt).actions.push(act::Hover{key});
  } else {
    if (!p.hover_key) return held;
    p.hover_key.reset();
  }
  // Focus by hover: the nearest focusable element from the target up decides.
  if (target) {
    for (std::optional<uint32_t> i = *target; i; i = rt.nodes[*i].parent) {
      const Node& n = rt.nodes[*i];
      if (!n.focus_spec || !n.focus_spec->focusable) continue;
      if (!n.focus_spec->highlight || !input::focus::is_focusable(rt, *i) || focused_input(rt))
        break;
      if (rt.input_state.focus && *rt.input_state.focus == n.key_path && rt.input_state.hover_focus)
        return held;
      input::own(rt).actions.push(act::FocusFollow{n.key_path});
      return held;
    }
  }
  if (input::own(rt).hover_focus) input::own(rt).actions.push(act::FocusFollow{});
  return held;
}

}  // namespace quon::runtime::input
