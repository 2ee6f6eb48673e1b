// Selection drags: where a drag through a scope's lines reaches and the selection's focus that
// follows it.
#include "quon/runtime/selection/motion.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <tuple>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/selection/virtual_selection.h"
#include "quon/runtime/turn.h"

namespace quon::runtime::selection {

// The line grouping of selection drags.
namespace motion_lines {

struct ScopeBox {
  uint32_t node = 0;
  Box rect;
};

struct Line {
  size_t first = 0, end = 0;  // sorted boxes [first, end)
  float top = 0, bottom = 0;
};

// The node's first and last text in document order among the line's boxes.
uint32_t first_text(const std::vector<ScopeBox>& boxes, const Line& l) {
  uint32_t best = boxes[l.first].node;
  for (size_t i = l.first; i < l.end; ++i)
    best = std::min(best, boxes[i].node);
  return best;
}
uint32_t last_text(const std::vector<ScopeBox>& boxes, const Line& l) {
  uint32_t best = boxes[l.first].node;
  for (size_t i = l.first; i < l.end; ++i)
    best = std::max(best, boxes[i].node);
  return best;
}

bool comes_after(const Core& rt, uint32_t node, uint64_t offset, const ResolvedEnd& anchor) {
  const OrderKey here = end_order(rt, {ResolvedEnd::Kind::Mounted, node});
  const OrderKey there = end_order(rt, anchor);
  if (here != there) return here > there;
  return offset > rt.selection_stage.state.anchor_offset;
}

}  // namespace motion_lines

std::optional<TextPosition> group_point(const Core& rt, uint32_t scope, const ResolvedEnd& anchor,
                                        float x, float y) {
  using namespace motion_lines;
  std::vector<ScopeBox> boxes;
  for (uint32_t i = scope + 1; i < rt.nodes.size(); ++i) {
    if (!selectable_in_scope(rt, i, scope)) continue;
    bool inside = false;
    for (std::optional<uint32_t> a = rt.nodes[i].parent; a && !inside; a = rt.nodes[*a].parent)
      inside = *a == scope;
    if (!inside) continue;
    const Box r = node_rect(rt, i);
    const Box clip = turn::screen_clip_of(i, rt.paint_state.placements, rt.paint_state.turns);
    const Box v{std::max(r.x0, clip.x0 / rt.scale), std::max(r.y0, clip.y0 / rt.scale),
                std::min(r.x1, clip.x1 / rt.scale), std::min(r.y1, clip.y1 / rt.scale)};
    if (!(v.x1 > v.x0) || !(v.y1 > v.y0)) continue;
    boxes.push_back({i, v});
  }
  // Ties keep document order.
  std::stable_sort(boxes.begin(), boxes.end(), [](const ScopeBox& a, const ScopeBox& b) {
    return std::strong_order(a.rect.y0, b.rect.y0) < 0;
  });
  std::vector<Line> lines;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (!lines.empty() && boxes[i].rect.y0 < lines.back().bottom) {
      lines.back().bottom = std::max(lines.back().bottom, boxes[i].rect.y1);
      lines.back().end = i + 1;
    } else {
      lines.push_back({i, i + 1, boxes[i].rect.y0, boxes[i].rect.y1});
    }
  }
  for (const Line& l : lines) {
    if (!(l.top <= y && y < l.bottom)) continue;
    size_t best = l.first;
    float best_d = 0;
    for (size_t i = l.first; i < l.end; ++i) {
      const float d = std::max({boxes[i].rect.x0 - x, x - boxes[i].rect.x1, 0.0f});
      if (i == l.first || d < best_d) {
        best = i;
        best_d = d;
      }
    }
    const std::optional<uint64_t> o = offset_at_point(rt, boxes[best].node, x, y);
    if (!o) return std::nullopt;
    return TextPosition{boxes[best].node, *o};
  }
  const Line* above = nullptr;
  const Line* below = nullptr;
  for (const Line& l : lines) {
    if (l.bottom <= y) above = &l;
    if (!below && l.top > y) below = &l;
  }
  const auto end_of = [&](const Line& l) {
    const uint32_t n = last_text(boxes, l);
    return TextPosition{n, uint64_t(node_text(rt, n).size())};
  };
  const auto start_of = [&](const Line& l) { return TextPosition{first_text(boxes, l), 0}; };
  if (above && below)
    return comes_after(rt, first_text(boxes, *below), 0, anchor) ? end_of(*above)
                                                                 : start_of(*below);
  if (above) return end_of(*above);
  if (below) return start_of(*below);
  return std::nullopt;
}

void drag_to(Core& rt, float x, float y) {
  using namespace motion_lines;
  SelectionState& s = selection::own(rt).state;
  const ResolvedEnd anchor = resolve_anchor(rt);
  if (!anchor) {
    selection::virtual_selection::clear_held(s);
    sync_virtual_ends(rt);
    return;
  }
  std::optional<TextPosition> at;
  const std::optional<std::string_view> scope_path = end_scope_path(rt, anchor);
  const std::optional<uint32_t> scope =
      scope_path ? node_by_key_path(rt, *scope_path) : std::nullopt;
  if (scope) {
    at = group_point(rt, *scope, anchor, x, y);
  } else if (anchor.kind == ResolvedEnd::Kind::Mounted) {
    if (const std::optional<uint64_t> o = offset_at_point(rt, anchor.node, x, y))
      at = TextPosition{anchor.node, *o};
  }
  if (!at) return;
  const auto [us, ue] = unit_at_node(rt, at->node, at->offset, s.granularity);
  const bool same = anchor.kind == ResolvedEnd::Kind::Mounted && anchor.node == at->node;
  uint64_t a = 0, f = 0;
  if (same) {
    std::tie(a, f) = selection::selectable::extend(s.anchor_unit, {us, ue});
  } else if (end_order(rt, {ResolvedEnd::Kind::Mounted, at->node}) > end_order(rt, anchor)) {
    a = s.anchor_unit.first;
    f = ue;
  } else {
    a = s.anchor_unit.second;
    f = us;
  }
  const std::string& key = rt.nodes[at->node].key_path;
  const bool focus_here = same ? !s.focus : s.focus && s.focus->first == key;
  if (focus_here && s.anchor_offset == a && s.focus_offset == f) return;
  s.anchor_offset = a;
  s.focus_offset = f;
  if (same) {
    const bool had_focus = s.focus.has_value();
    s.focus.reset();
    s.focus_virtual.reset();
    if (had_focus)
      after_selection_change(rt);
    else
      sync_virtual_ends(rt);
  } else if (focus_here) {
    sync_virtual_ends(rt);
  } else {
    s.focus = std::pair{key, std::string(node_text(rt, at->node))};
    s.focus_virtual.reset();
    after_selection_change(rt);
  }
}

}  // namespace quon::runtime::selection
