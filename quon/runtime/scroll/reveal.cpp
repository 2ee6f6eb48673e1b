// Reveal of keyed elements: the target search, the vertical reveal with growth stacks, covering
// headers, margins and the keep-at-bottom rule, the glide set-up and the horizontal step.
#include "quon/runtime/scroll/reveal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/keeps.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll {

namespace reveal_search {

constexpr int kRuns = 9;
constexpr double kGlideSeconds = 0.32;

// Whether the '/'-separated path has the scope as one of its segments.
bool path_in_scope(std::string_view path, std::string_view scope) {
  while (true) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) == scope) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// Two key paths name the same node when their segments agree, '#' segments skipped.
bool same_segments(std::string_view a, std::string_view b) {
  const auto next = [](std::string_view& p) -> std::optional<std::string_view> {
    while (!p.empty()) {
      const size_t slash = p.find('/');
      const std::string_view seg = p.substr(0, slash);
      p.remove_prefix(slash == std::string_view::npos ? p.size() : slash + 1);
      if (!seg.empty() && seg[0] != '#') return seg;
    }
    return std::nullopt;
  };
  while (true) {
    const auto x = next(a), y = next(b);
    if (!x || !y) return !x && !y;
    if (*x != *y) return false;
  }
}

struct Found {
  uint32_t node = 0;
  Box rect;
  bool keyed = false;  // through find_keyed
};

// The first node in table order that the key names, whose parent lies in the scope; else the
// key lookup's node.
std::optional<Found> target(const Core& rt, const std::optional<std::string>& scope,
                            std::string_view key, bool skip_leaving) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (!rt.nodes[i].named(key) || (skip_leaving && rt.in_exiting_subtree(i))) continue;
    if (parent_in_scope(rt, i, scope)) return Found{i, rt.nodes[i].abs, false};
  }
  const std::optional<std::string_view> sv =
      scope ? std::optional<std::string_view>(*scope) : std::nullopt;
  const std::optional<Keyed> k = find_keyed(rt, sv, key);
  if (!k || (skip_leaving && rt.in_exiting_subtree(k->node))) return std::nullopt;
  return Found{k->node, k->rect, true};
}

std::optional<uint32_t> node_of_path(const Core& rt, std::string_view path) {
  const auto id = rt.path_ids.path_ids.find(path);
  if (id == rt.path_ids.path_ids.end()) return std::nullopt;
  const auto at = rt.commit_state.id_index.find(id->second);
  if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size()) return std::nullopt;
  return at->second;
}

// The nearest-edge rule: the least move that shows [t − i − e, t + h + e] in a viewport of
// height vh at offset o.
double nearest(double o, double t, double h, double i, double m, double vh) {
  const double e = std::min(m, std::max((vh - (h + i)) / 2, 0.0));
  const double a = t - i - e, b = t + h + e;
  if (a <= o && b >= o + vh) return o;
  if (a < o) return a;
  if (b > o + vh) return b - vh;
  return o;
}

double wanted(bool center, double o, double t, double h, double i, double m, double vh,
              double limit) {
  double y = center ? std::max(t - i - std::max((vh - (h + i)) / 2, 0.0), 0.0)
                    : nearest(o, t, h, i, m, vh);
  if (y < 0) y = 0;
  return std::min(y, limit);
}

// Growth stacks: the target's top and height among its stack's rows at their current heights.
void in_growth_stack(const Core& rt, uint32_t target, uint32_t viewport, bool keyed,
                     const Box& rect, double& t, double& h) {
  uint32_t child = target;
  for (std::optional<uint32_t> a = rt.nodes[target].parent; a && *a != viewport;
       child = *a, a = rt.nodes[*a].parent) {
    const Node& sn = rt.nodes[*a];
    if (!commit::NodeCold::of(sn.cold).growth) continue;
    const auto stack = rt.scroll_stage.stacks.find(sn.id);
    if (stack == rt.scroll_stage.stacks.end()) continue;
    const Stack& s = stack->second;
    const Node& row = rt.nodes[child];
    double top = double(sn.abs.y0) - double(rt.nodes[viewport].abs.y0) + double(s.lead_inset);
    double before = 0;
    for (NodeId r : s.rows) {
      if (r == row.id) break;
      const auto track = rt.scroll_stage.growth.find(r);
      if (track == rt.scroll_stage.growth.end()) continue;
      top += double(track->second.current);
      before += 1;
    }
    top += double(s.row_gap) * before;
    const auto own = rt.scroll_stage.growth.find(row.id);
    h = own != rt.scroll_stage.growth.end() ? double(own->second.current)
                                            : double(row.abs.y1 - row.abs.y0);
    if (child != target || keyed) {
      top += double(rect.y0) - double(row.abs.y0);
      h = double(rect.y1 - rect.y0);
    }
    t = top;
    return;
  }
}

void commit_for_rows(Core& rt, bool commit_flag) {
  frame::commit_for(
      rt, commit_flag ? frame::Cause::Virtual | frame::Cause::Instant : frame::Cause::Virtual, Tx{},
      {});
}

}  // namespace reveal_search

