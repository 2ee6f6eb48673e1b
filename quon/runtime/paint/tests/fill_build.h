// Tests: the paint walk with a stand-in box phase that paints each node's fill under the clip
// state the walk gave it.
#pragma once

#include "quon/runtime/core.h"
#include "quon/runtime/paint/blend.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

class FillBuild : public PaintBuild {
 public:
  using PaintBuild::PaintBuild;

 protected:
  void box(Visit& v) override {
    const Node& n = rt.nodes[v.node];
    if (n.fill.a <= 0 || !v.opacity.visible()) return;
    const Box& c = v.clip.clip;
    Instance in;
    in.rect = {v.painted.x0, v.painted.y0, v.painted.x1 - v.painted.x0,
               v.painted.y1 - v.painted.y0};
    in.fill = blend::premul({n.fill.r, n.fill.g, n.fill.b, n.fill.a}, false, v.inh.record_opacity);
    in.params = {0, float(kRoundedRect), 0, 1};
    in.clip = {c.x0, c.y0, c.x1, c.y1};
    in.fade = pack_fade(v.clip.fade_widths, v.clip.fade_edges, c);
    if (v.clip.rounded_pending) in.round_clip_corners(v.clip.rounded_radii);
    paint::own(rt).paint.push_back(in);
  }
};

}  // namespace quon::runtime::paint
