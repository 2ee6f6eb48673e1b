// The settle loop: kept sticky entries and scroll requests move their viewports against the
// fresh paint, and each pass that moved one paints again, three passes at most.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/runtime/core.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

namespace {

constexpr int kPasses = 3;
constexpr double kLeast = 1.0 / 64;  // points: smaller moves are not worth a repaint
constexpr float kTinyScale = 1e-4f;
constexpr double kDefaultGlide = 0.32;  // seconds

// The shown top and height of a node (points), and its accumulated zoom, from the last paint.
struct Shown {
  float top = 0, height = 0, scale = 1;
};

std::optional<Shown> shown(const Core& rt, uint32_t i) {
  if (i >= rt.paint_state.presented_rects.size()) return std::nullopt;
  const auto& r = rt.paint_state.presented_rects[i];
  const float s =
      i < rt.paint_state.presented_scales.size() ? rt.paint_state.presented_scales[i] : 1.0f;
  return Shown{r[1], r[3], s};
}

// The nearest vertical scroller above the node.
std::optional<uint32_t> container_of(const Core& rt, uint32_t i) {
  const std::optional<uint32_t> parent = rt.nodes[i].parent;
  if (!parent) return std::nullopt;
  return scroll::scroller_of(rt.nodes, *parent, scroll::kVertical);
}

scroll::ScrollState* state_of(Core& rt, uint32_t i) {
  const auto it = rt.scroll_stage.scrolls.find(rt.nodes[i].id);
  return it == rt.scroll_stage.scrolls.end() ? nullptr : &it->second;
}

// The scroll state of the viewport with the key path, through the viewport map.
const scroll::ScrollState* viewport_state(const Core& rt, const std::string& key) {
  const auto id = rt.path_ids.path_ids.find(key);
  if (id == rt.path_ids.path_ids.end()) return nullptr;
  const auto it = rt.scroll_stage.scrolls.find(id->second);
  return it == rt.scroll_stage.scrolls.end() ? nullptr : &it->second;
}

// The request's target: by key in table order, else through the key index.
std::optional<uint32_t> reveal_target(const Core& rt, const scroll::sticky::Reveal& r) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (!rt.nodes[i].named(r.key) || rt.in_exiting_subtree(i)) continue;
    if (scroll::parent_in_scope(rt, i, r.scope)) return i;
  }
  const std::optional<scroll::Keyed> found = scroll::find_keyed(rt, std::nullopt, r.key);
  if (!found || rt.in_exiting_subtree(found->node)) return std::nullopt;
  return found->node;
}

void settle_offset(scroll::ScrollState& st, double y) {
  st.offset_y = y;
  st.velocity_y = 0;
  st.glide_y.reset();
  st.target_y.reset();
  st.input_moved = true;
}

// Moves the container so that the held element keeps its distance from the top; true when an
// offset changed.
bool serve_keep(Core& rt, const scroll::sticky::Keep& k) {
  std::optional<uint32_t> element;
  for (uint32_t i = 0; i < rt.nodes.size() && !element; ++i)
    if (rt.nodes[i].key_path == k.key && !rt.in_exiting_subtree(i)) element = i;
  if (!element) return false;
  const std::optional<uint32_t> c = container_of(rt, *element);
  if (!c || rt.nodes[*c].key_path != k.container) return false;
  const std::optional<Shown> e = shown(rt, *element), box = shown(rt, *c);
  if (!e || !box || box->scale <= kTinyScale) return false;
  const double delta = double(e->top - box->top - k.distance) / double(box->scale);
  if (std::fabs(delta) < kLeast) return false;
  scroll::ScrollState* st = state_of(rt, *c);
  if (!st) return false;
  const double y = std::clamp(st->offset_y + delta, 0.0, std::max(st->max_y, 0.0));
  if (std::fabs(y - st->offset_y) < 0.00001) return false;
  settle_offset(*st, y);
  if (scroll::sticks_to_end(rt.nodes[*c]) && delta >= 0 && y >= st->max_y - 0.5) st->pinned = true;
  return true;
}

