// The walk's placement and clip phases: where the node is painted, the clip and layers its
// records are drawn under, its backdrop blur and its group layer.
#include <algorithm>
#include <cmath>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/clips.h"
#include "quon/runtime/paint/opacity.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_slots.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/paint/scroll_edges.h"
#include "quon/runtime/scroll/bottom.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

using clips::corners;

// Loop kinds the placement treats on their own: a table loop steps, a keyframe sequence also
// scales the node.
constexpr uint8_t kTableLoop = 5;
constexpr uint8_t kSequenceLoop = 6;
// Loops under this opacity wake nothing.
constexpr float kLoopWakeOpacity = 1.0f / 255;

}  // namespace

void PaintBuild::place(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const quon::motion::Presented* pr = v.pr;
  if (!pr) return;
  const float s = rt.scale;
  const quon::motion::Rect& f = pr->rect;
  const quon::motion::AnimationStore& store = rt.scene.store();
  // offset is stored y first.
  const float dx = v.inh.offset[1], dy = v.inh.offset[0];
  v.placed_offset_y = dy;
  std::array<float, 2> pivot = pr->pivot;
  if (n.origin) pivot = {f.x + (*n.origin)[0] * f.w, f.y + (*n.origin)[1] * f.h};
  pivot = {pivot[0] + dx, pivot[1] + dy};
  const float grown = rt.paint_state.growth_heights[v.node];
  const Box moved{f.x + dx, f.y + dy, f.x + f.w + dx,
                  grown >= 0 ? f.y + dy + grown : f.y + f.h + dy};
  if (!rt.paint_state.sticky_boxes.empty()) {
    // The box this node's sticky descendants may move in, from its rectangle before zoom.
    const place::StickyBox up =
        n.parent ? rt.paint_state.sticky_boxes[*n.parent] : place::StickyBox{};
    const int axis = n.cold && n.cold->scroll_viewport != 2 ? int(n.cold->scroll_mode) : -1;
    paint::own(rt).sticky_boxes[v.node] = place::sticky_box(up, moved, n.content_inset, axis);
  }

  // The loop: its time on the node's clock and the scale pose of a keyframe sequence.
  const auto& loops = rt.settle_state.loops;
  const auto found = loops.empty() ? loops.end() : loops.find(n.id);
  const quon::motion::LoopTrack* loop = found != loops.end() ? &found->second : nullptr;
  if (loop) keeps_state_ = true;
  const uint8_t loop_kind = loop ? loop->spec().tag() : 0xFF;
  const double loop_time = loop ? store.node_time(n.id) : rt.now;
  float pose = 1;
  if (loop_kind == kSequenceLoop) {
    if (const auto p = loop->pose(rt.host_state.reduced_motion, loop_time)) pose = p->aux;
  }

  // The own scale: the press scale, the presented scale, the element's scale and the pose.
  const bool presses = n.handlers && n.handlers->press_scale;
  float press = 1;
  if (presses) {
    const auto lanes = animated::lanes(rt.scene, n.id, quon::motion::prop::PRESS_SCALE);
    if (!lanes.empty()) press = lanes[0];
  }
  float element = n.zoom;
  if (n.zoom_animated) {
    const auto lanes = animated::lanes(rt.scene, n.id, quon::motion::prop::ELEMENT_SCALE);
    if (!lanes.empty()) element = lanes[0];
  }
  const float own = press * pr->scale_x * element * pose;
  settle_scale_motion(v, element, pr->scale_x, presses, loop, loop_time);

  const place::Transformed t =
      place::transform(moved, pivot, own, {v.inh.zoom_scale, v.inh.zoom_source, v.inh.zoom_target});
  Box r = t.rect;
  place::correct_size(r, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0, s);
  v.total_scale = t.total;
  v.extent = place::paint_extent(pr->blur * t.total + v.inh.blur, 0, t.total, s);

  // A travelling node's content is scaled to its presented frame.
  const float w = n.abs.x1 - n.abs.x0, h = n.abs.y1 - n.abs.y0;
  if (v.travelling && w > 0 && h > 0 && !rt.settle_state.launches.flying(n.id)) {
    const float ratio = std::max({(r.x1 - r.x0) / w, (r.y1 - r.y0) / h, 0.001f});
    v.fit =
        ContentFit{ratio, {((r.x1 - r.x0) - w * ratio) * 0.5f, ((r.y1 - r.y0) - h * ratio) * 0.5f}};
    v.fit_origin = {r.x0, r.y0};
    v.fit_position = {f.x, f.y};
    v.fit_received = OuterClip{v.inh.clip, v.inh.fade_widths, v.inh.fade_origins};
  }

  snap(v, *pr, r, moved, own, t.untransformed);

  // Children scale about this node's pivot when it scales itself, else keep the inherited zoom.
  if (std::fabs(own - 1) > place::kScaleTolerance) {
    v.inh.zoom_source = pivot;
    v.inh.zoom_target = t.pivot;
  }
  v.inh.zoom_scale = t.total;
  v.inh.blur += pr->blur * t.total;

  turn_node(v, pr->rotation, {t.pivot[0] * s, t.pivot[1] * s});

  const quon::motion::Mask mask = pr->mask();
  if (!mask.is_none()) {
    place::apply_mask(v.clip, v.painted, mask.insets, mask.feathers, t.total, s);
  }
  const float vw = rt.viewport[0] * s, vh = rt.viewport[1] * s, m2 = v.extent + 2;
  if (v.turned) {
    // Upright against the clip around the turned layer, turned against the turn's clip.
    const Box around = cut(v.inh.clip, v.clip.clip);
    const bool upright = v.painted.x1 >= around.x0 - m2 && v.painted.x0 <= around.x1 + m2 &&
                         v.painted.y1 >= around.y0 - m2 && v.painted.y0 <= around.y1 + m2;
    v.on_screen =
        upright &&
        place::on_screen(v.screen, rt.paint_state.turns[v.inh.turn_index - 1].clip, vw, vh, m2);
  } else {
    const Box c = v.inh.in_cache_layer ? cut(v.clip.clip, v.inh.clip) : v.clip.clip;
    v.on_screen = place::on_screen(v.painted, c, vw, vh, m2);
  }
  paint::own(rt).on_screen[v.node] = v.on_screen ? 1 : 0;
  paint::own(rt).presented_rects[v.node] = {v.screen.x0 / s, v.screen.y0 / s,
                                            (v.screen.x1 - v.screen.x0) / s,
                                            (v.screen.y1 - v.screen.y0) / s};
  if (!v.fit) paint::own(rt).presented_scales[v.node] = t.total;
  paint::own(rt).placements[v.node] = {cut(v.inh.clip, v.clip.clip), v.opacity.node,
                                       v.inh.turn_index};
  if (loop) loop_wakes(v, *loop, loop_kind, loop_time);
}

