// A node's clip decisions: its own rounded clip, dropping rounded clips whose corners cannot
// reach the clipped area, and the layers that carry a clip one record cannot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quon/motion/value.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint::clips {

// A continuous corner of radius r reaches this times r along each edge.
inline constexpr float kContinuousReach = 1.5286648f;

// How far a corner of radius r (negative: continuous) reaches along its edges.
float corner_reach(float r);

// Animated corner radii in record order: top left, top right, bottom right, bottom left.
inline std::array<float, 4> corners(const quon::motion::Corners& c) {
  return {c.top_left, c.top_right, c.bottom_right, c.bottom_left};
}

// True when no corner of the rounded rectangle can touch x: x is empty or lies in the
// rectangle's safe band across x or down y.
bool corners_miss(const Box& x, const Box& rect, const std::array<float, 4>& radii);

// Whether the node clips its children: a rounded clip, or clip radii given per corner.
bool clips_children(const Node& n);

// The clip-radius settings of a node, in points.
struct ClipRadii {
  std::optional<std::array<float, 4>> per_corner;
  bool clips_content = false;
  float uniform = 0;
  std::array<float, 4> presented{};  // the node's own corner radii
  bool continuous = false;
};

// The node's own rounded clip in device pixels over its painted box, or none.
std::optional<RoundedClip> own_rounded_clip(const ClipRadii& c, const Box& painted, float zoom,
                                            float scale);

// Merges a new fade into the current one: a hard (0 or NaN) new edge keeps the current fade;
// otherwise the new one wins when it is at least as wide or its origin lies at least the current
// width inward. Edges left, top, right, bottom.
void merge_fades(std::array<float, 4>& widths, Box& origins, const std::array<float, 4>& new_widths,
                 const Box& new_origins);

struct Settled {
  bool own_kept = false;
  bool inherited_kept = false;
  uint32_t layers = 0;  // clip layers opened
};

// Settles the node's clip state against its own rounded clip: drops the rounded clips whose
// corners miss, opens a layer for a plain clip that cuts the rounded clip in effect and one for
// an inherited rounded clip the node's own replaces, and installs the clip the node's records
// and children are drawn under. The layers are owned by owner and pushed on scopes.
Settled settle(std::vector<Instance>& list, std::vector<LayerScope>& scopes, uint64_t owner,
               uint32_t surfaces, turn::ClipState& state, const Box& painted,
               const std::optional<RoundedClip>& own, bool opens_cache_layer,
               bool in_replayed_cache_layer);

}  // namespace quon::runtime::paint::clips
