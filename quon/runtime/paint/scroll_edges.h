// Soft clip edges handed to descendants: the fades of an element that clips with fades, the
// scroll-edge fades that grow in as content scrolls past a viewport's edge, the clip and bottom
// fade of a growing row, and the painted scroll offset snapped to device pixels.
#pragma once

#include <array>
#include <optional>

#include "quon/element/scroll_axes.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint::scroll_edges {

// Content this many points past an edge shows the full fade.
inline constexpr double kFullFadeDistance = 15;

struct Partial {
  float length = 0;
  float q = 0;  // the share of the ramp lying outside the edge
};

// The fade of visible length a when the content reaches t (0..1) of the full distance beyond the
// edge: the smoothstep ramp's coverage at the edge is then 1 - t.
Partial partial(float a, float t);

using Axes = element::ScrollAxes;

struct ScrollView {
  Axes axes = Axes::Vertical;
  float edge_fade = 0;  // points; 0 or less: none
  float base = 0;
  double offset_x = 0, max_x = 0, offset_y = 0, max_y = 0;
  std::optional<double> followed{};  // the tail-following offset, while following
};

struct ClipFade {
  bool on = false;
  std::array<float, 4> lengths{};  // points, left top right bottom
};

// Clips the state to the node's rectangle (device pixels) and merges its fades: the clip-fade
// option's and, for a viewport with a scroll state, the scroll-edge fades of its axes. k is the
// device pixels per point of the node.
void clip_descendants(turn::ClipState& state, const Box& rect, const ClipFade& fade,
                      const std::optional<ScrollView>& scroll, float k);

// A growing row clips its bottom with a reveal fade (points, at scale p); a riding row also clips
// its top.
void growing_row(turn::ClipState& state, const Box& rect, float reveal, bool riding, float p);

// An offset in points as painted: on whole device pixels, halves away from zero.
float painted_offset(double offset, float scale);

}  // namespace quon::runtime::paint::scroll_edges
