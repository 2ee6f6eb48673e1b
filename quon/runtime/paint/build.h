// The paint build: the frame set-up, the walk over the node table in paint order with each
// node's phases in a fixed order, the layer-scope stack, and the frame end. Each phase is a
// virtual member named after what it does; the ones other stages fill in do nothing here yet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/runtime/paint/content.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/paint/growth_rows.h"
#include "quon/runtime/paint/opacity.h"
#include "quon/runtime/paint/pixel_snap.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"

namespace quon::motion {
struct Presented;
class LoopTrack;
}  // namespace quon::motion

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::paint {

struct RoundedClip {
  Box rect = kUnboundedBox;
  std::array<float, 4> radii{};  // TL, TR, BR, BL; negative: continuous
  friend bool operator==(const RoundedClip&, const RoundedClip&) = default;
};

struct OuterClip {
  Box clip = kUnboundedBox;
  std::array<float, 4> fade_widths{};
  Box fade_origins = kUnboundedBox;
  friend bool operator==(const OuterClip&, const OuterClip&) = default;
};

// What a node hands to its children; lengths in points, clips in device pixels.
struct Inh {
  std::optional<RoundedClip> rounded_clip;
  std::optional<OuterClip> outer_clip;
  std::optional<pixel_snap::NodeSnap> snap;
  std::array<float, 2> snap_origin{};
  uint32_t layer_position = 0;  // 1-based, 0: none
  bool unsnapped = false;
  float opacity = 1;
  float record_opacity = 1;
  Box clip = kUnboundedBox;
  std::array<float, 4> fade_widths{};
  Box fade_origins = kUnboundedBox;
  Box clip2 = kUnboundedBox;
  std::array<float, 4> fade_widths2{};
  Box fade_origins2 = kUnboundedBox;
  float zoom_scale = 1;
  std::array<float, 2> zoom_source{};
  std::array<float, 2> zoom_target{};
  float blur = 0;
  std::array<float, 2> offset{};  // y, then x
  std::array<float, 2> fit_shift{};
  uint32_t spring_index = 0;
  float hover_amount = 0;
  std::array<float, 2> still_source{};
  float still_scale = 1;
  std::array<float, 2> still_target{};
  uint32_t turn_index = 0;
  bool in_cache_layer = false;
  bool in_replayed_cache_layer = false;
  ScaleMotion scale_motion = ScaleMotion::Exact;
};
// The state's fields, bit for bit: whether children are handed the same as before.
bool same_bits(const Inh& a, const Inh& b);

// One node's visit: its state as the phases change it.
struct Visit {
  uint32_t node = 0;
  uint32_t position = 0;  // in the walk
  bool travelling = false;
  // The scene's presented record of the node, looked up once for all phases.
  const quon::motion::Presented* pr = nullptr;
  Inh inh;               // starts as the parent's
  turn::ClipState clip;  // under which the node's own records are painted
  uint32_t first_record = 0;
  uint32_t first_surface = 0;
  uint32_t spring_index = 0;
  // Placement: the painted box in device pixels, the total scale, the paint extent in device
  // pixels and whether the box reaches into the clip and the viewport.
  Box painted;
  Box grid_box;                 // the box before snapping, on the placement grid
  bool snapped_motion = false;  // snapped while moving or transformed
  float total_scale = 1;
  float extent = 0;
  bool on_screen = true;
  // The turn: whether one is in force for the node, and its screen box (the painted box, or the
  // bounds of its turned corners), device pixels.
  bool turned = false;
  Box screen;
  // A travelling node's content fit, its origin after the inherited offset and zoom and its
  // presented position, points.
  std::optional<ContentFit> fit;
  std::array<float, 2> fit_origin{}, fit_position{};
  OuterClip fit_received;     // the clip and fades the fitted node received
  float placed_offset_y = 0;  // the inherited offset y at placement, after the sticky shift
  opacity::Values opacity;
  float blur = 0;  // the presented blur, points
  // Where the node's own records and surface draws begin, after its clip and group layers.
  uint32_t own_records = 0;
  uint32_t own_surfaces = 0;
  // The corner radius a backdrop-blur slot of the node keeps clear of its shadows.
  std::optional<float> blur_slot_radius;
  // Set when the window draws the node's system material natively: its signed radius.
  std::optional<float> native_material_radius;
  // The kind-12 record of an effect slot run in its own scope.
  std::optional<uint32_t> effect_in_scope;
  // Content: the caret bar a focused field shows this frame, and whether its text keeps the
  // painted box's sub-pixel phase.
  std::optional<std::array<float, 4>> caret;
  bool keep_phase = false;
};

class PaintBuild {
 public:
  explicit PaintBuild(Core& rt) : rt(rt) {}
  virtual ~PaintBuild() = default;
  PaintBuild(const PaintBuild&) = delete;
  PaintBuild& operator=(const PaintBuild&) = delete;

  // Builds this frame's paint list; true when painting changed input state the frame must see.
  bool run();
  // The same, recording the subtrees' runs and copying from the last list those whose inputs
  // are as they were: for the build with the standard phases only.
  bool run_reusing() {
    reuse_allowed_ = true;
    return run();
  }

  // Whether the walk follows the paint order rather than table order.
  bool uses_paint_order() const;

 protected:
  // Pre-passes over all nodes.
  virtual void hover_prepass();
  virtual void plan_cache_layers();
  virtual void collect_growth_rows();
  virtual void choose_default_ring();

  // The node's phases, in walk order.
  virtual void anchored_placement(Visit& v);
  virtual void sticky_shift(Visit& v);
  virtual void lift_or_travel(Visit& v);
  virtual void spring_and_opacity(Visit& v);
  virtual void place(Visit& v);
  // Composes the node's turn (its rotation in radians, its pivot in device pixels) and opens the
  // layer an own turn paints in.
  void turn_node(Visit& v, float rotation, const std::array<float, 2>& pivot);
  // Watches the node's scale for a recent change and sets how its content is rastered.
  void settle_scale_motion(Visit& v, float element, float presented, bool presses,
                           const quon::motion::LoopTrack* loop, double loop_time);
  // Puts the painted box on device pixels through the glides; transformed is the box after the
  // transform and the size correction, moved the one before, points.
  void snap(Visit& v, const quon::motion::Presented& pr, const Box& transformed, const Box& moved,
            float own, bool untransformed);
  // The wakes and running flag the node's loop asks of the frame.
  void loop_wakes(Visit& v, const quon::motion::LoopTrack& loop, uint8_t kind, double t);
  // Appends the node's system-material draw, at most four a frame.
  void system_material(Visit& v, const quon::motion::Presented& pr);
  virtual void cache_root(Visit& v);
  virtual void clip_and_layers(Visit& v);
  virtual void caret_and_video(Visit& v);
  virtual void box(Visit& v);
  virtual void content(Visit& v);
  virtual void repack_fades(Visit& v);
  // Cuts the glyphs of a text that overflows its box to its content box, with a soft edge at a
  // fading end.
  void cut_overflowing_text(Visit& v);
  void assign_spring_ids(Visit& v);
  virtual void hand_down_edges(Visit& v);
  virtual void hand_down(Visit& v);
  virtual void input_records(Visit& v);

  // Frame end.
  virtual void hover_at_frame_time();
  virtual void help();
  virtual void unseen_presence();
  // With the pointer inside, the hover and press tracks settle against this build's hit list.
  virtual bool settle_hover();
  // Closes the open cache layer's scope and finishes its entry.
  virtual void finish_cache_layer(const LayerScope& s);

  // Opens a layer scope owned by the node; the record must be kind 8.
  void open_scope(uint32_t owner, const Instance& begin);
  void close_scope();
  // Closes the innermost scopes until one is owned by the node or an ancestor of it.
  void close_scopes_outside(uint32_t node);

  // Whether the node after this walk position is a child of the node.
  bool next_is_child(const Visit& v) const;

  // Parts of the box phase: box is (x, y, width, height) and radii signed, device pixels.
  void push_surface(Visit& v, const std::array<float, 4>& box, const std::array<float, 4>& radii,
                    float opacity);
  void ring(Visit& v, const std::array<float, 4>& box, const std::array<float, 4>& radii,
            float opacity);
  // The node's key path is the focused one.
  bool focused(const Node& n) const;
  // Whether the node's box and content are drawn this frame: visible, on screen, above the
  // visible opacity and not replayed from a cache layer.
  bool draws_box(const Visit& v) const;

  Core& rt;
  std::vector<LayerScope> scopes;
  std::optional<uint32_t> default_ring;  // the node the default focus ring goes around
  uint32_t backdrop_blurs = 0;           // slots appended this frame
  static constexpr size_t kMaxMaterials = 4;
  std::optional<uint32_t> cache_begin;  // the open cache layer's first record
  uint64_t video_signature = 0;         // every video of the frame folded in once

 private:
  void setup();
  void walk();
  // The number of nodes the visit covered: one, or a copied subtree's.
  uint32_t visit(uint32_t node, uint32_t position);
  bool frame_end();
  bool is_ancestor(uint32_t ancestor, uint32_t node) const;
  bool restore_srgb_ = true;
  std::vector<growth_rows::List> growth_lists_;
  bool ordered_ = false;

  // Subtree reuse. A recording build keeps each subtree's run for the next build; a reusing
  // build copies the runs of subtrees whose inputs are as they were.
  struct Open {
    uint32_t node = 0;
    uint32_t first = 0, first_hit = 0;
    uint64_t glyphs = 0;
    uint32_t pages = 0;
    bool reusable = true;
  };
  // What a visit may change besides its records, hits and its nodes' rows of the tables.
  struct SideMarks {
    size_t surfaces = 0, turns = 0, materials = 0, regions = 0, drops = 0, help = 0, icons = 0,
           pixels = 0, scale_settles = 0, actions = 0;
    uint64_t glide_writes = 0, video = 0;
    uint32_t blurs = 0;
    bool another = false, loop_wake = false, loops = false, scale_settling = false,
         video_running = false, input_rect = false, unsettled = false, cache = false;
    friend bool operator==(const SideMarks&, const SideMarks&) = default;
  };
  // Whether this build may record runs: no feature is in use whose state reaches across nodes.
  bool may_record() const;
  void start_reuse();
  SideMarks side_marks() const;
  // Whether the visit left state only in its records, hits and rows; adds the glyph pages of
  // its records to `pages`.
  bool kept_to_itself(const Visit& v, const SideMarks& before, uint32_t& pages) const;
  // Closes the runs of the subtrees that end before walk position `next`, their scopes with them.
  void finish_runs(uint32_t next);
  // Copies the node's subtree from the last build when nothing it reads changed; the number of
  // nodes copied, 0 when it must be walked.
  uint32_t reuse_subtree(uint32_t node);
  bool reuse_allowed_ = false;
  bool recording_ = false;
  bool reusing_ = false;
  // Set by a phase that reads or keeps state of its own between frames for the node.
  bool keeps_state_ = false;
  std::vector<Open> open_;
  std::vector<uint32_t> finished_;  // runs closed in this build, in order
};

// The glyph pages the kept glyph records draw from, as the text system's pinned-page set: bit k
// for page k, pages 31 and above on bit 31.
uint32_t pinned_pages(std::span<const Instance> kept);

// The focused element when nothing else shows where the keyboard focus is.
std::optional<uint32_t> default_ring_node(const Core& rt);

// The node's sticky settings: a pinned header's inset at the top, else the element's own.
std::optional<place::Sticky> sticky_settings(const Core& rt, uint32_t index);

// The scroll container a sticky node sticks to and the box it may move in: its parent's
// sticky box, narrowed by the growing rows between it and the container; a pinned header may
// go up without limit and down until its content bottom keeps its distance above its growing
// ancestor's.
struct StickyLimits {
  place::StickyBox box;
  std::optional<uint32_t> container;
};
StickyLimits sticky_limits(const Core& rt, uint32_t index, place::StickyEdge edge);

// The corner radii of an ancestor's clipping layer reopened around a lifted node, in device
// pixels over its device box: its own clip radii, else its presented corner radii (`shown`,
// its static ones when the scene presents nothing) when it has any, else its clip radius;
// scaled by the zoom it hands down, limited to half the smaller side and negative for
// continuous corners.
std::array<float, 4> reopened_clip_radii(const Node& a,
                                         const std::optional<quon::motion::Corners>& shown,
                                         float zoom, float s, const Box& device);

// At most this many backdrop blurs per frame.
inline constexpr uint32_t kMaxBackdropBlurs = 4;

// Cuts a clip by another: the larger left and top, the smaller right and bottom; NaN loses.
Box cut(const Box& a, const Box& b);

}  // namespace quon::runtime::paint
