// Node placement arithmetic.
#include "quon/runtime/paint/place.h"

#include <algorithm>
#include <cmath>

#include "quon/runtime/paint/clips.h"

namespace quon::runtime::paint::place {

namespace {

// Minima and maxima that ignore NaN.
float lo(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
float hi(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

float on_grid(float v, float s) {
  return std::round(v * 64 * s) / (64 * s);
}

}  // namespace

float sticky_shift(const Sticky& st, const StickyBox& box, const std::array<float, 4>& frame) {
  float shift = 0;
  if (st.edge == StickyEdge::Left) {
    const float left = frame[0], right = left + frame[2];
    const float o = st.from_far_edge ? st.inset - frame[2] : st.inset;
    shift = hi(lo(o + box.viewport_left - left, box.right_limit - right), 0);
  } else {
    const float top = frame[1], bottom = top + frame[3];
    const float o = st.from_far_edge ? st.inset - frame[3] : st.inset;
    if (st.edge == StickyEdge::Top) {
      shift = hi(lo(o + box.viewport_top - top, box.bottom_limit - bottom), 0);
    } else {
      shift = lo(hi(box.viewport_bottom - o - bottom, box.top_limit - top), 0);
    }
  }
  return std::isfinite(shift) ? shift : 0;
}

StickyBox sticky_box(const StickyBox& parent, const Box& r, const std::array<float, 4>& in,
                     int scroll_axis) {
  StickyBox b = parent;
  const float inf = kInf;
  if (scroll_axis < 0) {
    b.top_limit = r.y0 + in[1];
    b.bottom_limit = r.y1 - in[3];
    b.left_limit = r.x0 + in[0];
    b.right_limit = r.x1 - in[2];
  } else if (scroll_axis == 0) {
    b.viewport_top = r.y0;
    b.viewport_bottom = r.y1;
    b.top_limit = -inf;
    b.bottom_limit = inf;
    b.left_limit = r.x0 + in[0];
    b.right_limit = r.x1 - in[2];
  } else if (scroll_axis == 1) {
    b.viewport_left = r.x0;
    b.viewport_right = r.x1;
    b.left_limit = -inf;
    b.right_limit = inf;
    b.top_limit = r.y0 + in[1];
    b.bottom_limit = r.y1 - in[3];
  } else {
    b = {r.y0, r.y1, -inf, inf, r.x0, r.x1, -inf, inf};
  }
  return b;
}

Transformed transform(const Box& rect, const std::array<float, 2>& pivot, float own,
                      const Zoom& z) {
  Transformed t;
  t.pivot = {(pivot[0] - z.source[0]) * z.scale + z.target[0],
             (pivot[1] - z.source[1]) * z.scale + z.target[1]};
  t.total = own * z.scale;
  const bool own_scales = std::fabs(own - 1) > kScaleTolerance;
  const std::array<float, 2> a = own_scales ? pivot : z.source;
  const std::array<float, 2> a2 = own_scales ? t.pivot : z.target;
  t.untransformed = std::fabs(t.total - 1) <= kScaleTolerance && a == a2;
  t.rect = rect;
  if (!t.untransformed) {
    const float S = t.total;
    t.rect = {(rect.x0 - a[0]) * S + a2[0], (rect.y0 - a[1]) * S + a2[1],
              (rect.x1 - a[0]) * S + a2[0], (rect.y1 - a[1]) * S + a2[1]};
  }
  return t;
}

void correct_size(Box& r, float width, float height, float s) {
  const float w = on_grid(width, s), h = on_grid(height, s);
  if (std::fabs((r.x1 - r.x0) - w) * s < 1.0f / 32) r.x1 = r.x0 + w;
  if (std::fabs((r.y1 - r.y0) - h) * s < 1.0f / 32) r.y1 = r.y0 + h;
}

float paint_extent(float blur_points, float extra_points, float total, float s) {
  return 3 * blur_points * s + extra_points * total * s;
}

void apply_mask(turn::ClipState& st, const Box& p, const std::array<float, 4>& insets,
                const std::array<float, 4>& softness, float total, float s) {
  const float k = total * s;
  const Box edges{p.x0 + insets[0] * k, p.y0 + insets[1] * k, p.x1 - insets[2] * k,
                  p.y1 - insets[3] * k};
  st.clip = {hi(st.clip.x0, edges.x0), hi(st.clip.y0, edges.y0), lo(st.clip.x1, edges.x1),
             lo(st.clip.y1, edges.y1)};
  std::array<float, 4> widths{};
  for (int i = 0; i < 4; ++i)
    widths[i] = softness[i] * k;
  clips::merge_fades(st.fade_widths, st.fade_edges, widths, edges);
}

bool settle_scale(ScaleSettle& e, float v, double now, bool reset) {
  if (reset) {
    e.last = v;
    e.since = -std::numeric_limits<double>::infinity();
    return false;
  }
  if (std::fabs(e.last - v) > kScaleTolerance) {
    e.last = v;
    e.since = now;
    e.moved = true;
    return true;
  }
  return now - e.since < kScaleMoving;
}

ScaleMotion scale_motion(ScaleMotion parent, bool changing, bool fully_tracked) {
  if (!changing) return parent;
  if (fully_tracked) return ScaleMotion::Fixed;
  return std::max(parent, ScaleMotion::Stepped);
}

std::optional<LoopWake> pending_wake(double t, double start, float ts, float k, double c,
                                     double f) {
  if (!(ts > 0) || !(k > 0)) return std::nullopt;
  const double wall = f + (start - t) / ts;
  return LoopWake{c + (wall - f) / k, wall};
}

void keep_earlier(std::optional<LoopWake>& wake, const LoopWake& w) {
  if (!wake || wake->clock > w.clock) wake = w;
}

bool on_screen(const Box& b, const Box& c, float vw, float vh, float m) {
  return b.x1 >= hi(c.x0, 0) - m && b.x0 <= lo(c.x1, vw) + m && b.y1 >= hi(c.y0, 0) - m &&
         b.y0 <= lo(c.y1, vh) + m;
}

}  // namespace quon::runtime::paint::place