void PaintBuild::settle_scale_motion(Visit& v, float element, float presented, bool presses,
                                     const quon::motion::LoopTrack* loop, double loop_time) {
  const Node& n = rt.nodes[v.node];
  // The watched value: the whole presented scale when a transition scales the node, else the
  // element's own scale while it is not 1 or was watched before.
  std::optional<float> watched;
  bool tracked = true;
  const auto* cold = n.cold.get();
  const bool transition_scales =
      cold && cold->transition &&
      (cold->transition->enter.scale != 1 || cold->transition->exit.scale != 1);
  if (transition_scales) {
    watched = element * presented;
    tracked = false;
  } else if (element != 1) {
    watched = element;
  } else if (!rt.paint_state.scale_settle.empty() && rt.paint_state.scale_settle.contains(n.id)) {
    watched = 1.0f;
  }
  bool recent = false;
  if (watched) {
    keeps_state_ = true;
    auto [it, fresh] = paint::own(rt).scale_settle.try_emplace(n.id);
    if (fresh) it->second.last = *watched;
    recent = place::settle_scale(it->second, *watched, rt.now, rt.paint_state.reset_settle);
    if (tracked && recent) paint::own(rt).scale_settling = true;
  }
  const quon::motion::AnimationStore& store = rt.scene.store();
  // With no live track in the store no property of the node is animating.
  const bool live = store.live_count() > 0;
  const bool changing =
      recent || (live && store.is_prop_animating(n.id, quon::motion::prop::SCALE)) ||
      (live && store.is_prop_animating(n.id, quon::motion::prop::PRESENCE)) ||
      (live && presses && store.is_prop_animating(n.id, quon::motion::prop::PRESS_SCALE)) ||
      (live && n.zoom_animated &&
       store.is_prop_animating(n.id, quon::motion::prop::ELEMENT_SCALE)) ||
      (loop && loop->spec().tag() == kSequenceLoop && !rt.host_state.reduced_motion &&
       loop->active(loop_time));
  v.inh.scale_motion = place::scale_motion(v.inh.scale_motion, changing, tracked);
}

