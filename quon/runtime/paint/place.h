// Where a node is on screen this frame: its sticky shift, the rectangle after its own scale and
// the inherited zoom, the layout-size correction, its paint extent, the presence mask's clip and
// soft edges, and the on-screen test.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint::place {

// Scales below this apart are no change.
inline constexpr float kScaleTolerance = 1e-5f;

enum class StickyEdge : uint8_t { Top = 0, Bottom = 1, Left = 2 };

// The range a sticky node may move in (points): the viewport's edges and the limits of the box
// its container lets it stay in; a missing limit is infinite.
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct StickyBox {
  float viewport_top = -kInf, viewport_bottom = kInf;
  float top_limit = -kInf, bottom_limit = kInf;
  float viewport_left = -kInf, viewport_right = kInf;
  float left_limit = -kInf, right_limit = kInf;
};

struct Sticky {
  float inset = 0;
  StickyEdge edge = StickyEdge::Top;
  bool from_far_edge = false;  // the inset is measured from the node's far edge
};

// The node's frame after its offset track is taken back out and the inherited offset added, in
// points: x, y, width, height. height is the growth height when the node grows.
float sticky_shift(const Sticky& st, const StickyBox& box, const std::array<float, 4>& frame);

// The box a node hands its sticky descendants. rect: the node's rectangle in points after the
// inherited offset; insets left, top, right, bottom. scroll_axis: none (-1), 0 vertical, 1
// horizontal, other both.
StickyBox sticky_box(const StickyBox& parent, const Box& rect, const std::array<float, 4>& insets,
                     int scroll_axis);

struct Zoom {
  float scale = 1;
  std::array<float, 2> source{}, target{};
};

struct Transformed {
  Box rect;         // points
  float total = 1;  // own scale times the inherited zoom
  bool untransformed = true;
  std::array<float, 2> pivot{};  // the zoomed pivot, points
};

// The rectangle scaled by its own scale about its pivot, else mapped by the inherited zoom.
Transformed transform(const Box& rect, const std::array<float, 2>& pivot, float own,
                      const Zoom& inherited);

// Snaps the size back to the laid-out one when the transform drifted it by under 1/32 device
// pixel; sizes put on the 1/64-pixel grid at scale s.
void correct_size(Box& rect, float width, float height, float s);

// How far the node's pixels may reach beyond its box, in device pixels.
float paint_extent(float blur_points, float extra_points, float total, float s);

// Narrows the clip state to the presence mask's insets and merges its soft edges (points).
void apply_mask(turn::ClipState& state, const Box& painted, const std::array<float, 4>& insets,
                const std::array<float, 4>& softness, float total, float s);

// A node's watched scale between frames: when it last changed (minus infinity: never), its
// value then, and whether it ever moved.
struct ScaleSettle {
  double since = -std::numeric_limits<double>::infinity();
  float last = 1;
  bool moved = false;
};

// A changed scale counts as moving this long, seconds.
inline constexpr double kScaleMoving = 0.1;

// Steps the entry with this frame's watched value; true while the scale changed recently. A
// reset forgets the change.
bool settle_scale(ScaleSettle& entry, float watched, double now, bool reset);

// The node's raster mode from its parent's: unchanged while still; a fully tracked scale that
// changes is moving, another at least settling.
ScaleMotion scale_motion(ScaleMotion parent, bool changing, bool fully_tracked);

// The loop wake a loop asks for: the motion-clock instant and the frame-clock instant it falls
// on.
struct LoopWake {
  double clock = 0;
  double wall = 0;
};
// The wake of a loop that starts later. t: the node's time now, start: the loop's start on the
// node's clock, ts: the node's clock speed, k: the motion clock's speed, c and f: the motion and
// frame clocks now. None when a clock stands still.
std::optional<LoopWake> pending_wake(double t, double start, float ts, float k, double c, double f);
// Keeps the earlier of the current wake and a new one, by their motion-clock instants.
void keep_earlier(std::optional<LoopWake>& wake, const LoopWake& candidate);

// Whether the painted box, grown by margin, reaches into the clip and the viewport (device
// pixels).
bool on_screen(const Box& painted, const Box& clip, float viewport_w, float viewport_h,
               float margin);

}  // namespace quon::runtime::paint::place
