// A node's opacity values and its group-layer decision: one translucent record carries its
// opacity itself; overlapping records of a translucent group are drawn into a layer composited
// once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"

namespace quon::runtime::paint::opacity {

inline constexpr float kVisible = 0.001f;

struct Inputs {
  float presented = 1;                           // the presented opacity
  std::optional<std::pair<float, float>> group;  // (rest, hover)
  std::optional<float> group_rest_track;         // replaces rest while it runs
  float parent_hover = 0;
  std::optional<float> loop;  // the loop's sample for the fading loop kinds
  float inherited = 1;        // the parent's opacity
};

struct Values {
  float group = 1;
  float loop = 1;
  float own = 1;   // not clamped
  float node = 1;  // on screen, 0..1
  float without_loop = 1;
  bool visible() const { return node > kVisible; }
};

Values values(const Inputs& in);

// How many items a vector shape adds up to for overlap: 1 per filled polygon, the segment count
// per stroke.
struct ShapeItem {
  bool stroke = false;
  uint32_t points = 0;
  bool closed = false;
};
uint32_t shape_overlap_count(const std::vector<ShapeItem>& items);

struct LayerNeed {
  bool needed = false;
  bool additive = false;
};

struct NeedInputs {
  float blur = 0;            // presented, points
  bool dimmed_mark = false;  // the node's own mark
  bool parent_dimmed_mark = false;
  bool has_children = false;
  uint32_t shape_overlap = 0;
};
LayerNeed needs_layer(const Values& v, const NeedInputs& in);

// Whether the painted box reaches into a soft edge's ramp of the clip state.
bool in_soft_edge_zone(const turn::ClipState& s, const Box& painted);

// The node's own primitives that can overlap one another.
struct Primitives {
  float border_width = 0;
  float border_alpha = 0;
  bool bottom_border_colour = false;
  bool gradient = false;
  bool native_surface = false;
  float fill_alpha = 0;
  bool shape = false;
  bool image = false;
  bool shadows = false;
  bool text = false;
};
uint32_t primitive_count(const Primitives& p);

struct GroupInputs {
  bool opens_cache_layer = false;
  bool text_fades_or_scrolls = false;  // a fading end or a horizontal text offset
  bool single_line_edit = false;
  bool on_screen = false;
  bool has_children = false;
};
bool opens_group_layer(const Values& v, const LayerNeed& need, const GroupInputs& in,
                       const turn::ClipState& s, const Box& painted, const Primitives& p);

// Opens the group layer and unclips the clip state; the composite carries the clip, its fades and
// rounded corners. Returns the record opacity inside: 1. blur_px is the presented blur in device
// pixels.
float open_group_layer(std::vector<Instance>& list, std::vector<LayerScope>& scopes, uint64_t owner,
                       uint32_t surfaces, turn::ClipState& s, const Box& painted,
                       float record_opacity, float own, float blur_px, bool additive);

// The record opacity of a node that opens no layer.
float record_opacity(float inherited_record, float own);

}  // namespace quon::runtime::paint::opacity
