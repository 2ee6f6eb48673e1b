// Turned (rotated) elements: the composed transform of a turned subtree, its bounding boxes
// and screen clips, the layer that draws it, and hit tests that undo it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/display/instance.h"
#include "quon/runtime/paint/placement.h"
#include "quon/runtime/types.h"

namespace quon::runtime::turn {

// A point (x, y) maps to (m00 x + m01 y + tx, m10 x + m11 y + ty), in device pixels. The linear
// part is always a rotation, so its inverse is its transpose.
struct Turn {
  std::array<float, 4> rect{};  // of the node that introduced the turn
  Box clip = kUnboundedBox;     // screen-space clip of the turned subtree
  std::array<float, 4> m{1, 0, 0, 1};
  std::array<float, 2> t{};
  std::array<float, 2> pivot{};
  float angle = 0;  // radians, the node's own

  // This turn after `b`: apply b, then this.
  Turn after(const Turn& b) const;
  std::array<float, 2> map(float x, float y) const;
  // The axis-aligned bounding box of the turned rectangle.
  Box bbox(const Box& r) const;
};

// The node's rectangle, pivot and clip as the paint build passes them, in device pixels.
struct Frame {
  std::array<float, 4> rect{};
  std::array<float, 2> pivot{};
  Box clip = kUnboundedBox;
};

struct Composed {
  std::optional<Turn> turn;  // in force for the node and its subtree
  uint32_t slot = 0;
};

// Only a finite angle above 1e-6 radians in magnitude is an own turn.
bool is_own_turn(float angle);

// A node with an own turn appends its turn (composed after its parent's) to the table and gets
// the new slot; without one it shares its parent's turn and slot.
Composed compose_turn(std::vector<Turn>& table, uint32_t parent_slot, bool own, const Frame& frame,
                      float angle);

// The clip that applies to the node in screen space; the unbounded rectangle for no node.
Box screen_clip_of(std::optional<uint32_t> node, std::span<const paint::Placement> placements,
                   std::span<const Turn> turns);

// The paint walk's clip state as a turned layer opens and resets it.
struct ClipState {
  Box clip = kUnboundedBox;
  std::array<float, 4> fade_widths{};
  Box fade_edges = kUnboundedBox;
  bool rounded_pending = false;
  Box rounded_rect = kUnboundedBox;
  std::array<float, 4> rounded_radii{};
};

// Opens the layer through which the renderer draws a turned subtree: closes a pending rounded
// clip that the current clip does not contain into a layer of its own first, then pushes the
// turned layer record and resets the clip state for the subtree.
void open_turned_layer(std::vector<display::Instance>& list,
                       std::vector<display::LayerScope>& scopes, uint64_t owner, uint32_t surfaces,
                       const std::array<float, 4>& rect, float angle, float pivot_x, float pivot_y,
                       ClipState& state);

// The hit test of a node that may be turned: rect and point in points, the turn undone at the
// pixel scale; nodes the last paint did not turn take the plain rectangle test.
bool hit_contains_turned(std::span<const Turn> turns, std::span<const paint::Placement> placements,
                         const NodeMap<uint32_t>& paint_index, float scale, NodeId id,
                         const Box& rect, float x, float y);

}  // namespace quon::runtime::turn
