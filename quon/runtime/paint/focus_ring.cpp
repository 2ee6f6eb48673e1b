// The focus ring and outline of an element, the default ring placed around the focused element
// when nothing else shows the focus, and the settling of the fade and clip-corner words of every
// record a node appended.
#include <algorithm>

#include "quon/element/focus.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/focus_query.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/box_colors.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

namespace {

// The ring an element draws this frame: colour, width and offset in points.
struct RingSource {
  Color color;
  float width = 0, offset = 0;
};

// A focused element that already shows its focus some other way.
bool shows_own_focus(const Core& rt, const Node& n) {
  if (n.input) return true;
  if (n.focus_spec && n.focus_spec->highlight) return true;
  const size_t links = n.text ? n.text->links.size() : 0;
  if (rt.input_state.focused_link && *rt.input_state.focused_link < links) return true;
  // An item of a list-like focus group shows its focus as the group's selection.
  for (std::optional<uint32_t> a = n.parent; a; a = rt.nodes[*a].parent) {
    const Node& g = rt.nodes[*a];
    if (g.focus_spec && g.focus_spec->group) return input::focus::is_group_role(rt.nodes, *a);
  }
  return false;
}

}  // namespace

std::optional<uint32_t> default_ring_node(const Core& rt) {
  if (!rt.input_state.focus_visible || !rt.input_state.focus) return std::nullopt;
  const auto it = std::find_if(rt.nodes.begin(), rt.nodes.end(),
                               [&](const Node& n) { return n.key_path == *rt.input_state.focus; });
  if (it == rt.nodes.end()) return std::nullopt;
  if (shows_own_focus(rt, *it)) return std::nullopt;
  // An element covered by the focus with ring settings of its own draws the ring, or none.
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const FocusSpec* f = rt.nodes[i].focus_spec ? &*rt.nodes[i].focus_spec : nullptr;
    if (f && (f->ring || f->no_focus_ring) && input::focus::ring_covers(rt, i)) return std::nullopt;
  }
  return uint32_t(it - rt.nodes.begin());
}

void PaintBuild::choose_default_ring() {
  default_ring = default_ring_node(rt);
}

void PaintBuild::ring(Visit& v, const std::array<float, 4>& box, const std::array<float, 4>& radii,
                      float opacity) {
  const Node& n = rt.nodes[v.node];
  std::optional<RingSource> src;
  if (default_ring && *default_ring == v.node) {
    src = RingSource{rt.host_state.accent[rt.dark ? 3 : 2], 3, 0};
  } else if (n.focus_spec && n.focus_spec->ring && input::focus::ring_covers(rt, v.node)) {
    const FocusRing& r = *n.focus_spec->ring;
    src = RingSource{r.color, r.width, r.offset};
  } else if (n.visual && n.visual->outline) {
    const Outline& r = *n.visual->outline;
    src = RingSource{animated::color(rt.scene, n.id, quon::motion::prop::OUTLINE_COLOR, r.color),
                     r.width, r.offset};
  }
  if (!src || !(src->width > 0) || !(src->color.a > 0)) return;
  const float k = rt.scale * v.total_scale;
  const float e = (src->width + src->offset) * k;
  Instance in;
  in.rect = {box[0] - e, box[1] - e, box[2] + 2 * e, box[3] + 2 * e};
  for (size_t i = 0; i < 4; ++i)
    in.radii[i] = radii[i] > 0 ? radii[i] + e : radii[i] < 0 ? radii[i] - e : 0;
  in.border = box_colors::premul(src->color, rt.paint_state.srgb_blending, src->color.a * opacity);
  in.params = {src->width * k, float(kRoundedRect), 0, 1};
  const Box& c = v.clip.clip;
  in.clip = {c.x0, c.y0, c.x1, c.y1};
  in.fade = pack_fade(v.clip.fade_widths, c, c);
  paint::own(rt).paint.push_back(in);
}

void PaintBuild::repack_fades(Visit& v) {
  const Box& c = v.clip.clip;
  const auto words = pack_fade(v.clip.fade_widths, v.clip.fade_edges, c);
  for (size_t i = v.own_records; i < rt.paint_state.paint.size(); ++i)
    paint::own(rt).paint[i].fade = words;
  if (v.clip.rounded_pending) {
    for (size_t i = v.own_records; i < rt.paint_state.paint.size(); ++i)
      paint::own(rt).paint[i].round_clip_corners(v.clip.rounded_radii);
    const uint32_t radii = pack_clip_radii(c, v.clip.rounded_radii);
    for (size_t i = v.own_surfaces; i < rt.paint_state.surface_draws.size(); ++i)
      paint::own(rt).surface_draws[i].fade[3] = radii;
  }
  // The effect's own scope carries the fades; the slot and its end must not apply them again.
  if (v.effect_in_scope) {
    paint::own(rt).paint[*v.effect_in_scope].fade = {};
    paint::own(rt).paint[*v.effect_in_scope + 1].fade = {};
  }
}

}  // namespace quon::runtime::paint