void PaintBuild::snap(Visit& v, const quon::motion::Presented& pr, const Box& transformed,
                      const Box& moved, float own, bool untransformed) {
  const Node& n = rt.nodes[v.node];
  const float s = rt.scale;
  const auto on_grid = [&](const Box& b) {
    const float g = 64 * s;
    return Edges{std::round(b.x0 * g) / g * s, std::round(b.y0 * g) / g * s,
                 std::round(b.x1 * g) / g * s, std::round(b.y1 * g) / g * s};
  };
  const Edges rt_box = on_grid(transformed);
  const Edges reference = on_grid(moved);
  const Point origin{v.inh.snap_origin[0] * s, v.inh.snap_origin[1] * s};
  v.grid_box = {rt_box[0], rt_box[1], rt_box[2], rt_box[3]};
  v.painted = v.grid_box;

  const bool snaps = !v.inh.unsnapped && pr.rotation == 0;
  bool seen = false;
  if (snaps) {
    if (v.inh.in_cache_layer) {
      seen = true;
    } else {
      const float m = v.extent + 2;
      const Box& c = v.clip.clip;
      const float vw = rt.viewport[0] * s, vh = rt.viewport[1] * s;
      seen = std::max(rt_box[0], rt_box[2]) >= std::max(c.x0, 0.0f) - m &&
             rt_box[0] <= std::min(c.x1, vw) + m &&
             std::max(rt_box[1], rt_box[3]) >= std::max(c.y0, 0.0f) - m &&
             rt_box[1] <= std::min(c.y1, vh) + m;
    }
  }
  const bool anchored = n.anchored();
  uint32_t layer = v.inh.layer_position;
  if (snaps && (std::fabs(own - 1) > place::kScaleTolerance || (anchored && !untransformed))) {
    layer = paint::own(rt).glides.layer(n.id, rt_box, reference, origin,
                                        v.inh.in_cache_layer || n.cache_root != 0);
  }
  std::optional<pixel_snap::NodeSnap> handed;
  if (seen) {
    std::optional<std::array<float, 4>> rest;
    if ((pr.flags & 3u) != 0) {
      if (const auto r = rt.scene.rest(n.id, n.scene_slot))
        rest = std::array<float, 4>{r->x, r->y, r->w, r->h};
    }
    v.snapped_motion = rest.has_value() || !untransformed;
    pixel_snap::Snapped out;
    if (!v.snapped_motion) {
      out = paint::own(rt).glides.snap_at_rest(n.id, rt_box, origin, v.inh.snap);
    } else {
      const quon::motion::Rect& f = pr.rect;
      const auto m = pixel_snap::motion({f.x, f.y, f.w, f.h}, rest, anchored,
                                        rt.paint_state.growth_heights[v.node] >= 0, s);
      out = paint::own(rt).glides.snapped(n.id, m, rt_box, untransformed ? rt_box : reference,
                                          origin, layer, v.inh.snap, v.total_scale);
    }
    v.painted = {out.rect[0], out.rect[1], out.rect[2], out.rect[3]};
    handed = out.snap;
  }
  // A fitted node's children are laid out afresh inside it and snap by themselves.
  v.inh.snap = v.fit ? std::nullopt : handed;
  v.inh.layer_position = v.fit ? 0 : layer;
}