bool parent_in_scope(const Core& rt, uint32_t node, const std::optional<std::string>& scope) {
  if (!scope) return true;
  const std::optional<uint32_t> p = rt.nodes[node].parent;
  return !p || reveal_search::path_in_scope(rt.nodes[*p].key_path, *scope);
}

void pin_kept_bottoms(Core& rt) {
  for (const sticky::Reveal& r : rt.settle_state.reveals) {
    if (!r.keep_bottom) continue;
    const auto id = rt.path_ids.path_ids.find(r.viewport);
    if (id == rt.path_ids.path_ids.end()) continue;
    if (ScrollState* st = scroll_state(rt, id->second)) st->pinned = true;
  }
}

float capped_glide_velocity(float running, double start, double target, double duration) {
  const double toward = target - start;
  const double k = std::fabs(start - target) * 2 * std::numbers::pi / duration;
  if (double(running) * toward > 0 && std::fabs(double(running)) > k)
    return float(toward > 0 ? k : -k);
  return running;
}

std::optional<Keyed> find_keyed(const Core& rt, std::optional<std::string_view> scope,
                                std::string_view key) {
  const bool current = rt.key_index.usable_for(rt.nodes, rt.generation);
  const auto keyed = [&](std::optional<uint32_t> i) -> std::optional<Keyed> {
    if (!i || *i >= rt.nodes.size()) return std::nullopt;
    return Keyed{*i, rt.nodes[*i].abs};
  };
  if (!scope) {
    return keyed(current ? rt.key_index.first(rt.nodes, key)
                         : commit::key_index::scan_first(rt.nodes, key));
  }
  const auto in_scope = [&](uint32_t i) {
    const std::optional<uint32_t> p = rt.nodes[i].parent;
    return !p || reveal_search::path_in_scope(rt.nodes[*p].key_path, *scope);
  };
  if (current) {
    for (uint32_t i : rt.key_index.marked(key))
      if (i < rt.nodes.size() && in_scope(i)) return keyed(i);
    return std::nullopt;
  }
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].named(key) && in_scope(i)) return keyed(i);
  return std::nullopt;
}

std::optional<RowPlacement> reveal_virtual_row(const Core& rt, uint32_t node,
                                               std::string_view key) {
  const std::string& path = rt.nodes[node].key_path;
  const auto it = rt.commit_state.virtual_lists.find(path);
  if (it == rt.commit_state.virtual_lists.end()) return std::nullopt;
  const VirtualList& list = it->second;
  const auto index_of = [&](std::string_view k) { return list.index_of(std::string(k)); };
  std::optional<uint64_t> row = index_of(key);
  std::string_view row_key = key;
  // "list/row": the part before a cut names the list, the part after is the row.
  for (size_t cut = key.rfind('/'); !row && cut != std::string_view::npos;
       cut = cut == 0 ? std::string_view::npos : key.rfind('/', cut - 1)) {
    if (!reveal_search::same_segments(key.substr(0, cut), path)) continue;
    row_key = key.substr(cut + 1);
    row = index_of(row_key);
  }
  // Each leading part of the key, shortest first.
  for (size_t cut = key.find('/'); !row && cut != std::string_view::npos;
       cut = key.find('/', cut + 1)) {
    row_key = key.substr(0, cut);
    row = index_of(row_key);
  }
  if (!row || *row >= list.keys.size()) return std::nullopt;
  RowPlacement p;
  p.viewport = list.viewport_path;
  p.top = double(list.list_top) + double(list.pad_top) + double(list.prefix(*row));
  p.height = double(list.height(std::string(row_key)));
  p.viewport_height = double(list.viewport);
  p.content_height = double(list.list_top) + double(list.pad_top) +
                     double(list.prefix(list.keys.size())) + double(list.pad_bottom);
  return p;
}

