// The property pass of one node: keeps the typed property tracks in step with the element's
// visuals. A property that never left its resting value gets no track; colours are seeded with
// their old value before they animate, so a change is seen to move from where it was.
#include <algorithm>
#include <optional>

#include "quon/runtime/apply/pass.h"

namespace quon::runtime::apply {

namespace {

namespace prop = motion::prop;
using Rgba = motion::value::LinearRgba;

// Motion classes: they pick the store's settle threshold and its reduced-motion treatment.
constexpr uint8_t kScaleClass = 1;
constexpr uint8_t kGroupClass = 3;
constexpr uint8_t kColorClass = 5;
constexpr uint8_t kShadowClass = 6;

constexpr size_t kMaxShadows = 4;
constexpr size_t kMaxStops = 8;

Rgba linear(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

motion::Rect shadow_geometry(const Shadow& s) {
  return {s.x, s.y, s.blur, s.spread};
}

bool instant_curve(const motion::Anim& a) {
  return a.curve.kind() == motion::Curve::Kind::Instant;
}

const VisualCold* visual_of(const Node& n) {
  return n.visual ? n.visual.get() : nullptr;
}

}  // namespace

bool Pass::tracked(NodeId id, motion::PropId p) const {
  return rt_.scene.store().find(id, p).has_value();
}

void Pass::drop_track(NodeId id, motion::PropId p) {
  motion::AnimationStore& store = rt_.scene.store();
  const auto track = store.find(id, p);
  if (!track) return;
  store.unlink_node(id, *track);
  store.free_track(*track);
}

void Pass::sync_scalar(NodeId id, motion::PropId p, uint8_t cls, bool instant,
                       const std::optional<motion::Anim>& curve, float value, float rest,
                       SpringPair spring) {
  motion::Scene& scene = rt_.scene;
  if (instant) {
    scene.set_prop(id, p, cls, value);
    return;
  }
  if (const auto target = scene.store().target<float>(id, p); target && *target == value) return;
  if (!tracked(id, p)) scene.set_prop(id, p, cls, rest);
  scene.animate_prop(id, p, cls, value, curve.value_or(spring_anim(spring)));
}

void Pass::sync_color(NodeId id, motion::PropId p, const std::optional<Color>& old,
                      const Color& now, bool instant, SpringPair spring) {
  motion::Scene& scene = rt_.scene;
  const Rgba to = linear(now);
  if (!instant && old) {
    if (*old == now) return;
    if (!tracked(id, p)) scene.set_prop(id, p, kColorClass, linear(*old));
    scene.animate_prop(id, p, kColorClass, to, spring[0], spring[1]);
    return;
  }
  if (!tracked(id, p)) return;  // painted straight from the node
  if (instant) {
    scene.set_prop(id, p, kColorClass, to);
  } else {
    scene.animate_prop(id, p, kColorClass, to, spring[0], spring[1]);
  }
}

void Pass::properties(uint32_t index, const Presence& at, std::optional<uint32_t> old_index) {
  Node& n = fresh_[index];
  const NodeId id = n.id;
  motion::Scene& scene = rt_.scene;
  const commit::NodeCold& c = cold(index);

  // A placeholder's values are the new record's own, so nothing starts from them.
  const Node* old = nullptr;
  if (old_index) old = &rt_.nodes[*old_index];
  if (old && old->moved_out != 0) old = &n;

  const bool unseen = index < scratch_.unseen.size() && scratch_.unseen[index] != 0;
  const bool geometry_instant =
      rt_.reduced_motion || !at.contained || at.leaving || no_motion_ || n.no_motion != 0;
  const bool snap = no_motion_ || (unseen && !c.match_id.id);
  const SpringPair geometry = node_spring(index);
  const SpringPair color = tx_.color_spring.value_or(n.spring);
  const SpringPair text_color{std::max(0.5f * color[0], 0.1f), color[1]};
  const VisualCold* v = visual_of(n);
  const VisualCold* ov = old ? visual_of(*old) : nullptr;

  // Group opacity.
  n.group_rest_running = 0;
  {
    const motion::Anim curve = c.opacity_curve.value_or(spring_anim(geometry));
    const bool instant = geometry_instant || instant_curve(curve);
    const auto target = scene.store().target<float>(id, prop::GROUP_REST);
    if (v && v->group_opacity) {
      const float g = (*v->group_opacity)[0];
      if (instant) {
        scene.set_prop(id, prop::GROUP_REST, kGroupClass, g);
      } else if (tracked(id, prop::GROUP_REST)) {
        if (!target || *target != g)
          scene.animate_prop(id, prop::GROUP_REST, kGroupClass, g, curve);
      } else {
        scene.set_prop(id, prop::GROUP_REST, kGroupClass, 1.0f);
        scene.animate_prop(id, prop::GROUP_REST, kGroupClass, g, curve);
      }
    } else if (tracked(id, prop::GROUP_REST)) {
      const bool resting_home = !scene.store().is_prop_animating(id, prop::GROUP_REST) &&
                                scene.store().value(id, prop::GROUP_REST) == 1.0f;
      if (instant || resting_home) {
        drop_track(id, prop::GROUP_REST);
      } else {
        if (!target || *target != 1.0f)
          scene.animate_prop(id, prop::GROUP_REST, kGroupClass, 1.0f, curve);
        n.group_rest_running = 1;
      }
    }
  }

  // Element scale.
  n.scale_active = n.zoom != 1.0f || tracked(id, prop::ELEMENT_SCALE) ? 1 : 0;
  if (n.scale_active != 0)
    sync_scalar(id, prop::ELEMENT_SCALE, kScaleClass, geometry_instant, std::nullopt, n.zoom, 1.0f,
                geometry);

  // Fill.
  if (!has_binding(index, commit::LiveBinding::kFill))
    sync_color(id, prop::FILL_COLOR, old ? std::optional(old->fill) : std::nullopt, n.fill, snap,
               color);

  // Borders: the bottom edge may carry a colour of its own, which starts from the border's.
  if (n.border_width > 0) {
    const bool bottom_own = v && v->border_color_alt;
    const bool bottom_tracked = tracked(id, prop::BORDER_BOTTOM_COLOR);
    if (!bottom_tracked && bottom_own) {
      std::optional<Rgba> seed = scene.get<Rgba>(id, prop::BORDER_COLOR);
      if (!seed && old) seed = linear(old->border_color);
      if (seed) scene.set_prop(id, prop::BORDER_BOTTOM_COLOR, kColorClass, *seed);
    }
    sync_color(id, prop::BORDER_COLOR, old ? std::optional(old->border_color) : std::nullopt,
               n.border_color, snap, color);
    if (bottom_tracked || bottom_own) {
      const Rgba to = linear(bottom_own ? *v->border_color_alt : n.border_color);
      if (snap) {
        scene.set_prop(id, prop::BORDER_BOTTOM_COLOR, kColorClass, to);
      } else {
        scene.animate_prop(id, prop::BORDER_BOTTOM_COLOR, kColorClass, to, color[0], color[1]);
      }
    }
  }

  // Text colour, on a shorter spring than the other colours.
  if (n.text) {
    std::optional<Color> was;
    if (old && old->text) was = old->text->color;
    sync_color(id, prop::TEXT_COLOR, was, n.text->color, snap, text_color);
  }

  if (n.hover_fill.a > 0 || tracked(id, prop::HOVER_COLOR))
    sync_color(id, prop::HOVER_COLOR, old ? std::optional(old->hover_fill) : std::nullopt,
               n.hover_fill, snap, color);

  if (!v && !ov) return;

  // Shadows: the first four animate; the tracks of shadows the element no longer has go.
  const size_t shadows = v ? std::min(v->shadows.size(), kMaxShadows) : 0;
  for (size_t i = 0; i < shadows; ++i) {
    const Shadow& s = v->shadows[i];
    const Shadow* was = nullptr;
    if (ov && i < ov->shadows.size() && !(ov->shadows[i] == Shadow{})) was = &ov->shadows[i];
    const auto slot = static_cast<uint8_t>(i);
    sync_color(id, prop::shadow_color(slot), was ? std::optional(was->color) : std::nullopt,
               s.color, snap, color);
    const motion::PropId gp = prop::shadow(slot);
    const motion::Rect to = shadow_geometry(s);
    const bool has = tracked(id, gp);
    if (was && !snap) {
      if (has) {
        scene.animate_prop(id, gp, kShadowClass, to, geometry[0], geometry[1]);
      } else if (!(shadow_geometry(*was) == to)) {
        scene.set_prop(id, gp, kShadowClass, shadow_geometry(*was));
        scene.animate_prop(id, gp, kShadowClass, to, geometry[0], geometry[1]);
      }
    } else if (has) {
      if (snap) {
        scene.set_prop(id, gp, kShadowClass, to);
      } else {
        scene.animate_prop(id, gp, kShadowClass, to, geometry[0], geometry[1]);
      }
    }
  }
  if (old && ov) {
    for (size_t i = shadows; i < std::min(ov->shadows.size(), kMaxShadows); ++i) {
      const auto slot = static_cast<uint8_t>(i);
      drop_track(id, prop::shadow_color(slot));
      drop_track(id, prop::shadow(slot));
    }
  }

  if (!v) return;
  if (v->gradient) {
    const ColorPair* was = ov && ov->gradient ? ov->gradient.get() : nullptr;
    sync_color(id, prop::gradient_color(0), was ? std::optional(was->from) : std::nullopt,
               v->gradient->from, snap, color);
    sync_color(id, prop::gradient_color(1), was ? std::optional(was->to) : std::nullopt,
               v->gradient->to, snap, color);
  }
  if (v->gradient_stops) {
    const auto& stops = v->gradient_stops->stops;
    const Gradient* was = ov && ov->gradient_stops ? ov->gradient_stops.get() : nullptr;
    for (size_t i = 0; i < std::min(stops.size(), kMaxStops); ++i) {
      std::optional<Color> from;
      if (was && i < was->stops.size()) from = was->stops[i].color;
      sync_color(id, prop::radial_color(static_cast<uint8_t>(i)), from, stops[i].color, snap,
                 color);
    }
  }
  if (v->outline) {
    std::optional<Color> from;
    if (ov && ov->outline) from = ov->outline->color;
    sync_color(id, prop::OUTLINE_COLOR, from, v->outline->color, snap, color);
  }
}

}  // namespace quon::runtime::apply
