// Anchored elements: placement next to a target with flips and clamps, the layout-time
// resolution and fit rule, the zoom carried along the anchor chain and the paint-time place.
// All figures are in points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quon/element/el.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/types.h"

namespace quon::motion {
class Scene;
}  // namespace quon::motion

namespace quon::runtime::anchor {

enum Side : uint8_t { kAbove = 0, kBelow = 1, kLeft = 2, kRight = 3 };
enum Align : uint8_t { kStart = 0, kCenter = 1, kEnd = 2 };

// Kept to the viewport's edges.
inline constexpr float kMargin = 8;
// The motion property that animates an element's zoom.
inline constexpr quon::motion::PropId kZoomProp = 89;

inline uint8_t fit(const AnchorSpec& s) {
  return s.fit;
}
inline uint8_t keep_unzoomed(const AnchorSpec& s) {
  return s.keep_unzoomed;
}
inline bool vertical(const AnchorSpec& s) {
  return s.side == kAbove || s.side == kBelow;
}

const AnchorSpec* spec_of(const Node& node);

// The first of the first n nodes whose flight name equals `name`.
std::optional<uint32_t> anchor_index(std::span<const Node> nodes, size_t n, std::string_view name);
// The next node up the anchor chain: an anchored node's target when it precedes it, else the
// parent.
std::optional<uint32_t> step_up(std::span<const Node> nodes, uint32_t i);

// The top-left corner of an element of size (w, h) placed against `target` inside the
// viewport (vw, vh).
std::array<float, 2> anchor_position(const AnchorSpec& spec, const Box& target, float w, float h,
                                     float vw, float vh);
AnchorSpec zoomed_gap(const AnchorSpec& spec, float zoom);

// Gives every node its NodeId and absolute rectangle from the layout results, and places
// anchored nodes against targets that precede them.
void resolve_anchors(commit::LayoutStore& store, std::span<Node> nodes,
                     const NodeMap<scroll::ScrollState>& scrolls);

// Limits the size of anchored, fitting nodes that fit on neither side of their target; returns
// how many were limited (the layout then runs once more).
size_t apply_fit(commit::LayoutStore& store, std::span<const Node> nodes,
                 const NodeMap<scroll::ScrollState>& scrolls);

// The zoom an anchored node takes from its target's ancestors: static zooms, or with a scene,
// the running zoom tracks of animated ancestors.
float inherited_zoom(std::span<const Node> nodes, uint32_t i);
float animated_inherited_zoom(std::span<const Node> nodes, uint32_t i,
                              const quon::motion::Scene& scene);

// Node i's rectangle as the zooms along its ancestor chain show it.
Box zoomed_rect(std::span<const Node> nodes, const NodeMap<scroll::ScrollState>& scrolls,
                uint32_t i, const Box& rect, float vw, float vh);

// Where the paint build draws an anchored node: scaled by `zoom` about `pivot`, then moved.
struct PaintPlace {
  float zoom = 1;
  std::array<float, 2> pivot{};
  std::array<float, 2> move{};
};
// `painted_target` is the target's rectangle recorded by this frame's paint walk (all zero
// when it was not painted); `current` the node's current painted position. None when the node
// has no target before it.
std::optional<PaintPlace> paint_place(std::span<const Node> nodes,
                                      const NodeMap<scroll::ScrollState>& scrolls,
                                      const quon::motion::Scene& scene, uint32_t i,
                                      const Box& painted_target, std::array<float, 2> current,
                                      float vw, float vh);

}  // namespace quon::runtime::anchor
