// The property pass of one node: keeps the typed property tracks in step with the element's
// visuals. A property that never left its resting value gets no track; colours are seeded with
// their old value before they animate, so a change is seen to move from where it was.
#include <algorithm>
#include <optional>

#include "quon/runtime/apply/pass.h"
#include "quon/runtime/apply/row_reorder.h"
#include "quon/runtime/host/host_state.h"

namespace quon::runtime::apply {

namespace {

namespace prop = quon::motion::prop;
using Rgba = quon::motion::value::LinearRgba;

// Motion classes: they pick the store's settle threshold and its reduced-motion treatment.
constexpr uint8_t kOffsetClass = 0;
constexpr uint8_t kScaleClass = 1;
constexpr uint8_t kTurnClass = 2;
constexpr uint8_t kGroupClass = 3;
constexpr uint8_t kBlurClass = 4;
constexpr uint8_t kColorClass = 5;
constexpr uint8_t kShadowClass = 6;

constexpr size_t kMaxShadows = 4;
constexpr size_t kMaxStops = 8;

using element::linear;

quon::motion::Rect shadow_geometry(const Shadow& s) {
  return {s.x, s.y, s.blur, s.spread};
}

const VisualCold* visual_of(const Node& n) {
  return n.visual ? n.visual.get() : nullptr;
}

std::optional<Color> text_color_of(const Node& n) {
  if (n.text) return n.text->color;
  if (n.visual && n.visual->icon) return n.visual->icon->icon_color;
  return std::nullopt;
}

}  // namespace

bool Pass::tracked(NodeId id, quon::motion::PropId p) const {
  return rt_.scene.store().find(id, p).has_value();
}

void Pass::drop_track(NodeId id, quon::motion::PropId p) {
  quon::motion::AnimationStore& store = rt_.scene.store();
  const auto track = store.find(id, p);
  if (!track) return;
  store.unlink_node(id, *track);
  store.free_track(*track);
}

void Pass::sync_scalar(NodeId id, quon::motion::PropId p, uint8_t cls, bool instant,
                       const std::optional<quon::motion::Anim>& curve, float value, float rest,
                       SpringPair spring) {
  quon::motion::Scene& scene = rt_.scene;
  if (instant) {
    scene.set_prop(id, p, cls, value);
    return;
  }
  if (const auto target = scene.store().target<float>(id, p); target && *target == value) return;
  if (!tracked(id, p)) scene.set_prop(id, p, cls, rest);
  scene.animate_prop(id, p, cls, value, curve.value_or(spring_anim(spring)));
}

void Pass::sync_color(NodeId id, quon::motion::PropId p, const std::optional<Color>& old,
                      const Color& now, bool instant, SpringPair spring) {
  quon::motion::Scene& scene = rt_.scene;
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

void Pass::offset(uint32_t index, bool instant, const std::optional<quon::motion::Anim>& curve,
                  quon::motion::Pair to, SpringPair spring) {
  const NodeId id = fresh_[index].id;
  quon::motion::Scene& scene = rt_.scene;
  const float shift = index < scratch_.frame_shift.size() ? scratch_.frame_shift[index] : 0.0f;
  const float jump = reorder_jump(index);
  const bool home = to == quon::motion::Pair{0, 0};
  if (home && jump == 0 && !tracked(id, prop::OFFSET)) return;
  if (instant) {
    scene.set_prop(id, prop::OFFSET, kOffsetClass, to);
    return;
  }
  const quon::motion::Pair target =
      scene.store().target<quon::motion::Pair>(id, prop::OFFSET).value_or(quon::motion::Pair{0, 0});
  const quon::motion::Pair current =
      scene.get<quon::motion::Pair>(id, prop::OFFSET).value_or(quon::motion::Pair{0, 0});
  if (target != to) {
    // The frame jumped while the offset moves: the offset takes the jump up so that nothing
    // is seen to jump.
    if (shift != 0) {
      scene.set_prop(id, prop::OFFSET, kOffsetClass,
                     quon::motion::Pair{current[0], current[1] + shift});
      mark(scratch_.shift_marks, index) = 1;
    }
    scene.animate_prop(id, prop::OFFSET, kOffsetClass, to, curve.value_or(spring_anim(spring)));
    return;
  }
  if (jump == 0) return;
  // A reordered row makes up its jump from where it is, keeping the speed it had.
  const quon::motion::Anim node_curve = tx_.layout_curve.value_or(spring_anim(spring));
  const auto velocity = scene.store().velocity_of(id, prop::OFFSET);
  scene.set_prop(id, prop::OFFSET, kOffsetClass, quon::motion::Pair{current[0], current[1] + jump});
  scene.animate_prop(id, prop::OFFSET, kOffsetClass, to, node_curve);
  if (velocity && *velocity != quon::motion::Pair{0, 0}) {
    quon::motion::AnimationStore& store = rt_.scene.store();
    const quon::motion::Pair now = scene.get<quon::motion::Pair>(id, prop::OFFSET).value_or(to);
    const uint32_t track = store.ensure(id, prop::OFFSET, kOffsetClass, now);
    store.animate_raw(track, to, node_curve, std::span<const float>(*velocity));
  }
  mark(scratch_.shift_marks, index) = 1;
}

float Pass::reorder_jump(uint32_t index) const {
  return row_reorder::jump_row(rt_, fresh_, index);
}

void Pass::properties(uint32_t index, const Presence& at, std::optional<uint32_t> old_index) {
  Node& n = fresh_[index];
  const NodeId id = n.id;
  quon::motion::Scene& scene = rt_.scene;
  const commit::NodeCold& c = cold(index);

  // A placeholder's values are the new record's own, so nothing starts from them.
  const Node* old = nullptr;
  if (old_index) old = &rt_.nodes[*old_index];
  if (old && old->moved_out != 0) old = &n;

  const bool unseen = index < scratch_.unseen.size() && scratch_.unseen[index] != 0;
  const bool geometry_instant = rt_.host_state.reduced_motion || !at.contained || at.leaving ||
                                no_motion_ || n.no_motion != 0;
  const bool snap = no_motion_ || (unseen && !c.match_id.id);
  const SpringPair geometry = node_spring(index);
  const SpringPair color = tx_.color_spring.value_or(n.spring);
  const SpringPair text_color{std::max(0.5f * color[0], 0.1f), color[1]};
  const VisualCold* v = visual_of(n);
  const VisualCold* ov = old ? visual_of(*old) : nullptr;

  // A node whose parent's offset was shifted counts as shifted too.
  if (n.parent && scratch_.shift_marks.size() == live_ && scratch_.shift_marks[*n.parent] != 0)
    scratch_.shift_marks[index] = 1;

  // Offset: a loop or a live binding drives it otherwise.
  if (!c.looping && !has_binding(index, commit::LiveBinding::kOffset))
    offset(index, geometry_instant, v ? v->offset_curve : std::nullopt,
           v ? quon::motion::Pair{v->offset[0], v->offset[1]} : quon::motion::Pair{0, 0}, geometry);

  // Group opacity.
  n.group_rest_running = 0;
  {
    const quon::motion::Anim curve = c.opacity_curve.value_or(spring_anim(geometry));
    const bool instant = geometry_instant || has_instant_curve(curve);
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
        group_rest_set_ = true;
      }
    }
  }

