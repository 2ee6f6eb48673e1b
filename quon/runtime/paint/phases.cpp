// The walk's placement and clip phases: where the node is painted, the clip and layers its
// records are drawn under, its backdrop blur and its group layer.
#include <algorithm>
#include <cmath>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/clips.h"
#include "quon/runtime/paint/opacity.h"
#include "quon/runtime/paint/paint_slots.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/paint/scroll_edges.h"

namespace quon::runtime::paint {

namespace {

std::array<float, 4> xywh(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

using clips::corners;

}  // namespace

void PaintBuild::place(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const auto pr = rt.scene.presented(n.id);
  if (!pr) return;
  const float s = rt.scale;
  const motion::Rect& f = pr->rect;
  // offset is stored y first.
  const float dx = v.inh.offset[1], dy = v.inh.offset[0];
  std::array<float, 2> pivot = pr->pivot;
  if (n.origin) pivot = {f.x + (*n.origin)[0] * f.w, f.y + (*n.origin)[1] * f.h};
  pivot = {pivot[0] + dx, pivot[1] + dy};
  const float grown = rt.growth_heights[v.node];
  const Box moved{f.x + dx, f.y + dy, f.x + f.w + dx,
                  grown >= 0 ? f.y + dy + grown : f.y + f.h + dy};
  if (!rt.sticky_boxes.empty()) {
    // The box this node's sticky descendants may move in, from its rectangle before zoom.
    const place::StickyBox up = n.parent ? rt.sticky_boxes[*n.parent] : place::StickyBox{};
    const int axis = n.cold && n.cold->scroll_viewport != 2 ? int(n.cold->scroll_mode) : -1;
    rt.sticky_boxes[v.node] = place::sticky_box(up, moved, n.content_inset, axis);
  }
  const float own = pr->scale_x * n.zoom;
  const place::Transformed t =
      place::transform(moved, pivot, own, {v.inh.zoom_scale, v.inh.zoom_source, v.inh.zoom_target});
  Box r = t.rect;
  place::correct_size(r, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0, s);
  v.total_scale = t.total;
  v.painted = {r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
  v.extent = place::paint_extent(pr->blur * t.total + v.inh.blur, 0, t.total, s);

  // Children scale about this node's pivot when it scales itself, else keep the inherited zoom.
  if (std::fabs(own - 1) > place::kScaleTolerance) {
    v.inh.zoom_source = pivot;
    v.inh.zoom_target = t.pivot;
  }
  v.inh.zoom_scale = t.total;
  v.inh.blur += pr->blur * t.total;

  const motion::Mask mask = pr->mask();
  if (!mask.is_none()) {
    place::apply_mask(v.clip, v.painted, mask.insets, mask.feathers, t.total, s);
  }
  v.on_screen = place::on_screen(v.painted, v.clip.clip, rt.viewport[0] * s, rt.viewport[1] * s,
                                 v.extent + 2);
  rt.on_screen[v.node] = v.on_screen ? 1 : 0;
  rt.presented_rects[v.node] = {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
  rt.presented_scales[v.node] = t.total;
}

void PaintBuild::clip_and_layers(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const auto pr = rt.scene.presented(n.id);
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
  const uint32_t surfaces = uint32_t(rt.surface_draws.size());
  clips::settle(rt.paint, scopes, v.node, surfaces, v.clip, v.painted, own, false, replayed);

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
          rt.paint, {xywh(v.painted), radii, n.visual->continuous_corners},
          {v.clip.clip, v.clip.fade_widths, v.clip.fade_edges}, rounded, b, s * v.total_scale,
          std::min(a, 1.0f));
      ++backdrop_blurs;
    }
  }

  opacity::NeedInputs need_in;
  need_in.blur = v.blur;
  need_in.has_children = next_is_child(v);
  if (rt.summary.fading_groups_used) {
    need_in.dimmed_mark = rt.dimmed_marks[v.node];
    need_in.parent_dimmed_mark = n.parent && rt.dimmed_marks[*n.parent];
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
  group.on_screen = v.on_screen;
  group.has_children = need_in.has_children;
  const bool layer =
      !replayed && opacity::opens_group_layer(v.opacity, need, group, v.clip, v.painted, prim);
  if (layer) {
    const float blur_px = v.blur * v.total_scale * s;
    v.inh.record_opacity =
        opacity::open_group_layer(rt.paint, scopes, v.node, surfaces, v.clip, v.painted,
                                  v.inh.record_opacity, v.opacity.own, blur_px, need.additive);
  } else if (replayed && need.needed) {
    v.inh.record_opacity = 1;
  } else {
    v.inh.record_opacity = opacity::record_opacity(v.inh.record_opacity, v.opacity.own);
  }
}

void PaintBuild::hand_down_edges(Visit& v) {
  const Node& n = rt.nodes[v.node];
  const bool viewport = n.cold && n.cold->scroll_viewport != 2;
  const bool clip_fade = n.visual && n.visual->clip_fade && n.visual->clip_fade->tag != 0;
  const float k = rt.scale * v.total_scale;
  std::optional<scroll_edges::ScrollView> view;
  const auto state = viewport ? rt.scrolls.find(n.id) : rt.scrolls.end();
  if (state != rt.scrolls.end()) {
    const uint8_t mode = n.cold->scroll_mode;
    view = scroll_edges::ScrollView{};
    view->axes = mode == 0   ? scroll_edges::Axes::Vertical
                 : mode == 1 ? scroll_edges::Axes::Horizontal
                             : scroll_edges::Axes::Both;
    view->offset_x = state->second.x;
    view->max_x = state->second.max_x;
    view->offset_y = state->second.y;
    view->max_y = state->second.max_y;
  }
  if (viewport || clip_fade) {
    scroll_edges::ClipFade fade;
    if (clip_fade) fade = {true, n.visual->clip_fade->values};
    scroll_edges::clip_descendants(v.clip, v.painted, fade, view, k);
  }
  if (view) {
    // The children move by the offset as painted, on whole device pixels.
    const float y = scroll_edges::painted_offset(view->offset_y, rt.scale);
    v.inh.offset[0] -= y;
    v.inh.snap_origin[1] -= y;
    if (view->axes != scroll_edges::Axes::Vertical) {
      const float x = scroll_edges::painted_offset(view->offset_x, rt.scale);
      v.inh.offset[1] -= x;
      v.inh.snap_origin[0] -= x;
    }
  }
}

}  // namespace quon::runtime::paint