RevealRun reveal(Core& rt, const std::optional<std::string>& scope, const std::string& key,
                 bool center, bool first, bool commit_flag) {
  using namespace reveal_search;
  RevealRun out;
  std::optional<uint32_t> viewport;
  double t = 0, h = 0, t0 = 0, h0 = 0, content = 0, vh = 0;
  const std::optional<Found> found = target(rt, scope, key, true);
  if (found) {
    if (const auto p = rt.nodes[found->node].parent)
      viewport = scroller_of(rt.nodes, *p, kVertical);
  }
  if (found && viewport) {
    const Node& v = rt.nodes[*viewport];
    t = t0 = double(found->rect.y0) - double(v.abs.y0);
    h = h0 = double(std::max(found->rect.y1 - found->rect.y0, 0.0f));
    in_growth_stack(rt, found->node, *viewport, found->keyed, found->rect, t, h);
    const scroll_bottom::Children children = scroll_bottom::live_children(rt, *viewport);
    content = children.bottom ? double(*children.bottom) - double(v.abs.y0) : 0.0;
    vh = double(v.rect.h);
  } else {
    std::optional<RowPlacement> row;
    for (uint32_t i = 0; i < rt.nodes.size() && !row; ++i)
      if (!scope || path_in_scope(rt.nodes[i].key_path, *scope))
        row = reveal_virtual_row(rt, i, key);
    if (!row) return out;
    viewport = node_of_path(rt, row->viewport);
    if (!viewport) return out;
    t = t0 = row->top;
    h = h0 = row->height;
    vh = row->viewport_height;
    content = row->content_height;
  }
  const Node& vn = rt.nodes[*viewport];
  const auto [needed, covered] = sticky::header_for(rt, vn.key_path, key);
  if (!needed) return out;
  ScrollState* st = scroll_state(rt, vn.id);
  if (!st) return out;
  const double margin = double(st->reveal_margin);
  st->max_y = std::max(scroll_bottom::tail_rows(rt, *viewport), 0.0);
  if (first && st->glide_y) {
    out.glide = st->glide_y;
    st->glide_y.reset();
    st->target_y.reset();
    st->velocity_y = 0;
  }
  out.viewport = vn.id;
  out.before = st->offset_y;
  out.viewport_height = vh;
  const double o = st->offset_y;
  const double next = wanted(center, o, t, h, covered, margin, vh, st->max_y);
  // Keep at the bottom: the unadjusted place, limited by the content height.
  const double limit = std::max(content - vh, 0.0);
  const double plain = wanted(center, o, t0, h0, covered, margin, vh, limit);
  const bool keep_bottom =
      sticks_to_end(vn) && (st->pinned || next >= st->max_y - 0.5) && plain >= limit - 0.5;
  if (first) {
    sticky::Reveal r;
    r.target = key;
    r.viewport = vn.key_path;
    r.scope = scope;
    r.center = center;
    r.keep_bottom = keep_bottom;
    settle::pend_reveal(rt, std::move(r));
  } else {
    settle::keep_bottom_while_revealing(rt, vn.key_path, keep_bottom);
  }
  if (std::fabs(next - st->offset_y) < 0.5) {
    if (first) st->pinned = false;
    return out;
  }
  st->offset_y = next;
  st->pinned = false;
  st->input_moved = true;
  st->velocity_y = 0;
  st->glide_y.reset();
  st->target_y.reset();
  if (virtual_needs_window(rt)) {
    const NodeId id = vn.id;
    commit_for_rows(rt, commit_flag);
    if (ScrollState* again = scroll_state(rt, id)) {
      if (const auto at = rt.commit_state.id_index.find(id);
          at != rt.commit_state.id_index.end() && at->second < rt.nodes.size())
        again->max_y = std::max(scroll_bottom::tail_rows(rt, at->second), 0.0);
      again->pinned = false;
    }
    out.again = true;
  }
  return out;
}

void apply_reveal(Core& rt, const element::el::tx::ScrollReveal& r, bool instant) {
  using namespace reveal_search;
  const bool still = rt.host_state.reduced_motion || rt.turn_state.snap;
  const bool glide = r.smooth && !instant && !still;
  const bool first_flag = r.smooth && !instant ? glide : (instant || r.smooth);
  const RevealRun first = reveal(rt, r.scope, r.key, r.center, true, first_flag);
  bool again = first.again;
  for (int run = 1; run < kRuns && again; ++run)
    again = reveal(rt, r.scope, r.key, r.center, false, instant || glide).again;

  if (glide && first.viewport) {
    if (ScrollState* st = scroll_state(rt, *first.viewport);
        st && std::fabs(st->offset_y - first.before) > 0.5) {
      const double goal = st->offset_y;
      const double reach = 2 * first.viewport_height;
      const double start = std::clamp(first.before, goal - reach, goal + reach);
      st->offset_y = start;
      st->target_y = goal;
      st->glide_y = capped_glide_velocity(first.glide.value_or(0.0f), start, goal, kGlideSeconds);
      st->spring.reset();
      st->pinned = false;
      st->following = false;
      st->input_moved = true;
      if (virtual_needs_window(rt)) commit_for_rows(rt, false);
    }
  }

  // Horizontally, at once.
  const std::optional<Found> found = target(rt, r.scope, r.key, false);
  if (!found) return;
  const std::optional<uint32_t> parent = rt.nodes[found->node].parent;
  if (!parent) return;
  const std::optional<uint32_t> v = scroller_of(rt.nodes, *parent, kHorizontal);
  if (!v) return;
  const Node& vn = rt.nodes[*v];
  ScrollState* st = scroll_state(rt, vn.id);
  if (!st) return;
  st->max_x = std::max(max_scroll_x(rt, *v), 0.0);
  const double l = double(found->rect.x0) - double(vn.abs.x0);
  const double w = double(std::max(found->rect.x1 - found->rect.x0, 0.0f));
  const double x =
      wanted(false, st->offset_x, l, w, 0, double(st->reveal_margin), double(vn.rect.w), st->max_x);
  if (x == st->offset_x) return;
  st->offset_x = x;
  st->velocity_x = 0;
  st->glide_x.reset();
  st->input_moved = true;
}

}  // namespace quon::runtime::scroll
