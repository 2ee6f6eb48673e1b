// Pixel snapping: elements at rest sit on whole device pixels, centred children stay centred in
// their snapped parents, moving elements glide from their starting snap to their resting snap,
// and elements inside a moving layer settle gradually once it stops.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quon/motion/ids.h"

namespace quon::runtime::paint {

// Edges left, top, right, bottom, device pixels unless said otherwise.
using Edges = std::array<float, 4>;
using Point = std::array<float, 2>;

namespace pixel_snap {

// A node's motion as snapping sees it: each edge's displacement from its resting place and the
// resting edges that identify the motion.
struct SnapMotion {
  Edges delta{};
  Edges rest{};  // layout units
  float weight = 1;
};

// The snapping state a node hands to its children; all rectangles local to the origin.
struct NodeSnap {
  Edges target_raw{};
  Edges target_snapped{};
  Edges current_raw{};
  Edges current_shown{};
  Edges progress{};  // per edge, 1 at the start of a motion, 0 at rest
};

struct Snapped {
  Edges rect{};  // displayed, absolute
  std::optional<NodeSnap> snap;
};

struct Glide {
  Edges target{};
  Edges rest_local{};
  Edges start{};
  Edges end{};
  Edges delta0{};
  Edges follow{};
  Edges parent_target{};
  float weight = 0;
  uint32_t seen = 0;
};

struct Ghost {
  Edges rect{};
  float weight = 0;
};

struct Layer {
  Edges last{};
  double moved_at = 0;
  double settle_start = 0;
  Ghost a, b;
  uint32_t seen = 0;
  bool moving = false;
};

// Maps a point of a layer's current rectangle to the same point of an earlier resting place.
struct GhostMap {
  float sx = 1, tx = 0, sy = 1, ty = 0;
  float weight = 0;
};

struct LayerSnap {
  GhostMap a, b;
  Point origin{};
  float settle = 1;
  float crisp = 1;
};

// (x, y, width, height) rectangles in layout units; nothing without a resting rectangle or when
// the node does not glide. keep_height moves the bottom edge with the top one.
std::optional<SnapMotion> motion(const std::array<float, 4>& presented,
                                 const std::optional<std::array<float, 4>>& rest, bool no_glide,
                                 bool keep_height, float scale);

// The centring rule: a child centred in its parent keeps equal whole-pixel margins inside the
// parent's snapped box. axis 0 is x, 1 is y.
std::optional<std::array<float, 2>> resting(const NodeSnap& parent, uint32_t axis, float lo,
                                            float hi);

// 1 while two rectangles lie within 1/16 px of each other, falling linearly to 0 at 1 px.
float crisp(const Edges& a, const Edges& b);

// Standard rounding of local edges: spans under half a pixel stay, others round with a span of
// at least one pixel.
Edges round_local(const Edges& local);

}  // namespace pixel_snap

// Seeded so that the maps' layout does not depend on the ids alone.
struct SeededIdHash {
  uint64_t seed = 0;
  size_t operator()(quon::motion::NodeId id) const;
};

// The pixel-snap state the paint build keeps from frame to frame, one per runtime.
class Glides {
 public:
  Glides();

  // Starts a frame; drops the state of nodes not snapped for 120 frames.
  void begin_frame(Point extent, double now);
  // Counts a frame that kept the last paint list: it snapped again what that list's build did.
  void keep_frame() { ++kept; }

  pixel_snap::Snapped glide(quon::motion::NodeId id, const pixel_snap::SnapMotion& motion,
                            const Edges& rect, Point origin,
                            const std::optional<pixel_snap::NodeSnap>& parent);
  pixel_snap::Snapped snap_at_rest(quon::motion::NodeId id, const Edges& rect, Point origin,
                                   const std::optional<pixel_snap::NodeSnap>& parent);
  // The node's displayed rectangle: snapped in full while presented lies within 1/16 px of
  // reference, less as they drift apart. layer is a position Glides::layer returned this frame,
  // or 0; t blends the origin towards the layer's.
  pixel_snap::Snapped snapped(quon::motion::NodeId id,
                              const std::optional<pixel_snap::SnapMotion>& m,
                              const Edges& presented, const Edges& reference, Point origin,
                              uint32_t layer, const std::optional<pixel_snap::NodeSnap>& parent,
                              float t);
  // Registers a layer node for this frame; returns its 1-based position.
  uint32_t layer(quon::motion::NodeId id, const Edges& rect, const Edges& reference, Point origin,
                 bool instant);

  // Set while an element inside a settling layer has not reached its pixel.
  bool unsettled = false;
  // Counts the glides and layers stored: a node whose snapping stored none keeps no state here.
  uint64_t writes = 0;

  std::vector<pixel_snap::LayerSnap> layer_snaps;
  std::unordered_map<quon::motion::NodeId, pixel_snap::Glide, SeededIdHash> glides;
  std::unordered_map<quon::motion::NodeId, pixel_snap::Layer, SeededIdHash> layers;
  double now = 0;
  Point extent{};
  uint32_t frame = 0;

 private:
  uint32_t kept = 0;  // frames since the last build that kept its list
  pixel_snap::Snapped in_layer(quon::motion::NodeId id,
                               const std::optional<pixel_snap::SnapMotion>& m,
                               const Edges& presented, const Edges& reference, Point origin,
                               uint32_t layer, float t);
};

}  // namespace quon::runtime::paint
