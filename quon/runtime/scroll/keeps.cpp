// Kept positions, the automatic scroll anchor, virtual-row anchoring and the re-application of
// pending reveals against the latest paint.
#include "quon/runtime/scroll/keeps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll {

namespace keeps_walk {

constexpr float kTinyScale = 1e-4f;
constexpr double kLeast = 1.0 / 64;     // points: smaller differences are not corrected
constexpr double kDefaultGlide = 0.32;  // seconds

// The latest paint's rectangle (x, y, w, h) and scale of a node; none when not painted.
std::optional<std::array<float, 4>> shown(const Core& rt, uint32_t i) {
  const auto& rects = rt.paint_state.presented_rects;
  if (i >= rects.size()) return std::nullopt;
  return rects[i];
}
float scale_of(const Core& rt, uint32_t i) {
  const auto& scales = rt.paint_state.presented_scales;
  return i < scales.size() ? scales[i] : 1.0f;
}

// The painted frame covers the current table.
bool painted_frame(const Core& rt) {
  return rt.paint_state.painted && rt.paint_state.presented_rects.size() == rt.nodes.size();
}

std::optional<uint32_t> vertical_viewport(const Core& rt, uint32_t i) {
  const std::optional<uint32_t> p = rt.nodes[i].parent;
  if (!p) return std::nullopt;
  return scroller_of(rt.nodes, *p, kVertical);
}

std::optional<uint32_t> by_path(const Core& rt, std::string_view path, bool live) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].key_path == path && !(live && rt.in_exiting_subtree(i))) return i;
  return std::nullopt;
}

// The first live node the key names: by key path or as the key matcher selects it.
std::optional<uint32_t> matching(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if ((n.key_path == key || n.named(key)) && !rt.in_exiting_subtree(i)) return i;
  }
  return std::nullopt;
}

ScrollState* state_of(Core& rt, uint32_t i) {
  return scroll_state(rt, rt.nodes[i].id);
}
const ScrollState* state_of(const Core& rt, uint32_t i) {
  return scroll_state(rt, rt.nodes[i].id);
}

const ScrollState* state_by_path(const Core& rt, std::string_view path) {
  const auto id = rt.path_ids.path_ids.find(path);
  return id == rt.path_ids.path_ids.end() ? nullptr : scroll_state(rt, id->second);
}

void jump(ScrollState& st, double y) {
  st.offset_y = y;
  st.velocity_y = 0;
  st.glide_y.reset();
  st.target_y.reset();
  st.input_moved = true;
}

bool in_virtual_list(const Core& rt, const std::string& path) {
  return rt.commit_state.virtual_lists.contains(path);
}

// The direct children of a node, in table order.
std::vector<uint32_t> children_of(const Core& rt, uint32_t parent) {
  std::vector<uint32_t> out;
  for (uint32_t j = parent + 1; j < rt.nodes.size(); ++j)
    if (rt.nodes[j].parent == parent) out.push_back(j);
  return out;
}

// How far the latest paint put the viewport's offset from its own: the paint shows offsets on
// whole device pixels, so what is measured on screen is measured from the snapped offset. 0
// when the difference is more than a snap (the paint followed another value).
double snapped_by(const Core& rt, const ScrollState& st) {
  const double e = double(st.painted_y) - (double(st.slack.amount()) + st.offset_y);
  return std::fabs(e) <= 0.5 / double(std::max(rt.scale, 1.0f)) + 1e-4 ? e : 0.0;
}

bool grew(const Core& rt, uint32_t stack) {
  const auto it = rt.scroll_stage.stacks.find(rt.nodes[stack].id);
  return it != rt.scroll_stage.stacks.end() && it->second.grew;
}

}  // namespace keeps_walk

using namespace keeps_walk;

