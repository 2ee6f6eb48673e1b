// Composition, bounding boxes, screen clips, turned layers and turned hit tests.
#include "quon/runtime/turn.h"

#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "quon/runtime/paint/pack.h"

namespace quon::runtime::turn {

namespace {

Box intersect(const Box& a, const Box& b) {
  return {std::fmax(a.x0, b.x0), std::fmax(a.y0, b.y0), std::fmin(a.x1, b.x1),
          std::fmin(a.y1, b.y1)};
}

std::array<float, 4> as_lanes(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}

display::Instance layer_record(const std::array<float, 4>& rect, const ClipState& state) {
  display::Instance in;
  in.rect = rect;
  in.fill = {0, 0, 0, 1};
  in.params = {0, 8, 0, 0};
  in.clip = as_lanes(state.clip);
  in.fade = paint::pack_fade(state.fade_widths, state.fade_edges, state.clip);
  return in;
}

void reset(ClipState& state) {
  state.clip = kUnboundedBox;
  state.fade_widths = {};
  state.fade_edges = kUnboundedBox;
}

}  // namespace

Turn Turn::after(const Turn& b) const {
  Turn r;
  r.m = {m[0] * b.m[0] + m[1] * b.m[2], m[0] * b.m[1] + m[1] * b.m[3],
         m[2] * b.m[0] + m[3] * b.m[2], m[2] * b.m[1] + m[3] * b.m[3]};
  r.t = {m[0] * b.t[0] + m[1] * b.t[1] + t[0], m[2] * b.t[0] + m[3] * b.t[1] + t[1]};
  r.rect = b.rect;
  r.pivot = b.pivot;
  r.angle = b.angle;
  r.clip = is_unbounded(b.clip) ? clip : intersect(clip, bbox(b.clip));
  return r;
}

std::array<float, 2> Turn::map(float x, float y) const {
  return {m[0] * x + m[1] * y + t[0], m[2] * x + m[3] * y + t[1]};
}

Box Turn::bbox(const Box& r) const {
  constexpr float inf = std::numeric_limits<float>::infinity();
  Box out{inf, inf, -inf, -inf};
  for (const auto& [x, y] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0}, std::pair{r.x0, r.y1},
                             std::pair{r.x1, r.y1}}) {
    const auto p = map(x, y);
    out = {std::fmin(out.x0, p[0]), std::fmin(out.y0, p[1]), std::fmax(out.x1, p[0]),
           std::fmax(out.y1, p[1])};
  }
  return out;
}

bool is_own_turn(float angle) {
  return std::isfinite(angle) && std::fabs(angle) > 1e-6f;
}

Composed compose_turn(std::vector<Turn>& table, uint32_t parent_slot, bool own, const Frame& frame,
                      float angle) {
  std::optional<Turn> parent;
  if (parent_slot > table.size()) base::fatal("quon: turn slot outside the turn table");
  if (parent_slot != 0) parent = table[parent_slot - 1];
  if (!own) return {parent, parent_slot};

  const float s = std::sin(angle), c = std::cos(angle);
  const float px = frame.pivot[0], py = frame.pivot[1];
  Turn local;
  local.rect = frame.rect;
  local.clip = frame.clip;
  local.m = {c, -s, s, c};
  local.t = {px - c * px + s * py, py - s * px - c * py};
  local.pivot = frame.pivot;
  local.angle = angle;

  table.push_back(parent ? parent->after(local) : local);
  return {table.back(), uint32_t(table.size())};
}

Box screen_clip_of(std::optional<uint32_t> node, std::span<const paint::Placement> placements,
                   std::span<const Turn> turns) {
  if (!node || *node >= placements.size()) return kUnboundedBox;
  const paint::Placement& p = placements[*node];
  if (p.turn_slot == 0 || p.turn_slot > turns.size()) return p.clip;
  const Turn& t = turns[p.turn_slot - 1];
  if (is_unbounded(p.clip)) return intersect(t.clip, kUnboundedBox);
  return intersect(t.bbox(p.clip), t.clip);
}

void open_turned_layer(std::vector<display::Instance>& list,
                       std::vector<display::LayerScope>& scopes, uint64_t owner, uint32_t surfaces,
                       const std::array<float, 4>& rect, float angle, float pivot_x, float pivot_y,
                       ClipState& state) {
  const bool rounded = state.rounded_pending;
  if (rounded && intersect(state.rounded_rect, state.clip) != state.rounded_rect) {
    scopes.push_back({owner, uint32_t(list.size()), surfaces});
    list.push_back(layer_record(rect, state));
    reset(state);
  }
  if (rounded) state.clip = intersect(state.clip, state.rounded_rect);

  scopes.push_back({owner, uint32_t(list.size()), surfaces});
  display::Instance layer = layer_record(rect, state);
  layer.border = {0, angle, pivot_x, pivot_y};
  if (rounded) layer.fade[3] = paint::pack_clip_radii(state.clip, state.rounded_radii);
  list.push_back(layer);

  reset(state);
  state.rounded_pending = false;
}

bool hit_contains_turned(std::span<const Turn> turns, std::span<const paint::Placement> placements,
                         const NodeMap<uint32_t>& paint_index, float scale, NodeId id,
                         const Box& rect, float x, float y) {
  const auto plain = [&] { return x >= rect.x0 && y >= rect.y0 && x < rect.x1 && y < rect.y1; };
  auto it = paint_index.find(id);
  if (it == paint_index.end() || it->second >= placements.size()) return plain();
  const uint32_t slot = placements[it->second].turn_slot;
  if (slot == 0 || slot > turns.size()) return plain();

  const Turn& t = turns[slot - 1];
  const float s = scale;
  if (!(x >= t.clip.x0 / s && y >= t.clip.y0 / s && x < t.clip.x1 / s && y < t.clip.y1 / s))
    return false;
  const float xs = x * s - t.t[0], ys = y * s - t.t[1];
  const float u = (t.m[0] * xs + t.m[2] * ys) / s;
  const float v = (t.m[1] * xs + t.m[3] * ys) / s;
  return rect.x0 <= u && rect.y0 <= v && u < rect.x1 && v < rect.y1;
}

}  // namespace quon::runtime::turn
