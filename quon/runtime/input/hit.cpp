// Hit testing against the last paint's hit list, turns, clips and placed rectangles.
#include "quon/runtime/input/hit.h"

#include <array>
#include <cmath>
#include <optional>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::input {

namespace {

bool inside(const Box& r, float x, float y) {
  return x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1;
}

// The point as a turn sees it, in points of the turn's space.
struct TurnedPoint {
  uint32_t slot = 0;
  float u = 0, v = 0;
};

// The point mapped by turn `slot` (1-based), when it lies inside the turn's bounding box.
std::optional<TurnedPoint> map_into(const Core& rt, uint32_t slot, float x, float y) {
  const turn::Turn& t = rt.paint_state.turns[slot - 1];
  const float s = rt.scale;
  if (!inside({t.clip.x0 / s, t.clip.y0 / s, t.clip.x1 / s, t.clip.y1 / s}, x, y))
    return std::nullopt;
  const float px = x * s - t.t[0], py = y * s - t.t[1];
  return TurnedPoint{slot, (t.m[0] * px + t.m[2] * py) / s, (t.m[1] * px + t.m[3] * py) / s};
}

// The point in every turn whose box holds it, mapped once per query. An entry that holds none
// of these points and not the point itself cannot contain it, whichever node it names, so
// such entries are passed over before their node is looked up.
struct TurnedPoints {
  static constexpr size_t kKept = 8;
  std::array<TurnedPoint, kKept> kept{};
  size_t count = 0;
  bool complete = true;  // every turn holding the point is kept

  TurnedPoints(const Core& rt, float x, float y) {
    for (uint32_t slot = 1; slot <= rt.paint_state.turns.size(); ++slot) {
      const std::optional<TurnedPoint> p = map_into(rt, slot, x, y);
      if (!p) continue;
      if (count == kKept) {
        complete = false;
        break;
      }
      kept[count++] = *p;
    }
  }
  bool may_contain(const Box& r, float x, float y) const {
    if (!complete || inside(r, x, y)) return true;
    for (size_t i = 0; i < count; ++i)
      if (inside(r, kept[i].u, kept[i].v)) return true;
    return false;
  }
  // The turned containment test of node n, whose id already named it.
  bool contains(const Core& rt, uint32_t n, const Box& r, float x, float y) const {
    const auto& placements = rt.paint_state.placements;
    const uint32_t slot = n < placements.size() ? placements[n].turn_slot : 0;
    if (slot == 0 || slot > rt.paint_state.turns.size()) return inside(r, x, y);
    for (size_t i = 0; i < count; ++i)
      if (kept[i].slot == slot) return inside(r, kept[i].u, kept[i].v);
    if (complete) return false;
    const std::optional<TurnedPoint> p = map_into(rt, slot, x, y);
    return p && inside(r, p->u, p->v);
  }
};

}  // namespace

// The node an entry names now: the index the paint recorded while it still holds the entry's
// id, else the id's entry in the table's id map; none for an id the table no longer holds.
std::optional<uint32_t> hit_node(const Core& rt, const paint::Hit& h) {
  if (h.node < rt.nodes.size() && rt.nodes[h.node].id == h.id) return h.node;
  const auto& ids = rt.commit_state.id_index;
  const auto at = ids.find(h.id);
  if (at == ids.end() || at->second >= rt.nodes.size() || rt.nodes[at->second].id != h.id)
    return std::nullopt;
  return at->second;
}

bool takes_pointer_input(const Node& n) {
  if (n.handlers) {
    const Handlers& h = *n.handlers;
    if (h.on_press || h.on_double_press || h.on_hover || h.on_drag || bool(h.drag_out)) return true;
  }
  if (n.input || n.role == "textbox") return true;
  if ((n.role == "button" && n.hit_target) || n.titlebar_drag) return true;
  if (n.focus_spec && n.focus_spec->focusable) return true;
  if (n.dismiss || (n.handlers && n.handlers->dismiss)) return true;
  // A text with links takes the pointer over its links, where its hit areas lie.
  return n.text && ((n.selectable && !n.text->input_secure) || !n.text->links.empty());
}

bool available(const Core& rt, uint32_t node) {
  return !rt.in_exiting_subtree(node) && !rt.nodes[node].disabled &&
         paint::in_modal_scope(rt, node);
}

bool entry_holds(const Core& rt, const paint::Hit& hit, float x, float y) {
  if (rt.paint_state.turns.empty()) return inside(hit.rect, x, y);
  return hit_contains_turned(rt, hit.id, hit.rect, x, y);
}

std::optional<uint32_t> topmost_hit(const Core& rt, float x, float y) {
  const auto& hits = rt.paint_state.hits;
  const auto answer = [&](std::optional<uint32_t> n) {
    return n && available(rt, *n) && takes_pointer_input(rt.nodes[*n]);
  };
  if (rt.paint_state.turns.empty()) {
    for (size_t i = hits.size(); i-- > 0;) {
      if (!inside(hits[i].rect, x, y)) continue;
      const std::optional<uint32_t> n = hit_node(rt, hits[i]);
      if (answer(n)) return n;
    }
    return std::nullopt;
  }
  const TurnedPoints points(rt, x, y);
  for (size_t i = hits.size(); i-- > 0;) {
    const paint::Hit& h = hits[i];
    if (!points.may_contain(h.rect, x, y)) continue;
    const std::optional<uint32_t> n = hit_node(rt, h);
    if (n && points.contains(rt, *n, h.rect, x, y) && answer(n)) return n;
  }
  return std::nullopt;
}

std::optional<size_t> topmost_entry(const Core& rt, float x, float y,
                                    const std::function<bool(std::optional<uint32_t>)>& accept) {
  const auto& hits = rt.paint_state.hits;
  const TurnedPoints points(rt, x, y);
  for (size_t i = hits.size(); i-- > 0;) {
    const paint::Hit& h = hits[i];
    if (!points.may_contain(h.rect, x, y)) continue;
    const std::optional<uint32_t> n = hit_node(rt, h);
    const bool holds = n ? points.contains(rt, *n, h.rect, x, y) : inside(h.rect, x, y);
    if (holds && accept(n)) return i;
  }
  return std::nullopt;
}

std::array<float, 2> local_point(const Core& rt, uint32_t node, float x, float y) {
  const Node& n = rt.nodes[node];
  const auto& placed = rt.paint_state.presented_rects;
  if (node >= placed.size()) return {x - n.abs.x0, y - n.abs.y0};
  const auto& zooms = rt.paint_state.presented_scales;
  float z = node < zooms.size() ? zooms[node] : 1.0f;
  if (!(z >= 0.0001f)) z = 0.0001f;
  if (!rt.paint_state.turns.empty()) {
    const selection::LocalPoint p = selection::node_local_point(rt, node, x, y);
    return {(p.point[0] - p.rect.x0) / z, (p.point[1] - p.rect.y0) / z};
  }
  return {(x - placed[node][0]) / z, (y - placed[node][1]) / z};
}

}  // namespace quon::runtime::input
