// Soft clip edges and painted scroll offsets.
#include "quon/runtime/paint/scroll_edges.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/clips.h"
#include "quon/runtime/scroll/soft_edges.h"

namespace quon::runtime::paint::scroll_edges {

Partial partial(float a, float t) {
  const float length = scroll::scroll_edge::partial(a, t);
  if (length == 0 || t >= 1) return {length, 0};
  // The inverse of smoothstep: coverage at the edge becomes 1 - t.
  return {length, scroll::scroll_edge::partial_share(t)};
}

namespace {

float reach(double d) {
  return float(std::clamp(d / kFullFadeDistance, 0.0, 1.0));
}

}  // namespace

void clip_descendants(turn::ClipState& st, const Box& r, const ClipFade& fade,
                      const std::optional<ScrollView>& scroll, float k) {
  st.clip = cut(st.clip, r);
  std::array<float, 4> widths{};
  Box origins = r;
  if (fade.on) {
    for (int i = 0; i < 4; ++i)
      widths[i] = fade.lengths[i] * k;
  }
  if (scroll && scroll->edge_fade > 0) {
    const float a = scroll->edge_fade * k;
    const bool vertical = scroll->axes != Axes::Horizontal;
    const bool horizontal = scroll->axes != Axes::Vertical;
    const double y = scroll->base + scroll->followed.value_or(scroll->offset_y);
    const Partial top = partial(a, reach(y));
    const Partial bottom = partial(a, reach(scroll->followed ? 0 : scroll->max_y - y));
    const Partial left = partial(a, reach(scroll->offset_x));
    const Partial right = partial(a, reach(scroll->max_x - scroll->offset_x));
    // Each ramp starts q of its length outside the viewport's edge.
    if (vertical) {
      widths[1] = top.length;
      origins.y0 = r.y0 - top.q * top.length;
      widths[3] = bottom.length;
      origins.y1 = r.y1 + bottom.q * bottom.length;
    }
    if (horizontal) {
      widths[0] = left.length;
      origins.x0 = r.x0 - left.q * left.length;
      widths[2] = right.length;
      origins.x1 = r.x1 + right.q * right.length;
    }
  }
  clips::merge_fades(st.fade_widths, st.fade_edges, widths, origins);
}

void growing_row(turn::ClipState& st, const Box& r, float reveal, bool riding, float p) {
  if (!(reveal >= 0)) return;
  st.clip.y1 = std::isnan(st.clip.y1) ? r.y1 : std::min(st.clip.y1, r.y1);
  if (riding) st.clip.y0 = std::isnan(st.clip.y0) ? r.y0 : std::max(st.clip.y0, r.y0);
  clips::merge_fades(st.fade_widths, st.fade_edges, {0, 0, 0, reveal * p}, Box{0, 0, 0, r.y1});
}

float painted_offset(double offset, float scale) {
  return float(std::round(offset * scale) / scale);
}

}  // namespace quon::runtime::paint::scroll_edges
