// The walk's input records for one node, after its own records are in the paint list.
#include "quon/runtime/paint/hit_list.h"

#include <algorithm>
#include <cmath>

#include "quon/motion/ids.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"

namespace quon::runtime::paint {

namespace {

bool empty(const Box& b) {
  return !(b.x1 > b.x0) || !(b.y1 > b.y0);
}

// Pointer-facing handler entries, a cursor, or the other properties that take the pointer.
bool takes_pointer(const Node& n) {
  if (n.hit_target) return true;
  if (n.handlers) {
    const Handlers& h = *n.handlers;
    if (h.on_press || h.on_double_press || h.on_secondary_press || h.on_hover ||
        h.on_hover_change || h.on_pointer_move_local || h.canvas_input || h.on_drag ||
        h.on_drag_start || h.on_drag_end || h.cursor) {
      return true;
    }
  }
  if (n.input || n.role == "textbox" || n.titlebar_drag) return true;
  if (n.focus_spec && n.focus_spec->focusable) return true;
  // A text's links take the pointer even when nothing else of the text does.
  return n.text && (n.selectable || !n.text->links.empty());
}

Box cut_by(const Box& r, const Box& c) {
  return {std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)};
}

// Whether the node's text is cut off at a fading end: its layout is wider, in device pixels, than
// its content box with half a pixel to spare.
bool text_cut_off(const Core& rt, const Node& n) {
  if (!n.text || !n.text->truncate_fade || !n.text_layout) return false;
  const float content =
      std::max(n.abs.x1 - n.abs.x0 - n.content_inset[0] - n.content_inset[2], 0.0f);
  return n.text_layout->width > rt.scale * content + 0.5f;
}

}  // namespace

Box turned_bounds(const Core& rt, uint32_t node, const Box& rect) {
  if (node >= rt.paint_state.inh_table.size()) return rect;
  const uint32_t ref = rt.paint_state.inh_table[node].turn_index;
  if (ref == 0 || ref > rt.paint_state.turns.size()) return rect;
  const turn::Turn& t = rt.paint_state.turns[ref - 1];
  const float s = rt.scale;
  const Box b = t.bbox({rect.x0 * s, rect.y0 * s, rect.x1 * s, rect.y1 * s});
  return {std::max(b.x0 / s, t.clip.x0 / s), std::max(b.y0 / s, t.clip.y0 / s),
          std::min(b.x1 / s, t.clip.x1 / s), std::min(b.y1 / s, t.clip.y1 / s)};
}

void PaintBuild::input_records(Visit& v) {
  const Node& n = rt.nodes[v.node];
  if (!v.pr) return;
  const bool admitted = !rt.in_exiting_subtree(v.node) && !n.disabled &&
                        paint::in_modal_scope(rt, v.node) && v.opacity.node > opacity::kVisible &&
                        v.on_screen;
  if (!admitted) return;
  const float s = rt.scale;
  const auto& pr = rt.paint_state.presented_rects[v.node];
  const Box rect{pr[0], pr[1], pr[0] + pr[2], pr[1] + pr[3]};
  const Box parent_clip = n.parent ? rt.paint_state.inh_table[*n.parent].clip : kUnboundedBox;
  const Box clip{parent_clip.x0 / s, parent_clip.y0 / s, parent_clip.x1 / s, parent_clip.y1 / s};
  auto cut = [&](const Box& r) { return n.parent ? cut_by(r, clip) : r; };
  const uint64_t hits_before = rt.paint_state.hits.size();

  // 1. Hit entries, with a press scale taken back out.
  if (takes_pointer(n)) {
    Box hit = rect;
    float p = 1;
    if (n.handlers && n.handlers->press_scale) {
      const auto t = animated::lanes(rt.scene, n.id, quon::motion::prop::PRESS_SCALE);
      if (!t.empty()) p = t[0];
    }
    if (std::fabs(p - 1) > 0.00001f) {
      const auto f = n.origin.value_or(quon::motion::Pair{0.5f, 0.5f});
      const float ox = rect.x0 + f[0] * (rect.x1 - rect.x0);
      const float oy = rect.y0 + f[1] * (rect.y1 - rect.y0);
      hit = {ox + (rect.x0 - ox) / p, oy + (rect.y0 - oy) / p, ox + (rect.x1 - ox) / p,
             oy + (rect.y1 - oy) / p};
    }
    const Box cut_hit = cut(hit);
    const bool per_link = n.text && !n.text->links.empty() && !n.selectable;
    if (!per_link) {
      paint::own(rt).hits.push_back({v.node, n.id, cut_hit});
    } else {
      // Only the links of a text that cannot be selected take the pointer.
      for (const selection::links::LinkBox& b : selection::links::link_boxes(rt, v.node, hit)) {
        const Box r = cut_by(b.rect, cut_hit);
        if (!empty(r)) paint::own(rt).hits.push_back({v.node, n.id, r});
      }
    }
    // 2. Interactive region.
    if (n.hit_target && !empty(cut_hit)) {
      paint::own(rt).interactive_regions.push_back(turned_bounds(rt, v.node, cut_hit));
    }
  }

  // 3. Element help.
  const commit::NodeCold& cold = commit::NodeCold::of(n.cold);
  if (cold.tooltip && (cold.a11y_flag == 0 || text_cut_off(rt, n))) {
    const Box r = cut(rect);
    if (!empty(r)) paint::own(rt).help.entries.push_back({r, v.node, hits_before, false, 0});
  }

  // 4. Link help.
  if (n.text && std::any_of(n.text->links.begin(), n.text->links.end(),
                            [](const text::Link& l) { return l.help.has_value(); })) {
    for (const selection::links::LinkBox& b : selection::links::link_boxes(rt, v.node, rect)) {
      if (b.link >= n.text->links.size() || !n.text->links[b.link].help) continue;
      const Box r = cut(b.rect);
      if (!empty(r)) paint::own(rt).help.entries.push_back({r, v.node, hits_before, true, b.link});
    }
  }

  // 5. Drop target.
  if (n.handlers && n.handlers->file_drop) {
    const Box r = cut(rect);
    if (!empty(r)) paint::own(rt).drop_targets.push_back({r, v.node, hits_before});
  }
}

}  // namespace quon::runtime::paint
