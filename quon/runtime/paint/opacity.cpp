// Opacity factors and group layers.
#include "quon/runtime/paint/opacity.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/paint/pack.h"

namespace quon::runtime::paint::opacity {

namespace {

// A negative or NaN product counts as 0.
float unit(float v) {
  return v > 0 ? std::min(v, 1.0f) : 0.0f;
}

}  // namespace

Values values(const Inputs& in) {
  Values v;
  if (in.group) {
    const float rest = in.group_rest_track.value_or(in.group->first);
    v.group = rest + in.parent_hover * (in.group->second - rest);
  }
  v.loop = in.loop.value_or(1.0f);
  v.own = in.presented * v.group * v.loop;
  v.node = unit(v.own * in.inherited);
  v.without_loop = unit(in.presented * v.group * in.inherited);
  return v;
}

uint32_t shape_overlap_count(const std::vector<ShapeItem>& items) {
  uint32_t n = 0;
  for (const ShapeItem& i : items) {
    if (!i.stroke) {
      n += 1;
    } else if (i.points > 0) {
      n += i.closed ? i.points : i.points - 1;
    }
  }
  return n;
}

LayerNeed needs_layer(const Values& v, const NeedInputs& in) {
  if (!v.visible()) return {false, in.dimmed_mark};
  if (in.blur > 0 || in.dimmed_mark || in.parent_dimmed_mark) return {true, in.dimmed_mark};
  const bool translucent = v.own > kVisible && v.own < 1;
  return {translucent && (in.has_children || in.shape_overlap > 1), false};
}

bool in_soft_edge_zone(const turn::ClipState& s, const Box& b) {
  const auto& w = s.fade_widths;
  const Box& o = s.fade_edges;
  const Box& c = s.clip;
  const auto on = [](float x) { return x != 0 && !std::isnan(x); };
  return (on(w[0]) && b.x0 < o.x0 + std::fabs(w[0]) && b.x1 > c.x0) ||
         (on(w[1]) && b.y0 < o.y0 + std::fabs(w[1]) && b.y1 > c.y0) ||
         (on(w[2]) && b.x1 > o.x1 - std::fabs(w[2]) && b.x0 < c.x1) ||
         (on(w[3]) && b.y1 > o.y1 - std::fabs(w[3]) && b.y0 < c.y1);
}

uint32_t primitive_count(const Primitives& p) {
  uint32_t n = 0;
  if (p.border_width > 0 && (p.border_alpha > 0 || p.bottom_border_colour)) ++n;
  if (p.gradient || p.native_surface) ++n;
  if (p.fill_alpha > 0) ++n;
  n += p.shape + p.image + p.shadows + p.text;
  return n;
}

bool opens_group_layer(const Values& v, const LayerNeed& need, const GroupInputs& in,
                       const turn::ClipState& s, const Box& painted, const Primitives& p) {
  if (in.opens_cache_layer || in.text_fades_or_scrolls) return true;
  if (need.needed || in.single_line_edit) return true;
  if (!v.visible() || !in.on_screen || !in_soft_edge_zone(s, painted)) return false;
  const uint32_t n = primitive_count(p);
  return n >= 2 || (n == 1 && in.has_children);
}

float open_group_layer(std::vector<Instance>& list, std::vector<LayerScope>& scopes, uint64_t owner,
                       uint32_t surfaces, turn::ClipState& s, const Box& painted,
                       float record_opacity, float own, float blur_px, bool additive) {
  const Box& c = s.clip;
  Instance in = Instance::begin_layer(
      {painted.x0, painted.y0, painted.x1 - painted.x0, painted.y1 - painted.y0},
      {c.x0, c.y0, c.x1, c.y1}, {unit(record_opacity * own), blur_px, 0, additive});
  in.fade = pack_fade(s.fade_widths, s.fade_edges, c);
  if (s.rounded_pending) in.fade[3] = pack_clip_radii(c, s.rounded_radii);
  scopes.push_back({owner, uint32_t(list.size()), surfaces});
  list.push_back(in);
  s.clip = kUnboundedBox;
  s.fade_widths = {};
  s.fade_edges = kUnboundedBox;
  s.rounded_pending = false;
  return 1;
}

float record_opacity(float inherited_record, float own) {
  return unit(inherited_record * own);
}

}  // namespace quon::runtime::paint::opacity