void capture_keeps(Core& rt, Tx& fx) {
  const bool painted = painted_frame(rt);
  std::vector<std::string> keys;
  if (painted) keys = anchor::collect_anchors(rt);
  for (std::string& k : std::exchange(fx.keeps, {}))
    keys.push_back(std::move(k));
  const bool shifts = rt.paint_state.sticky_shifts.size() == rt.nodes.size();
  for (const std::string& key : painted ? keys : std::vector<std::string>{}) {
    const std::optional<uint32_t> n = matching(rt, key);
    if (!n) continue;
    const std::optional<uint32_t> v = vertical_viewport(rt, *n);
    if (!v) continue;
    const std::array<float, 4> nr = *shown(rt, *n), vr = *shown(rt, *v);
    sticky::Keep keep;
    keep.key = rt.nodes[*n].key_path;
    keep.viewport = rt.nodes[*v].key_path;
    if (shifts) {
      for (std::optional<uint32_t> a = n; a && *a != *v; a = rt.nodes[*a].parent) {
        const std::optional<sticky::Spec> spec = sticky::spec_for(rt, *a);
        if (!(rt.paint_state.sticky_shifts[*a] > 0) || !spec || spec->edge != 0) continue;
        float s = scale_of(rt, *v);
        s = std::isnan(s) ? kTinyScale : std::max(s, kTinyScale);
        keep.sticky_path = rt.nodes[*a].key_path;
        keep.sticky_offset = ((*shown(rt, *a))[1] - vr[1]) / s;
        break;
      }
    }
    for (uint32_t a = *n; a != *v && rt.nodes[a].parent; a = *rt.nodes[a].parent) {
      const Node& p = rt.nodes[*rt.nodes[a].parent];
      if (!in_virtual_list(rt, p.key_path)) continue;
      keep.row = sticky::KeepRow{p.key_path, rt.nodes[a].key.value_or(std::string()),
                                 rt.nodes[*n].abs.y0 - rt.nodes[a].abs.y0};
      break;
    }
    keep.dy = nr[1] - vr[1];
    settle::keep_in_place(rt, std::move(keep));
  }
  sticky::update_sticky(rt);
}

void anchor_virtual_rows(Core& rt) {
  if (rt.settle_state.keeps.empty()) return;
  std::vector<sticky::Keep> aside = settle::set_keeps_aside(rt);
  constexpr int kPasses = 4;  // a re-commit after each of the first four passes at most
  for (int pass = 0; pass < kPasses; ++pass) {
    settle::bring_back_keeps(rt, std::move(aside));
    step_scroll(rt, 0);
    aside = settle::set_keeps_aside(rt);
    if (aside.empty()) break;
    bool changed = false;
    for (const sticky::Keep& k : aside) {
      std::optional<uint32_t> v;
      for (uint32_t i = 0; i < rt.nodes.size() && !v; ++i) {
        const Node& n = rt.nodes[i];
        if (n.key_path == k.viewport && is_viewport(n) && scrolls_on(n, kVertical)) v = i;
      }
      if (!v) continue;
      ScrollState* st = state_of(rt, *v);
      if (const std::optional<uint32_t> n = by_path(rt, k.key, false)) {
        // Mounted: the paint corrects it; a growing stack releases the bottom latch.
        if (vertical_viewport(rt, *n) != v) continue;
        for (const uint32_t g : children_of(rt, *v)) {
          if (rt.in_exiting_subtree(g) || !commit::NodeCold::of(rt.nodes[g].cold).growth) continue;
          if (grew(rt, g) && st) st->pinned = false;
          break;
        }
        continue;
      }
      if (!k.row || !st) continue;
      const auto list = rt.commit_state.virtual_lists.find(k.row->list);
      if (list == rt.commit_state.virtual_lists.end()) continue;
      const element::VirtualList& vl = list->second;
      const std::optional<uint64_t> row = vl.index_of(k.row->row_key);
      if (!row) continue;
      const double top =
          double(vl.list_top) + double(vl.pad_top) + double(vl.prefix(*row)) + double(k.row->dy);
      const double target = std::clamp(top - double(k.dy), 0.0, std::max(st->max_y, 0.0));
      st->input_moved = true;
      if (pass > 0 && std::fabs(target - st->offset_y) < 0.5) continue;
      jump(*st, target);
      st->pinned = target >= st->max_y - 0.5 && sticks_to_end(rt.nodes[*v]);
      changed = true;
    }
    if (!changed || !virtual_needs_window(rt)) break;
    frame::commit_for(rt, frame::Cause::Virtual, Tx{}, {});
  }
  settle::bring_back_keeps(rt, std::move(aside));
}

}  // namespace quon::runtime::scroll

