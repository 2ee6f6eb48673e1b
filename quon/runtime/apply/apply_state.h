// What the back half of a commit keeps in the runtime between commits: flights in progress, the
// matched-element table, the last frame's visibility and the reusable working storage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/rc.h"
#include "quon/element/tx.h"
#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/value.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/types.h"

namespace quon::runtime::apply {

using quon::motion::NodeId;

// (duration in seconds, bounce); (0.000001, 0) is an instant change.
using SpringPair = el::tx::SpringPair;

// A node travelling on a flight path and the frame (window points) it travels to.
struct Arrival {
  NodeId id = 0;
  quon::motion::Rect frame;
};

// A match id and the node that carried it at the last commit.
struct MatchedPair {
  Rc<std::string> id;
  NodeId node = 0;
};

// A text flight waiting for its destination: the destination's key path and the window point
// where the departing text started.
struct FlightArrival {
  std::string key;
  quon::motion::Pair point{};
};

// One node's record of the last drawn frame: its zoom mapping and four shift values.
struct FrameRecord {
  quon::motion::Pair origin{};
  float scale = 1;
  quon::motion::Pair offset{};
  std::array<float, 4> shifts{};
  float opacity = 1;
};

// What the paint build left about the last drawn frame, for the retained table.
struct LastFrame {
  std::vector<FrameRecord> records;
  std::vector<NodeId> record_ids;  // the node of each record
  float paint_offset_y = 0;        // the window's vertical paint offset
  // Per retained node, valid at the table's length: the painted rectangle (x, y, width,
  // height, points), how much of it a kept anchor holds, and its drawn scale.
  std::vector<std::array<float, 4>> painted;
  std::vector<float> kept;
  std::vector<float> scales;
};

// The window follows its content's height.
struct WindowFit {
  struct Resize {
    float width = 0, height = 0;
    std::optional<SpringPair> spring;  // none: at once
  };
  bool follows_content = false;
  std::optional<float> pending_height;  // until the window host takes the request
  std::optional<Resize> resize;
};

// A modal scope entered and not yet closed: its element and where focus goes back to.
struct FocusReturn {
  std::string scope;
  std::optional<std::string> restore;
};

// A match id seen by the presence step of this commit.
struct MatchedName {
  Rc<std::string> id;
  uint32_t index = 0;  // in the new list
  bool entering = false;
};

// A run of new nodes that memo reuse restored and that are all unchanged and at rest.
struct CleanSpan {
  uint32_t new_start = 0, old_start = 0, len = 0;
  friend bool operator==(const CleanSpan&, const CleanSpan&) = default;
};

// One reused subtree of a clean span before spans are merged: its nodes' only parent outside
// it (kNone for the table's root).
struct CleanPiece {
  CleanSpan span;
  uint32_t parent = quon::motion::kNone;
};

// Whether a new index lies inside one of the spans (ascending by new start).
bool in_clean_spans(std::span<const CleanSpan> spans, uint32_t index);

// Facts about the installed table that tell the frame turn and paint which per-frame work it
// needs; each is set when some node needs it.
struct Summary {
  bool fading_groups_used = false;
  bool layer_caches_used = false;
  bool pixel_aspect_used = false;   // sizes from its pixels' proportions
  bool handler_slots_used = false;  // a layout handler
  bool live_rects_used = false;     // a live rectangle cell
  bool focus_handler_used = false;  // a key handler in its focus part
  bool sticky_used = false;
  bool layer_scopes_used = false;
  bool loops_used = false;  // a loop spec (not one of the seven: read by the loop step)
  // Read by apply's own walks, which step over the records a commit moved over unchanged
  // while the table before it had none of these.
  bool raised_used = false;
  bool own_clocks_used = false;  // a clock scale other than 1
  bool growth_used = false;      // a growing stack
  bool viewports_used = false;   // a scroll viewport
  bool bindings_used = false;    // a live binding
  bool sources_used = false;     // a live binding, a live text or a pixel source
  bool quiet_enter_used = false;
  bool dismiss_used = false;  // a dismiss handler, which may open a modal scope
  bool inputs_used = false;   // a text input
  bool matches_used = false;  // a match id
  // The records that set one of the flags, ascending, while there are at most kNoted of them
  // (empty with `many_noted` beyond): a walk for one flag need visit only these.
  static constexpr size_t kNoted = 256;
  std::vector<uint32_t> noted;
  bool many_noted = false;
  friend bool operator==(const Summary&, const Summary&) = default;
  bool any() const { return !(*this == Summary{}); }
};

// What the last apply did, for tests and tooling.
struct ApplyCounts {
  uint64_t full_steps = 0;             // nodes that went through the per-node step
  uint64_t skipped = 0;                // unchanged nodes that did not, one by one
  uint64_t spanned = 0;                // nodes stepped over inside clean spans
  std::vector<CleanSpan> clean_spans;  // the spans of the last apply
  uint32_t id_map_builds = 0;
  uint64_t kept_scene_slots = 0;  // clean-span nodes whose scene slot install kept unasked
  uint64_t unseen_skipped = 0;    // clean-span nodes the unseen marks stepped over
  uint64_t summary_skipped = 0;   // moved records the summary walk stepped over
  uint64_t moved_checked = 0;     // memo-moved records the clean spans read for their place alone
  uint64_t unread = 0;            // of those, the ones checked without reading their records
  uint64_t inputs_skipped = 0;    // records of both tables the focus decision's walks stepped over
};

// What a node hands its descendants in the unseen pass: the clip, and the range of scroll
// offsets that may apply to them.
struct UnseenReach {
  std::array<float, 4> clip{};  // min x, min y, max x, max y
  std::array<float, 2> low{}, high{};
};

// Apply's reusable working storage: every list is emptied before use and keeps its capacity.
struct ApplyScratch {
  std::vector<uint8_t> unmounted;   // per retained node: left a virtual window
  std::vector<uint8_t> concealed;   // per new node: secure text just concealed, with ancestors
  std::vector<uint8_t> old_unseen;  // per retained node: not seen in the last frame
  std::vector<MatchedName> matched_names;
  std::vector<uint8_t> inserted;     // per new node: inserted into the scene by this commit
  std::vector<uint8_t> shift_marks;  // per new node: its frame target moved
  std::vector<float> first_row;      // per parent: its first child's offset from its new y
  std::vector<float> frame_shift;    // per new node: handed to the offset property
  std::vector<uint8_t> unseen;       // per new node: mounted outside its viewport
  // The unseen pass's per new node state: visible, and for the nodes it visits what each hands
  // on and its retained index (those entries are written before they are read).
  std::vector<uint8_t> unseen_visible;
  std::vector<UnseenReach> unseen_reach;
  std::vector<std::optional<uint32_t>> unseen_matched;
  std::vector<NodeId> old_ids;           // every retained id in table order
  std::vector<NodeId> fresh_ids;         // every installed id in table order
  std::vector<uint32_t> fresh_slots;     // the scene slot install left in each of those records
  std::vector<uint32_t> fresh_parents;   // and each one's parent index (kNone for none)
  std::vector<NodeId> settled;           // arrivals whose travel has come to rest
  std::vector<CleanSpan> held_slots;     // clean spans whose nodes' scene slots the scene holds
  std::vector<CleanPiece> clean_pieces;  // the clean spans' subtrees, ascending
  std::vector<CleanSpan> unseen_skips;   // clean pieces the unseen marks stepped over
  std::vector<CleanSpan> moved_old;      // the moved records' spans by their old start
};

struct ApplyState {
  uint64_t commit_count = 0;
  apply::ApplyScratch apply_scratch;
  apply::ApplyCounts apply_counts;
  bool keep_on_course = false;  // for one apply: jumps leave on-course animations alone
  frame::Flag frame_flags{};    // apply sets Flag::LaterJump
  float applied_scale = 0;      // the pixel scale the installed table was laid out at
  std::vector<apply::Arrival> arrivals;
  std::vector<apply::MatchedPair> matched;
  std::vector<apply::FlightArrival> flight_arrivals;
  apply::WindowFit window_fit;
  apply::LastFrame last_frame;
  double apply_ms = 0;                        // the last apply, when timed
  std::vector<apply::CleanSpan> clean_spans;  // storage kept between commits
  std::vector<NodeId> image_changed;          // image proportions changed since the last commit
  apply::Summary summary;                     // of the installed table
  std::vector<float> time_scales;             // the effective clock scale of each installed node
  bool time_scales_used = false;              // some node's effective scale is not 1
  double clock_lead = 0;       // since the motion clock last advanced, set by the turn (seconds)
  bool live_in_scene = false;  // a node in the scene has a live binding or a live text
  std::vector<apply::FocusReturn> focus_returns;  // newest last
  NodeMap<std::string> kept_paths;  // the pinned path each row was last shortened under
  bool allow_shrink = false;        // grow-only rows may shrink after their growth settled
  double last_reveal = 0;           // the latest word start handed out on the frame clock (seconds)
  // The unseen marks step over clean spans where that cannot change a mark anything reads;
  // tests turn it off to compare with the full walk.
  bool unseen_skips = true;
  // The whole-table walks step over the records a commit moved over unchanged where the table
  // before it proves their answer; tests turn it off to compare with the full walks.
  bool moved_skips = true;
  // The installed table's ids, the scene slots its records hold and their parents, in table
  // order, while `table_stamp` is the runtime's generation and table size: records memo reuse
  // moved over whole are checked for clean spans from these and the scene, their own memory
  // and their placeholders' unread.
  std::vector<NodeId> table_ids;
  std::vector<uint32_t> table_slots;
  std::vector<uint32_t> table_parents;  // kNone for none
  std::pair<uint64_t, size_t> table_stamp{~uint64_t{0}, 0};
  // Some record of the installed table may carry the group-rest mark: only apply's property
  // step sets it, so it is false when that step set none in the last commit.
  bool group_rest_marks = true;
};

}  // namespace quon::runtime::apply