void PaintBuild::loop_wakes(Visit& v, const quon::motion::LoopTrack& loop, uint8_t kind, double t) {
  if (rt.host_state.reduced_motion || !rt.host_state.visible ||
      !(v.opacity.without_loop >= kLoopWakeOpacity))
    return;
  const float s = rt.scale;
  Box b = v.painted;
  if (kind <= 3 || kind == 8 || kind == 9) {
    // Offset loops wake for where the node rests, not where the loop has moved it.
    const auto off =
        rt.scene.get<quon::motion::Pair>(rt.nodes[v.node].id, quon::motion::prop::OFFSET);
    if (off)
      b = {b.x0 - (*off)[0] * s, b.y0 - (*off)[1] * s, b.x1 - (*off)[0] * s, b.y1 - (*off)[1] * s};
  }
  Box c = v.clip.clip;
  if (v.turned) {
    b = rt.paint_state.turns[v.inh.turn_index - 1].bbox(b);
    c = rt.paint_state.turns[v.inh.turn_index - 1].clip;
  }
  const float m = v.extent;
  const float vw = rt.viewport[0] * s, vh = rt.viewport[1] * s;
  if (!(b.x1 > std::max(c.x0, -m) && b.x0 < std::min(c.x1, vw + m) && b.y1 > std::max(c.y0, -m) &&
        b.y0 < std::min(c.y1, vh + m))) {
    return;
  }
  const float ts = rt.scene.store().node_time_scale(rt.nodes[v.node].id);
  // Frame seconds per motion second.
  const float k = rt.time_scale > 0 ? 1 / rt.time_scale : 0;
  const double c_now = rt.motion_time, f_now = rt.now;
  const bool active = loop.active(t);
  if (kind == kTableLoop && active) {
    const auto& table = std::get<quon::motion::loop_shape::Table>(loop.spec().shape);
    const double rate =
        table.table_period > 0 ? double(table.points.size()) / table.table_period : 0.0;
    const double i = 1 / std::max(rate, 1.0);
    place::keep_earlier(paint::own(rt).loop_wake, {c_now + i, f_now + i * k});
  } else if (ts > 0 && k > 0 && active) {
    paint::own(rt).loops_running = true;
  }
  if (loop.pending_start(t)) {
    if (const auto w = place::pending_wake(t, loop.start(), ts, k, c_now, f_now))
      place::keep_earlier(paint::own(rt).loop_wake, *w);
  }
}

void PaintBuild::turn_node(Visit& v, float rotation, const std::array<float, 2>& pivot) {
  v.screen = v.painted;
  const bool own = turn::is_own_turn(rotation) && !v.travelling;
  if (!own && v.inh.turn_index == 0) return;
  turn::Frame frame;
  frame.rect = xywh(v.painted);
  frame.pivot = pivot;
  frame.clip = cut(v.inh.clip, v.clip.clip);
  if (v.clip.rounded_pending) frame.clip = cut(frame.clip, v.clip.rounded_rect);
  const turn::Composed c =
      turn::compose_turn(paint::own(rt).turns, v.inh.turn_index, own, frame, own ? rotation : 0);
  v.inh.turn_index = c.slot;
  v.turned = c.turn.has_value();
  if (c.turn) v.screen = c.turn->bbox(v.painted);
  if (!own) return;
  // The subtree paints upright into a layer the renderer draws turned; the layer carries the
  // clip.
  if (!v.inh.in_replayed_cache_layer) {
    turn::open_turned_layer(paint::own(rt).paint, scopes, v.node,
                            uint32_t(rt.paint_state.surface_draws.size()), frame.rect, rotation,
                            pivot[0], pivot[1], v.clip);
  } else {
    v.clip = turn::ClipState{};
  }
  v.inh.clip = kUnboundedBox;
  v.inh.fade_widths = {};
}

