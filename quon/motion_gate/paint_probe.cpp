// The paint probe: hover and press overlays over the fill, the other colours with their
// running tracks, the opacity setting on every alpha but the outline's, and the layout values
// the checker compares.
#include "quon/motion_gate/paint_probe.h"

#include <algorithm>
#include <cmath>

#include "quon/media/pixels.h"
#include "quon/motion/ids.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::motion_gate::paint_probe {

namespace {

namespace prop = motion::prop;
using element::Color;
using runtime::Node;

// The first lane's current value clamped to 0..1; 0 without a scene slot or a track.
float amount(const motion::Scene& scene, motion::NodeId id, motion::PropId p) {
  if (!scene.slot(id)) return 0;
  return std::clamp(scene.store().value(id, p).value_or(0), 0.0f, 1.0f);
}

struct Reader {
  const motion::Scene& scene;
  motion::NodeId id;

  bool running(motion::PropId p) const { return scene.store().is_prop_animating(id, p); }
  Color color(motion::PropId p, const Color& rest) const {
    return running(p) ? runtime::paint::animated::color(scene, id, p, rest) : rest;
  }
};

// An overlay colour at progress `amount`, as straight RGB with its alpha.
Color overlay(const Reader& r, const Color& own, motion::PropId color_prop,
              motion::PropId amount_prop) {
  if (!(own.a > 0) && !r.running(color_prop)) return {};
  const float h = amount(r.scene, r.id, amount_prop);
  const Color c = r.color(color_prop, own);
  if (!(h > 0 && c.a > 0)) return {};
  const float a = h * c.a;
  if (!(a > 1e-6f)) return {};
  return {c.r, c.g, c.b, a};
}

// `top` laid over `below` by the over rule on straight colours; zeros when nearly transparent.
Color over(const Color& top, const Color& below) {
  const float keep = 1 - top.a;
  const float a = top.a + below.a * keep;
  if (!(a > 1e-6f)) return {};
  return {(top.r * top.a + below.r * below.a * keep) / a,
          (top.g * top.a + below.g * below.a * keep) / a,
          (top.b * top.a + below.b * below.a * keep) / a, a};
}

Color painted(Color c, float opacity) {
  c.a *= opacity;
  return c;
}

void shadow_of(const Reader& r, const element::VisualCold& vis, float opacity,
               check::paint::Paint& out) {
  const auto& shadows = vis.shadows;
  const auto first = std::find_if(shadows.begin(), shadows.end(),
                                  [](const element::Shadow& s) { return !s.inset; });
  if (first == shadows.end()) return;
  const size_t k = size_t(first - shadows.begin());
  const bool slotted = k < runtime::paint::animated::kAnimatedShadows;
  const Color c = slotted ? r.color(prop::shadow_color(uint8_t(k)), first->color) : first->color;
  out.shadow = painted(c, opacity);
  element::Shadow s = *first;
  if (slotted && r.running(prop::shadow(uint8_t(k)))) {
    s = runtime::paint::animated::shadow(r.scene, r.id, *first, k);
  }
  out.shadow_blur = s.blur + std::fabs(s.spread) + std::fmax(std::fabs(s.x), std::fabs(s.y));
}

void gradient_of(const Reader& r, const element::VisualCold& vis, float opacity,
                 check::paint::Paint& out) {
  if (vis.gradient) {
    out.gradient = painted(r.color(prop::gradient_color(0), vis.gradient->from), opacity);
    out.gradient_end = painted(r.color(prop::gradient_color(1), vis.gradient->to), opacity);
    return;
  }
  if (!vis.gradient_stops || vis.gradient_stops->stops.empty()) return;
  const auto& stops = vis.gradient_stops->stops;
  auto stop = [&](size_t i) {
    return i < 8 ? r.color(prop::radial_color(uint8_t(i)), stops[i].color) : stops[i].color;
  };
  out.gradient = painted(stop(0), opacity);
  out.gradient_end = painted(stop(stops.size() - 1), opacity);
}

check::paint::Paint paint_of(const runtime::Core& rt, uint32_t index, const motion::Presented& pr) {
  const Node& n = rt.nodes[index];
  const Reader r{rt.scene, n.id};
  const element::VisualCold* vis = n.visual ? n.visual.get() : nullptr;
  const float o = n.opacity;
  check::paint::Paint p;
  if (vis && vis->pixels) p.image = media::signature(*vis->pixels);

  const Color hover = overlay(r, n.hover_fill, prop::HOVER_COLOR, prop::HOVER);
  const Color press = overlay(r, vis ? vis->press_fill : Color{}, prop::PRESS_COLOR, prop::PRESS);
  const Color lid = over(press, hover);
  p.fill = painted(over(lid, r.color(prop::FILL_COLOR, n.fill)), o);
  if (n.border_width > 0) p.border = painted(r.color(prop::BORDER_COLOR, n.border_color), o);
  if (n.text) p.text_color = painted(r.color(prop::TEXT_COLOR, n.text->color), o);
  if (vis) {
    shadow_of(r, *vis, o, p);
    gradient_of(r, *vis, o, p);
    if (vis->outline && vis->outline->width > 0) {
      p.outline = r.color(prop::OUTLINE_COLOR, vis->outline->color);
    }
    if (vis->effect) p.effect = vis->effect->params;
    p.backdrop_blur = vis->backdrop_blur;
  }
  p.hover = amount(rt.scene, n.id, prop::HOVER);
  p.press = amount(rt.scene, n.id, prop::PRESS);
  p.radius = pr.radii.top_left;
  p.border_width = n.border_width;
  p.blur = pr.blur;

  const auto& positions = rt.paint_state.paint_positions;
  const bool ordered = rt.paint_state.wants_paint_positions && positions.size() == rt.nodes.size();
  p.z = ordered ? positions[index] : index;

  std::optional<bool> instant_blur;
  if (vis && vis->blur_curve) {
    instant_blur = vis->blur_curve->curve.kind() == motion::Curve::Kind::Instant;
  }
  p.at_once = check::paint::at_once(false, instant_blur);
  return p;
}

}  // namespace

Paints probe(const runtime::Core& rt) {
  Paints out;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    const motion::Presented* pr = rt.scene.presented_record(n.id, n.scene_slot);
    if (!pr) continue;
    out[{n.key_path, rt.in_exiting_subtree(i)}] = paint_of(rt, i, *pr);
  }
  return out;
}

}  // namespace quon::motion_gate::paint_probe