  // Element scale.
  n.scale_active = n.zoom != 1.0f || tracked(id, prop::ELEMENT_SCALE) ? 1 : 0;
  if (n.scale_active != 0)
    sync_scalar(id, prop::ELEMENT_SCALE, kScaleClass, geometry_instant,
                v ? v->scale_curve : std::nullopt, n.zoom, 1.0f, geometry);

  const float rotation = v ? v->rotation : 0.0f;
  if (rotation != 0 || tracked(id, prop::ROTATION))
    sync_scalar(id, prop::ROTATION, kTurnClass, geometry_instant,
                v ? v->rotation_curve : std::nullopt, rotation, 0.0f, geometry);

  const float blur = v ? v->blur : 0.0f;
  if (!has_binding(index, commit::LiveBinding::kBlur) && (blur != 0 || tracked(id, prop::BLUR))) {
    if (at.contained && !snap) {
      scene.animate_prop(id, prop::BLUR, kBlurClass, blur,
                         v && v->blur_curve ? *v->blur_curve : spring_anim(geometry));
    } else {
      scene.set_prop(id, prop::BLUR, kBlurClass, blur);
    }
  }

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

  // Text colour, on a shorter spring than the other colours; an icon's colour counts as its
  // text colour.
  if (const auto now = text_color_of(n)) {
    const std::optional<Color> was = old ? text_color_of(*old) : std::nullopt;
    sync_color(id, prop::TEXT_COLOR, was, *now, snap, text_color);
  }

  if (v && v->icon) {
    const float turn = v->icon->turn;
    if (turn != 0 || tracked(id, prop::ICON_TURN)) {
      if (at.contained && !tracked(id, prop::ICON_TURN))
        scene.set_prop(id, prop::ICON_TURN, kTurnClass, 0.0f);
      if (!at.contained || snap) {
        scene.set_prop(id, prop::ICON_TURN, kTurnClass, turn);
      } else {
        scene.animate_prop(id, prop::ICON_TURN, kTurnClass, turn, geometry[0], geometry[1]);
      }
    }
  }

  if (n.hover_fill.a > 0 || tracked(id, prop::HOVER_COLOR))
    sync_color(id, prop::HOVER_COLOR, old ? std::optional(old->hover_fill) : std::nullopt,
               n.hover_fill, snap, color);
  const Color press = v ? v->press_fill : Color{};
  if (press.a > 0 || tracked(id, prop::PRESS_COLOR)) {
    std::optional<Color> was;
    if (old) was = ov ? ov->press_fill : Color{};
    sync_color(id, prop::PRESS_COLOR, was, press, snap, color);
  }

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
    const quon::motion::PropId gp = prop::shadow(slot);
    const quon::motion::Rect to = shadow_geometry(s);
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