void PaintBuild::clip_and_layers(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const quon::motion::Presented* pr = v.pr;
  if (!pr) return;
  const float s = rt.scale;
  std::optional<RoundedClip> own;
  if (clips::clips_children(n)) {
    clips::ClipRadii radii;
    radii.per_corner = n.visual->clip_radii;
    radii.clips_content = n.visual->clip && n.visual->clip->tag == quon::Clip::kRounded;
    radii.uniform = n.visual->clip ? n.visual->clip->radius : 0;
    radii.presented = corners(pr->radii);
    radii.continuous = n.visual->continuous_corners;
    own = clips::own_rounded_clip(radii, v.painted, v.total_scale, s);
  }
  const bool replayed = v.inh.in_replayed_cache_layer;
  const uint32_t surfaces = uint32_t(rt.paint_state.surface_draws.size());
  clips::settle(paint::own(rt).paint, scopes, v.node, surfaces, v.clip, v.painted, own, false,
                replayed);

  const float b = n.visual ? n.visual->backdrop_blur : 0;
  if (b > 0 && !replayed && v.on_screen && backdrop_blurs < kMaxBackdropBlurs &&
      v.opacity.visible()) {
    const float a = v.inh.record_opacity * v.opacity.own;
    if (a > opacity::kVisible) {
      std::array<float, 4> radii = corners(pr->radii);
      for (float& r : radii)
        r *= v.total_scale * s;
      std::optional<paint_slots::Rounded> rounded;
      if (v.clip.rounded_pending) rounded = {{v.clip.rounded_rect, v.clip.rounded_radii}};
      v.blur_slot_radius = paint_slots::push_backdrop_blur(
          paint::own(rt).paint, {xywh(v.painted), radii, n.visual->continuous_corners},
          {v.clip.clip, v.clip.fade_widths, v.clip.fade_edges}, rounded, b, s * v.total_scale,
          std::min(a, 1.0f));
      ++backdrop_blurs;
    }
  }

  opacity::NeedInputs need_in;
  need_in.blur = v.blur;
  need_in.has_children = next_is_child(v);
  if (rt.apply_state.summary.fading_groups_used) {
    need_in.dimmed_mark = rt.paint_state.dimmed_marks[v.node];
    need_in.parent_dimmed_mark = n.parent && rt.paint_state.dimmed_marks[*n.parent];
  }
  const opacity::LayerNeed need = opacity::needs_layer(v.opacity, need_in);
  opacity::Primitives prim;
  prim.border_width = n.border_width;
  prim.border_alpha = n.border_color.a;
  prim.fill_alpha = n.fill.a;
  if (n.visual) {
    prim.gradient = n.visual->gradient || n.visual->gradient_stops;
    prim.native_surface = n.visual->native_surface.has_value();
    prim.shape = bool(n.visual->shape);
    prim.image = n.visual->pixels.has_value();
    prim.shadows = !n.visual->shadows.empty();
  }
  prim.text = bool(n.text);
  opacity::GroupInputs group;
  group.text_fades_or_scrolls = n.text && (n.text->truncate_fade || n.text->limit >= 0);
  group.single_line_edit = n.input && (n.input->single_line != 0 ||
                                       n.input->edit.line_mode == edit::LineMode::SingleLine);
  group.on_screen = v.on_screen;
  group.has_children = need_in.has_children;
  // Inside a replayed cache layer no group layer opens; where one would have, the records
  // carry opacity 1, as they were recorded.
  const bool would_open =
      opacity::opens_group_layer(v.opacity, need, group, v.clip, v.painted, prim);
  if (would_open && !replayed) {
    const float blur_px = v.blur * v.total_scale * s;
    v.inh.record_opacity =
        opacity::open_group_layer(paint::own(rt).paint, scopes, v.node, surfaces, v.clip, v.painted,
                                  v.inh.record_opacity, v.opacity.own, blur_px, need.additive);
  } else if (would_open) {
    v.inh.record_opacity = 1;
  } else {
    v.inh.record_opacity = opacity::record_opacity(v.inh.record_opacity, v.opacity.own);
  }
  system_material(v, *pr);
}

