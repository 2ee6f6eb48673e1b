// The walk's third phase: a lifted node escapes its ancestors' layers but reopens their turned
// and clipping layers around itself; a travelling node starts afresh as a root, its clip rebuilt
// and, while it flies, its offset pulled from the launch's start toward its own place.
#include <algorithm>
#include <cmath>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/clips.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

using clips::corners;

}  // namespace

std::array<float, 4> reopened_clip_radii(const Node& a,
                                         const std::optional<quon::motion::Corners>& shown,
                                         float zoom, float s, const Box& device) {
  std::array<float, 4> r{};
  const std::array<float, 4> own = corners(a.radii);
  if (a.visual->clip_radii) {
    r = *a.visual->clip_radii;
  } else if (std::any_of(own.begin(), own.end(), [](float x) { return x != 0; })) {
    r = shown ? corners(*shown) : own;
  } else {
    r.fill(a.visual->clip ? a.visual->clip->radius : 0);
  }
  const float half = 0.5f * std::min(device.x1 - device.x0, device.y1 - device.y0);
  for (float& x : r) {
    x = x > 0 ? std::min(x * zoom * s, std::max(half, 0.0f)) : 0.0f;
    if (a.visual->continuous_corners) x = -x;
  }
  return r;
}

void PaintBuild::lift_or_travel(Visit& v) {
  const Node& n = rt.nodes[v.node];
  Inh& inh = v.inh;
  if (v.travelling) {
    // The clip: none while flying; else the clip of the nearest content-fitted ancestor, the
    // screen clip of a turned one, or the inherited one.
    const motion::flights::Launched* flying = rt.settle_state.launches.find(n.id);
    if (flying) {
      inh.clip = kUnboundedBox;
      inh.fade_widths = {};
    } else if (inh.outer_clip) {
      inh.clip = inh.outer_clip->clip;
      inh.fade_widths = inh.outer_clip->fade_widths;
      inh.fade_origins = inh.outer_clip->fade_origins;
    } else if (inh.turn_index != 0) {
      inh.clip = turn::screen_clip_of(n.parent, rt.paint_state.placements, rt.paint_state.turns);
    }
    inh.clip2 = inh.clip;
    inh.fade_widths2 = inh.fade_widths;
    inh.fade_origins2 = inh.fade_origins;
    // A fresh root that keeps the zoom its ancestors had while their scale was still.
    inh.rounded_clip.reset();
    inh.outer_clip.reset();
    inh.snap.reset();
    inh.layer_position = 0;
    inh.opacity = inh.record_opacity = 1;
    inh.zoom_scale = inh.still_scale;
    inh.zoom_source = inh.still_source;
    inh.zoom_target = inh.still_target;
    inh.blur = 0;
    inh.offset[1] -= inh.fit_shift[0];
    inh.offset[0] -= inh.fit_shift[1];
    inh.fit_shift = {0, 0};
    inh.turn_index = 0;
    inh.in_cache_layer = inh.in_replayed_cache_layer = false;
    inh.scale_motion = ScaleMotion::Exact;
    if (!rt.settle_state.launches.entries.empty()) {
      const auto d = settle::sample_launch(rt, n.id, {inh.offset[1], inh.offset[0]});
      inh.offset[1] += d[0];
      inh.offset[0] += d[1];
    }
    return;
  }
  if (!n.raised) return;

  // No ancestor layer composites the lifted node, so its records carry the opacity themselves.
  inh.record_opacity = inh.opacity;
  inh.clip2 = inh.clip;
  inh.fade_widths2 = inh.fade_widths;
  inh.fade_origins2 = inh.fade_origins;
  inh.rounded_clip.reset();
  inh.in_cache_layer = inh.in_replayed_cache_layer = false;

  std::vector<uint32_t> chain;
  for (auto p = n.parent; p; p = rt.nodes[*p].parent)
    chain.push_back(*p);
  const float s = rt.scale;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const uint32_t a = *it;
    const Node& an = rt.nodes[a];
    const Inh& handed = rt.paint_state.inh_table[a];
    const uint32_t above = an.parent ? rt.paint_state.inh_table[*an.parent].turn_index : 0;
    if (handed.turn_index != 0 && handed.turn_index != above &&
        handed.turn_index <= rt.paint_state.turns.size()) {
      const turn::Turn& t = rt.paint_state.turns[handed.turn_index - 1];
      open_scope(a, Instance::turned(t.rect, {t.clip.x0, t.clip.y0, t.clip.x1, t.clip.y1}, t.angle,
                                     t.pivot[0], t.pivot[1]));
    }
    if (!clips::clips_children(an)) continue;
    Box r;
    const bool turned = handed.turn_index != 0 && a < rt.paint_state.turned_rects.size();
    if (turned) {
      r = rt.paint_state.turned_rects[a].first;
    } else {
      const auto& p = rt.paint_state.presented_rects[a];
      r = {p[0], p[1], p[0] + p[2], p[1] + p[3]};
    }
    const Box device{r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
    std::optional<quon::motion::Corners> shown;
    if (const auto pr = rt.scene.presented(an.id)) shown = pr->radii;
    const auto radii = reopened_clip_radii(an, shown, handed.zoom_scale, s, device);
    Instance layer =
        Instance::begin_layer({device.x0, device.y0, device.x1 - device.x0, device.y1 - device.y0},
                              {device.x0, device.y0, device.x1, device.y1}, {});
    layer.fade[3] = pack_clip_radii(device, radii);
    open_scope(a, layer);
  }
}

}  // namespace quon::runtime::paint
