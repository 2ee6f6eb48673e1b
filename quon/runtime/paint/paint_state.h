// The paint build's own record: the paint list and the tables input reads after it, and what
// the build keeps between frames (glides, cache layers, sticky and growth placement, help).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/element/clipboard.h"
#include "quon/element/media_refs.h"
#include "quon/media/video.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/cache_layers.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/paint/help.h"
#include "quon/runtime/paint/hit_list.h"
#include "quon/runtime/paint/pixel_snap.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/paint/placement.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"
#include "quon/text/decoration.h"
#include "quon/text/glyph_quad.h"

namespace quon::runtime::paint {

struct PaintState {
  paint::Glides glides;
  bool layered_children = false;
  bool any_raised = false;
  std::vector<paint::Instance> paint;
  std::vector<paint::Hit> hits;
  std::vector<paint::Placement> placements;  // by node index
  std::vector<turn::Turn> turns;
  NodeMap<uint32_t> paint_index;
  // The topmost live element with a dismiss handler, and per node whether it may take input
  // while that element is open.
  std::optional<uint32_t> modal_node;
  std::vector<bool> input_mask;
  uint64_t paint_builds = 0;         // paint lists built so far
  std::vector<uint32_t> spring_ids;  // per record, while GPU springs are in use
  std::vector<paint::SurfaceDraw> surface_draws;
  std::vector<paint::Inh> inh_table;                  // by node index
  std::vector<std::array<float, 4>> presented_rects;  // by node index, x y w h points
  std::vector<float> presented_scales;
  std::vector<uint8_t> on_screen;
  std::vector<std::pair<Box, Box>> turned_rects;  // painted rectangle (points), children's clip
  bool wants_paint_positions = false;
  std::vector<uint32_t> paint_positions;
  std::vector<Box> interactive_regions;  // points, where an overlay panel takes the pointer
  std::vector<paint::DropTarget> drop_targets;
  paint::HelpState help;
  double help_delay = 0.5;  // seconds the pointer rests before the help bubble shows
  std::vector<paint::LayerScope> layer_stack;  // storage between builds
  // Travelling nodes: id and frame.
  std::vector<std::pair<NodeId, std::array<float, 4>>> travel_list;
  std::vector<NodeId> last_build_ids;
  std::vector<NodeId> spare_build_ids;  // the list before, while the next is made
  // The commit count and table generation `last_build_ids` were listed at.
  std::pair<uint64_t, uint64_t> built_tables{~uint64_t(0), ~uint64_t(0)};
  // A compaction came since they were listed: the list is not carried over a commit.
  bool ids_compacted = false;
  uint64_t ids_read = 0;  // nodes read to list them, over the runtime's life
  bool srgb_blending = false;
  bool gpu_springs = false;
  bool any_sticky = false;
  KeptNodes sticky_nodes;  // looked for while none is sticky
  bool another_frame = false;
  // What the builds of this frame found moving on their own: loops, scales still settling,
  // videos playing. The settle step reads them; the first two start over at the frame's end.
  bool loops_running = false;
  bool scale_settling = false;
  bool video_running = false;
  bool painted = false;
  // A frame keeps the last list when its turn was quiet, the frame that built it asked for no
  // further frame and the stamp of the build's other inputs is unchanged; `always_build` turns
  // that off (a check against fresh builds).
  uint64_t paints_kept = 0;  // frames that kept the last list
  uint64_t built_stamp = 0;  // paint::input_stamp when the list was built
  bool settled = false;      // the frame that built or last kept the list wanted no other
  bool always_build = false;
  // Hover dimming, sticky placement and growth rows, per node and refilled by every build.
  std::vector<bool> dimmed_marks;    // a parent with a child dimmed to between 0.001 and 1
  std::vector<float> sticky_shifts;  // points, 0 when not stuck
  std::vector<paint::place::StickyBox> sticky_boxes;  // only while some node is sticky
  std::vector<float> growth_offsets;                  // points added to the vertical offset
  std::vector<float> growth_heights;  // the animated height of a growing row or list; -1: none
  // Growth rows: each growing row's bottom reveal (points, -1 none), the rows whose content rides
  // up with the amount, and per riding row the key path of an element that stays where it was.
  std::vector<float> growth_reveals;
  std::vector<std::pair<uint32_t, float>> riding_rows;
  NodeMap<std::string> ride_anchors;
  // Children whose presence entered in this commit, by their container's key path (the commit
  // fills it); the build enters those out of sight at once and empties the sets.
  std::unordered_map<std::string, std::vector<std::string>> unseen_presence;
  // System materials behind the window, at most four a frame, and whether the window draws them
  // natively (else their elements paint a fallback fill).
  std::vector<paint::MaterialDraw> material_draws;
  bool materials_native = false;
  // The fold of the last frame's videos (their generations and surfaces' identities), and the
  // clock every pull of a video frame is handed.
  uint64_t video_signature = 0;
  quon::media::video::PaintClock video_clock;
  // Each scale-watched node's last change (kept for the runtime's life); the reset-settle flag
  // forgets changes for a frame after motion was reset; the earliest loop wake the build asked
  // for, taken by the settle step.
  NodeMap<paint::place::ScaleSettle> scale_settle;
  bool reset_settle = false;
  std::optional<paint::place::LoopWake> loop_wake;
  // Where the window reports text input (points, x y w h), refilled by every build.
  std::optional<std::array<float, 4>> input_rect;
  // Single-line fields' horizontal scroll (points), by key path.
  std::unordered_map<std::string, float> line_scrolls;
  // The current selection's per-node byte ranges, and each text's link under the pointer,
  // pressed or focused (selection and input fill them).
  std::vector<std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection_ranges;
  // Scratch lists of content painting, kept between nodes and frames.
  std::vector<text::GlyphQuad> glyph_buffer;
  std::vector<text::PaintedDeco> decorations;
  uint64_t painted_glyphs = 0;                       // glyphs drawn this build
  std::vector<std::array<float, 3>> filtered_icons;  // (u, v, page) of filtered icon records
  // The pixel sources the list draws, with the versions it drew: a new version is new input.
  std::vector<std::pair<element::Pixels, uint64_t>> shown_pixels;
  // Cache layers: one entry per cache root, the layers the renderer still holds, the per-node
  // planning tables (empty unless some node asks for a cache layer) and the open layer.
  NodeMap<paint::NodeCache> node_caches;
  std::unordered_map<NodeId, uint64_t> retained_layers;
  bool wants_cache_layers = false;  // some node of the table asks for a cache layer
  KeptNodes cache_roots;            // the nodes that ask for one
  std::vector<bool> in_cache_subtree;
  std::vector<bool> subtree_dynamic;
  std::optional<paint::CacheLayer> open_cache_layer;
  // The runs of the last build's subtrees that the next may copy.
  paint::Reuse reuse;
};

}  // namespace quon::runtime::paint