void PaintBuild::system_material(Visit& v, const quon::motion::Presented& pr) {
  const Node& n = rt.nodes[v.node];
  if (!n.cold || !n.cold->material || v.inh.in_replayed_cache_layer) return;
  if (!(v.inh.record_opacity > opacity::kVisible) || !v.opacity.visible() || !v.on_screen) return;
  if (v.inh.in_cache_layer) {
    const float m = v.extent + 2;
    const Box& c = v.clip.clip;
    if (!(v.painted.x1 >= c.x0 - m && v.painted.x0 <= c.x1 + m && v.painted.y1 >= c.y0 - m &&
          v.painted.y0 <= c.y1 + m)) {
      return;
    }
  }
  // The material shows beside the paint list, so it carries the whole opacity on screen.
  const float o = v.opacity.node;
  if (rt.paint_state.material_draws.size() >= kMaxMaterials || !(o > opacity::kVisible)) return;
  const float k = v.total_scale * rt.scale;
  const float w = v.painted.x1 - v.painted.x0, h = v.painted.y1 - v.painted.y0;
  const float largest = std::max({0.0f, pr.radii.top_left * k, pr.radii.top_right * k,
                                  pr.radii.bottom_right * k, pr.radii.bottom_left * k});
  const float radius = std::max(0.0f, std::min(largest, 0.5f * std::min(w, h)));
  const bool continuous = n.visual && n.visual->continuous_corners;
  MaterialDraw d;
  const auto [x, y, width, height] = xywh(v.painted);
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.id = n.id;
  d.radius = radius;
  d.alpha = o;
  d.legacy = *n.cold->material;
  d.continuous = continuous ? 1 : 0;
  paint::own(rt).material_draws.push_back(d);
  if (rt.paint_state.materials_native) v.native_material_radius = continuous ? -radius : radius;
}

void PaintBuild::cut_overflowing_text(Visit& v) {
  const Node& n = rt.nodes[v.node];
  if (!n.text || !n.text_layout || (!n.text->truncate_fade && !(n.text->limit >= 0))) return;
  const float S = v.total_scale, k = rt.scale * S;
  const Box& p = v.painted;
  const Box content{p.x0 + n.content_inset[0] * k, p.y0 + n.content_inset[1] * k,
                    p.x1 - n.content_inset[2] * k, p.y1 - n.content_inset[3] * k};
  const float box_w = content.x1 - content.x0;
  // The laid-out content width at this scale, and the text's own width.
  const float laid_out = (n.abs.x1 - n.abs.x0 - n.content_inset[0] - n.content_inset[2]) * k;
  const float text_w = n.text_layout->width * S;
  const Box& c = v.clip.clip;
  std::array<float, 4> widths = v.clip.fade_widths;
  Box origins = v.clip.fade_edges;
  Box glyph_clip;
  if (text_w > std::max(box_w, laid_out) + 0.5f * S) {
    glyph_clip = cut(c, content);
    if (n.text->truncate_fade) {
      const float len =
          std::min(n.text->font.size * n.text->ratio * S * rt.scale, std::max(box_w, 0.0f));
      const bool start = aligns_end(n.text->align);  // an end-aligned text is cut at its start
      std::array<float, 4> fade{};
      fade[start ? 0 : 2] = len;
      clips::merge_fades(widths, origins, fade, content);
    }
  } else {
    // A text that fits is never cut at its end.
    glyph_clip =
        cut(c, {content.x0, content.y0,
                std::max(content.x1, content.x0 + std::max(laid_out, text_w)), content.y1});
  }
  const auto words = pack_fade(widths, origins, glyph_clip);
  for (size_t i = v.own_records; i < rt.paint_state.paint.size(); ++i) {
    Instance& in = paint::own(rt).paint[i];
    if (in.kind() != kGlyph) continue;
    in.clip = {glyph_clip.x0, glyph_clip.y0, glyph_clip.x1, glyph_clip.y1};
    in.fade = words;
    if (v.clip.rounded_pending) in.round_clip_corners(v.clip.rounded_radii);
  }
}