namespace quon::runtime::scroll::anchor {

std::vector<std::string> collect_anchors(const Core& rt) {
  std::vector<std::string> out;
  const auto keeps_anchor = [](const Node& n) {
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    return c.scroll_anchor && c.scroll_viewport != 2 &&
           c.scroll_mode != element::ScrollAxes::Horizontal;
  };
  for (const uint32_t i : paint::kept_nodes(rt, rt.settle_state.anchor_viewports, keeps_anchor,
                                            rt.paint_state.always_build)) {
    if (!can_anchor(rt, i)) continue;
    if (const std::optional<uint32_t> a = pick(rt, i)) out.push_back(rt.nodes[*a].key_path);
  }
  return out;
}

bool can_anchor(const Core& rt, uint32_t viewport) {
  const std::string& path = rt.nodes[viewport].key_path;
  const settle::SettleState& ss = rt.settle_state;
  if (std::any_of(ss.keeps.begin(), ss.keeps.end(),
                  [&](const sticky::Keep& k) { return k.viewport == path; }) ||
      std::any_of(ss.reveals.begin(), ss.reveals.end(),
                  [&](const sticky::Reveal& r) { return r.viewport == path; }))
    return false;
  const ScrollState* st = state_of(rt, viewport);
  return st && st->offset_y > 0.5 && !st->pinned && !st->input_moved && !st->moving &&
         st->velocity_y == 0 && !st->glide_y;
}

std::optional<uint32_t> pick(const Core& rt, uint32_t viewport) {
  if (in_virtual_list(rt, rt.nodes[viewport].key_path)) return std::nullopt;
  const std::optional<std::array<float, 4>> vr = shown(rt, viewport);
  if (!vr) return std::nullopt;
  const float t = (*vr)[1], b = (*vr)[1] + (*vr)[3];
  uint32_t parent = viewport;
  for (;;) {
    std::optional<uint32_t> first;
    for (const uint32_t c : children_of(rt, parent)) {
      const std::optional<std::array<float, 4>> r = shown(rt, c);
      const Node& n = rt.nodes[c];
      if (!r || !((*r)[2] > 0) || !((*r)[3] > 0) || !((*r)[1] < b) ||
          !((*r)[1] + (*r)[3] > t + 0.5f))
        continue;
      if (n.sticky.sticky() || commit::NodeCold::of(n.cold).sticky || rt.in_exiting_subtree(c))
        continue;
      first = c;
      break;
    }
    if (!first) return std::nullopt;
    if (in_virtual_list(rt, rt.nodes[*first].key_path)) return std::nullopt;
    if ((*shown(rt, *first))[1] >= t - 0.5f) return first;
    // Straddling the top: its first visible child is the anchor, or itself without children.
    if (*first + 1 >= rt.nodes.size() || rt.nodes[*first + 1].parent != *first) return first;
    parent = *first;
  }
}

}  // namespace quon::runtime::scroll::anchor

namespace quon::runtime::scroll::sticky {

bool restore_keeps(Core& rt) {
  bool changed = false;
  for (const Keep& k : rt.settle_state.keeps) {
    const std::optional<uint32_t> n = by_path(rt, k.key, true);
    if (!n) continue;
    const std::optional<uint32_t> v = vertical_viewport(rt, *n);
    if (!v || rt.nodes[*v].key_path != k.viewport) continue;
    const std::optional<std::array<float, 4>> nr = shown(rt, *n), vr = shown(rt, *v);
    const float scale = scale_of(rt, *v);
    if (!nr || !vr || !(scale > kTinyScale)) continue;
    const double delta = double((*nr)[1] - (*vr)[1] - k.dy) / double(scale);
    if (std::fabs(delta) < kLeast) continue;
    ScrollState* st = state_of(rt, *v);
    if (!st) continue;
    // Measured from the snapped offset: correcting from the unsnapped one would chase the
    // snap by a pixel at every pass.
    const double y =
        std::clamp(st->offset_y + snapped_by(rt, *st) + delta, 0.0, std::max(st->max_y, 0.0));
    if (std::fabs(y - st->offset_y) < 0.00001) continue;
    jump(*st, y);
    st->pinned = delta >= 0 && sticks_to_end(rt.nodes[*v]) && y >= st->max_y - 0.5;
    changed = true;
  }
  return changed;
}

namespace reveal_target {

// The reveal's target on screen: its painted top and height, through the links-aware lookup
// when no node carries the key.
struct Span {
  uint32_t node = 0;
  float top = 0, height = 0;
};

std::optional<Span> find(const Core& rt, const Reveal& r) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!(n.key_path == r.target || n.named(r.target)) || rt.in_exiting_subtree(i)) continue;
    if (!parent_in_scope(rt, i, r.scope)) continue;
    const std::optional<std::array<float, 4>> s = shown(rt, i);
    if (!s) return std::nullopt;
    return Span{i, (*s)[1], (*s)[3]};
  }
  const std::optional<Keyed> found = find_keyed(rt, r.scope, r.target);
  if (!found || rt.in_exiting_subtree(found->node)) return std::nullopt;
  const std::optional<std::array<float, 4>> s = shown(rt, found->node);
  if (!s) return std::nullopt;
  const float scale = scale_of(rt, found->node);
  const float top = (*s)[1] + (found->rect.y0 - rt.nodes[found->node].abs.y0) * scale;
  return Span{found->node, top, std::max(found->rect.y1 - found->rect.y0, 0.0f) * scale};
}

}  // namespace reveal_target