// Brings the request's target into its container's view, or retargets a running glide; true
// when an offset changed.
bool serve_reveal(Core& rt, const scroll::sticky::Reveal& r) {
  const std::optional<uint32_t> target = reveal_target(rt, r);
  if (!target) return false;
  const std::optional<uint32_t> c = container_of(rt, *target);
  if (!c || rt.nodes[*c].key_path != r.container) return false;
  const std::optional<Shown> span = shown(rt, *target), box = shown(rt, *c);
  if (!span || !box || box->scale <= kTinyScale) return false;
  const auto [needed, header] = scroll::sticky::header_for(rt, r.container, r.key);
  if (!needed) return false;
  scroll::ScrollState* st = state_of(rt, *c);
  if (!st) return false;

  // In container points.
  const double s = box->scale;
  const double height = double(span->height) / s;
  const double view = double(rt.nodes[*c].rect.h);
  const double current = st->offset_y;
  const double margin = std::max((view - (header + height)) / 2, 0.0);
  const double top = double(span->top - box->top) / s - header + current;
  double wanted = current;
  if (r.centre) {
    wanted = top - margin;
  } else {
    const double pad = std::min(margin, double(st->reveal_margin));
    const double far = top + pad + header + height;
    if (current > top - pad) {
      wanted = top - pad;
    } else if (far > current + view) {
      wanted = far - view;
    }
  }
  wanted = std::clamp(wanted, 0.0, std::max(st->max_y, 0.0));

  if (st->glide_y) {
    std::optional<double>& goal = st->target_y;
    if (!goal || std::fabs(*goal - wanted) > kLeast) goal = wanted;
    // A glide heading for the target arrives no faster than its duration allows.
    const double d = st->spring ? double(st->spring->duration) : kDefaultGlide;
    const double distance = wanted - current;
    const double k = 2 * std::numbers::pi / d * std::fabs(distance);
    float& v = *st->glide_y;
    if (double(v) * distance > 0 && std::fabs(double(v)) > k) v = float(distance > 0 ? k : -k);
    return false;
  }
  if (std::fabs(wanted - current) < kLeast) return false;
  settle_offset(*st, wanted);
  const Node& cn = rt.nodes[*c];
  // A bottom-anchored list's live row that is being revealed is read from its top, not
  // followed at the bottom.
  const std::optional<uint32_t> live = scroll::scroll_bottom::row_live(rt, *c);
  if (live && *live == *target && rt.scroll_stage.stacks.contains(rt.nodes[*target].id)) {
    st->pinned = false;
  } else if (scroll::sticks_to_end(cn) && wanted >= st->max_y - 0.5) {
    st->pinned = true;
  }
  return true;
}

// Whether the request's target is still shown inside the container it names.
bool still_inside(const Core& rt, const scroll::sticky::Reveal& r) {
  const std::optional<uint32_t> target = reveal_target(rt, r);
  if (!target) return false;
  const std::optional<uint32_t> c = container_of(rt, *target);
  return c && rt.nodes[*c].key_path == r.container;
}

}  // namespace

bool settle::settle_loop(Core& rt) {
  rt.settle_state.settle_loop_paints = 0;
  if (rt.settle_state.sticky_keeps.empty() && rt.settle_state.scroll_requests.empty()) return false;
  bool more = false;
  for (int pass = 0; pass < kPasses; ++pass) {
    // A fold that has nearly landed in a holding container lets its kept entry go.
    std::erase_if(rt.settle_state.sticky_keeps, [&](const scroll::sticky::Keep& k) {
      if (!k.scope) return false;
      const scroll::ScrollState* st = viewport_state(rt, k.container);
      return st && st->hold && scroll::content_slide::nearly_landed(rt, *k.scope);
    });
    bool moved = false;
    for (const scroll::sticky::Keep& k : rt.settle_state.sticky_keeps)
      moved |= serve_keep(rt, k);
    for (const scroll::sticky::Reveal& r : rt.settle_state.scroll_requests)
      moved |= serve_reveal(rt, r);
    std::erase_if(rt.settle_state.sticky_keeps,
                  [&](const scroll::sticky::Keep& k) { return !scroll::sticky::find_keep(rt, k); });
    if (!moved) break;
    more = paint::build(rt) || more;
    ++rt.settle_state.settle_loop_paints;
  }
  // What still moves is served again next frame; the rest is done.
  std::erase_if(rt.settle_state.sticky_keeps,
                [&](const scroll::sticky::Keep& k) { return !subtree_moving(rt, k.key); });
  std::erase_if(rt.settle_state.scroll_requests, [&](const scroll::sticky::Reveal& r) {
    const scroll::ScrollState* st = viewport_state(rt, r.container);
    if (st && st->hold) return false;
    return !(subtree_moving(rt, r.key) && still_inside(rt, r));
  });
  return more;
}

}  // namespace quon::runtime