namespace {

// The bottom edge of where the viewport is presented, in layout points before scrolling.
float presented_bottom(const Core& rt, uint32_t node) {
  const Node& n = rt.nodes[node];
  const quon::motion::Presented* p = rt.scene.presented_record(n.id, n.scene_slot);
  return p ? p->rect.y + p->rect.h : n.abs.y1;
}

// The painted offset o puts the tail row's presented bottom at the viewport's bottom.
bool tail_aligned(const Core& rt, uint32_t node, double o) {
  const std::optional<uint32_t> row = scroll::scroll_bottom::next_row(rt, node);
  if (!row) return false;
  const std::optional<double> d =
      scroll::scroll_bottom::row_presented(rt, node, *row, presented_bottom(rt, node));
  return d && std::fabs(o - (scroll::scroll_bottom::tail_rows(rt, node) + *d)) < 0.5;
}

}  // namespace

void PaintBuild::hand_down_edges(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const bool viewport = n.cold && n.cold->scroll_viewport != 2;
  const bool clip_fade = n.visual && n.visual->clip_fade && n.visual->clip_fade->tag != 0;
  const float k = rt.scale * v.total_scale;
  std::optional<scroll_edges::ScrollView> view;
  const auto& scrolls = rt.scroll_stage.scrolls;
  const auto state = viewport ? scrolls.find(n.id) : scrolls.end();
  if (state != scrolls.end()) {
    view = scroll_edges::ScrollView{};
    view->axes = n.cold->scroll_mode;
    view->edge_fade = n.cold->edge_fade;
    const scroll::ScrollState& st = state->second;
    view->base = st.slack.amount();
    view->offset_x = st.offset_x;
    view->max_x = st.max_x;
    view->offset_y = st.offset_y;
    view->max_y = st.max_y;
    if (view->axes != scroll_edges::Axes::Horizontal)
      view->followed = scroll::scroll_bottom::follow_tail(rt, v.node, presented_bottom(rt, v.node));
  }
  // A scroll viewport keeps its painted offset in the scroll state.
  if (viewport) keeps_state_ = true;
  if (viewport || clip_fade) {
    scroll_edges::ClipFade fade;
    if (clip_fade) fade = {true, n.visual->clip_fade->values};
    scroll_edges::clip_descendants(v.clip, v.painted, fade, view, k);
  }
  if (v.node < rt.paint_state.growth_reveals.size() && rt.paint_state.growth_reveals[v.node] >= 0) {
    const bool riding =
        std::any_of(rt.paint_state.riding_rows.begin(), rt.paint_state.riding_rows.end(),
                    [&](const auto& r) { return r.first == v.node; });
    scroll_edges::growing_row(v.clip, v.painted, rt.paint_state.growth_reveals[v.node], riding, k);
  }
  if (view) {
    // The children move by the offset as painted, on whole device pixels; scrolling and input
    // read it back until the next paint.
    scroll::Painted painted;
    const double o = view->followed.value_or(view->offset_y);
    painted.y = scroll_edges::painted_offset(double(view->base) + o, rt.scale);
    v.inh.offset[0] -= painted.y;
    v.inh.snap_origin[1] -= painted.y;
    if (view->axes != scroll_edges::Axes::Horizontal)
      painted.tail_aligned = tail_aligned(rt, v.node, o);
    if (view->axes != scroll_edges::Axes::Vertical) {
      painted.x = scroll_edges::painted_offset(view->offset_x, rt.scale);
      v.inh.offset[1] -= *painted.x;
      v.inh.snap_origin[0] -= *painted.x;
    }
    scroll::note_painted(rt, n.id, painted);
  }
}

}  // namespace quon::runtime::paint