bool reapply_reveals(Core& rt) {
  bool changed = false;
  for (const Reveal& r : rt.settle_state.reveals) {
    const std::optional<reveal_target::Span> span = reveal_target::find(rt, r);
    if (!span) continue;
    const std::optional<uint32_t> v = vertical_viewport(rt, span->node);
    if (!v || rt.nodes[*v].key_path != r.viewport) continue;
    const std::optional<std::array<float, 4>> vr = shown(rt, *v);
    const float scale = scale_of(rt, *v);
    if (!vr || !(scale > kTinyScale)) continue;
    const auto [needed, covered] = header_for(rt, r.viewport, r.target);
    if (!needed) continue;
    const std::optional<uint32_t> live = scroll_bottom::row_live(rt, *v);
    const bool row_grew = live && grew(rt, *live);
    ScrollState* st = state_of(rt, *v);
    if (!st) continue;
    const double o = st->offset_y, s = double(scale);
    const double i = covered / s;
    // The target's place in the content, measured from the offset as it was painted.
    const double t = o + snapped_by(rt, *st) + double(span->top - (*vr)[1]) / s - i;
    const double h = double(span->height) / s, vh = double((*vr)[3]) / s;
    const double m = double(commit::NodeCold::of(rt.nodes[*v].cold).reveal_margin);
    const double half = std::max((vh - (i + h)) / 2, 0.0);
    double y = o;
    if (r.center) {
      y = std::max(t - half, 0.0);
    } else {
      const double e = std::min(m, half), a = t - e, b = t + i + h + e;
      if (a <= o && b >= o + vh) {
        y = o;
      } else if (a < o) {
        y = a;
      } else if (b <= o + vh) {
        y = o;
      } else {
        y = b - vh;
      }
    }
    y = std::clamp(y, 0.0, std::max(st->max_y, 0.0));
    if (st->glide_y) {
      if (st->target_y && std::fabs(*st->target_y - y) <= kLeast) continue;
      st->target_y = y;
      // A glide heading for the target arrives no faster than its duration allows.
      const double d = st->spring ? double(st->spring->duration) : kDefaultGlide;
      const double k = std::fabs(o - y) * 2 * std::numbers::pi / d;
      float& vel = *st->glide_y;
      if (double(vel) * (y - o) > 0 && std::fabs(double(vel)) > k) vel = float(y > o ? k : -k);
      continue;
    }
    if (std::fabs(y - o) >= kLeast) {
      jump(*st, y);
      st->pinned = sticks_to_end(rt.nodes[*v]) && !row_grew && y >= st->max_y - 0.5;
      changed = true;
    } else if (row_grew) {
      st->pinned = false;
    }
  }
  return changed;
}

bool keep_holds(const Core& rt, const Keep& k) {
  const std::optional<uint32_t> n = by_path(rt, k.key, false);
  if (!n) return true;
  const std::optional<uint32_t> v = vertical_viewport(rt, *n);
  if (!v) return false;
  const ScrollState* st = state_of(rt, *v);
  if (!st || !st->pinned) return true;
  const std::optional<std::array<float, 4>> nr = shown(rt, *n), vr = shown(rt, *v);
  if (!nr || !vr) return true;
  return (*nr)[1] - (*vr)[1] <= k.dy + 0.5f;
}

bool reveal_in_view(const Core& rt, const Reveal& r) {
  bool any = false;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!(n.key_path == r.target || n.named(r.target)) || rt.in_exiting_subtree(i)) continue;
    if (r.scope && !parent_in_scope(rt, i, r.scope)) continue;
    any = true;
    const std::optional<uint32_t> v = vertical_viewport(rt, i);
    if (v && rt.nodes[*v].key_path == r.viewport) return true;
  }
  if (any) return false;
  const std::optional<Keyed> found = find_keyed(rt, r.scope, r.target);
  if (!found || rt.in_exiting_subtree(found->node)) return false;
  const std::optional<uint32_t> v = vertical_viewport(rt, found->node);
  return v && rt.nodes[*v].key_path == r.viewport;
}

bool keep_moving(const Core& rt, const Reveal& r) {
  if (const ScrollState* st = state_by_path(rt, r.viewport); st && st->glide_y) return true;
  return motion::subtree_moving(rt, r.viewport) && reveal_in_view(rt, r);
}

void drop_viewport_keeps(std::vector<Keep>& keeps, const Node& viewport) {
  std::erase_if(keeps, [&](const Keep& k) { return k.viewport == viewport.key_path; });
}

void drop_viewport_reveals(std::vector<Reveal>& reveals, const Node& viewport) {
  drop_reveals_for(reveals, viewport.key_path);
}

void drop_reveals_for(std::vector<Reveal>& reveals, std::string_view viewport) {
  std::erase_if(reveals, [&](const Reveal& r) { return r.viewport == viewport; });
}

}  // namespace quon::runtime::scroll::sticky
