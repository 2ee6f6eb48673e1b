// The motion scene: one runtime's retained node records over its animation store, with
// presence, layout animation, travels, trailing riders and the per-frame presented records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fx_hash.h"
#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/store/animation_store.h"
#include "quon/motion/store/motion_event.h"
#include "quon/motion/transition.h"
#include "quon/motion/value.h"

namespace quon::motion {

class MotionTrace;

// Where a node is in its presence: playing its entry, present, or playing its exit.
enum class Presence : uint32_t { Entering = 0, Present = 1, Leaving = 2 };

// The presence look: shown at presence 1, hidden at 0, linearly mixed between.
struct Pose {
  float opacity = 1.0f;
  float scale = 1.0f;
  float offset_x = 0.0f;  // points
  float offset_y = 0.0f;
  float fraction_x = 0.0f;  // of the width
  float fraction_y = 0.0f;  // of the height
  float blur = 0.0f;
  float edge = 0.0f;
  float level = 1.0f;

  static constexpr Pose standard() { return {}; }
  // The pose of a transition part; exit parts always hide fully.
  static Pose of_part(const TransitionPart& part, bool enter);
  Pose mix(const Pose& shown, float p) const;
  friend bool operator==(const Pose&, const Pose&) = default;
};

// The insets (left, top, right, bottom) and feathers of a presence reveal.
struct Mask {
  std::array<float, 4> insets{};
  std::array<float, 4> feathers{};
  bool is_none() const;
};

struct Presented {
  std::optional<NodeId> parent;
  Presence phase = Presence::Present;
  uint32_t exit_generation = 0;
  NodeId id = 0;
  Rect rect{};
  Pair pivot{};
  Corners radii{};
  value::Color fill{};
  std::array<float, 4> mask_insets{};
  std::array<float, 4> mask_feathers{};
  float opacity = 1.0f;
  float reserved0 = 0.0f;
  float reserved1 = 0.0f;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  float rotation = 0.0f;
  float blur = 0.0f;
  uint32_t flags = 0;
  float level = 1.0f;
  uint8_t interactive = 1;

  Mask mask() const { return {mask_insets, mask_feathers}; }
  friend bool operator==(const Presented&, const Presented&) = default;
};

struct InsertSpec {
  std::optional<NodeId> parent;
  Rect rect{};
  Corners radii{};
  value::Color fill{};
  Transition transition{};
  float opacity = 1.0f;
};

// How a change of a resting frame is animated.
struct LayoutAnim {
  Anim horizontal{};
  Anim vertical{};
  // (leading, trailing): replaces both curves; the edge on the side of the move leads.
  std::optional<std::pair<Anim, Anim>> edges;
  bool travel = false;

  static LayoutAnim instant() { return {}; }
  static LayoutAnim spring(float duration, float bounce);
  bool is_instant() const;
  // The horizontal spring shortened to 0.78 of its duration so that the width settles first.
  LayoutAnim width_leads() const;
};

// The drawn correction of a travel's start (from text-flight launches).
struct DrawnShift {
  Pair offset{};
  Pair velocity{};
};

// Four edges with their velocities, in points and points per second.
struct Edges {
  float left = 0, v_left = 0, top = 0, v_top = 0, right = 0, v_right = 0, bottom = 0, v_bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct TrackSample {
  size_t count = 0;
  std::array<float, MAX_LANES> values{};
  std::array<float, MAX_LANES> velocities{};
};

// What a motion request announced, for the trace: the animated-kind bits and a duration.
struct Intent {
  NodeId id = 0;
  uint32_t code = 0;
  float value = 0.0f;
};

struct FrameResult {
  std::span<const Presented> presented;
  std::span<const NodeId> removed;
  std::span<const MotionEvent> events;
  bool animating = false;
};

// A binding's spring for a live value; absent unless `present` bit 0 is set.
struct ElementSpring {
  uint32_t present = 0;
  float duration = 0.0f;
  float bounce = 0.0f;
  bool has() const { return (present & 1) != 0; }
};

// A changed live-bound value.
template <typename T>
struct BoundRead {
  enum class Kind : uint8_t { Jump, Animate, AnimateFrom };
  Kind kind = Kind::Jump;
  double time = 0.0;
  T first{};
  T second{};
};

class Scene {
 public:
  struct SlotRef {
    uint32_t set = 0;
    uint32_t track = kNone;
    uint32_t generation = 0;
  };
  struct TravelPath {
    Rect source{};       // world rectangle where the travel started
    Rect destination{};  // `rest` at the start, relative to the parent
    Pair parent_offset{};
  };
  // What a frame's pass reads of a node comes first: the first two cache lines hold all that a
  // node without tracks carried by its moving parent reads (parent, flags, resting frame, pose
  // offsets), the third the rest of its look; tree links, the travel, the track slots and the
  // kept record follow. What the pass writes of every node is in its `Place`, so that the node
  // records it reads are not written back.
  struct alignas(64) Node {
    uint32_t parent = kNone;
    bool live = false;
    bool ride_trailing = false;
    bool dirty = false;
    std::optional<MaskEdge> mask_edge;
    uint16_t tracked = 0;  // bit p set when slots[p] is
    Presence phase = Presence::Present;
    uint32_t exit_generation = 0;
    float opacity = 1.0f;
    NodeId id = 0;
    Rect rest{};
    Pair scale_origin{0.5f, 0.5f};
    float mask_feather = 0.0f;
    uint32_t generation = 0;
    Pose hidden{};
    Pose shown{};
    Corners radii{};
    value::Color fill{};
    uint32_t first_child = kNone, last_child = kNone, next_sibling = kNone, prev_sibling = kNone;
    // Set only with the travel's progress track (slot TRAVEL): a node without tracks has none.
    std::optional<TravelPath> path;
    std::array<SlotRef, prop::SCENE_COUNT> slots{};
    std::optional<Presented> presented;
    Transition transition{};
  };
  // Where the last pass placed a node, by slot, and what its newest record holds of what the
  // next pass reads, so that a record rewritten in place is read for none of it.
  struct alignas(64) Place {
    Rect world{};         // its frame in world points
    Pair child_origin{};  // its children's origin
    Rect rest{};          // where it comes to rest
    Pair rest_origin{};   // its children's origin at rest
    uint32_t flags = 0;
    Presence phase = Presence::Entering;
    uint32_t exit_generation = 0;
    bool moving = false;  // whether the rest differs from where it is
  };

  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  AnimationStore& store() { return store_; }
  const AnimationStore& store() const { return store_; }

  // A hint names the slot the caller last found the node in; while that slot still holds the
  // node it answers without a lookup. Inline, so that a walk asking it of many nodes overlaps
  // their reads.
  std::optional<uint32_t> slot(NodeId id, uint32_t hint = kNone) const {
    // Live slots hold distinct ids, each the one the index maps to that slot.
    if (holds(id, hint)) return hint;
    return slot_of(id);
  }
  // Whether the slot holds the node: then `slot` answers it for that hint until a removal.
  bool holds(NodeId id, uint32_t slot) const {
    return slot < keys_.size() && keys_[slot].id == id && id != kFreeSlot;
  }
  // Counts the removals so far: a live slot changes its node only after one.
  uint64_t removals() const { return removals_; }
  // Asks for the line of a slot's record that `holds` and `phase` read, ahead of the read, and
  // with `rest` also those `rests_at` reads; a hint only, for any slot.
  void prefetch(uint32_t slot, bool rest = false) const {
    if (slot >= nodes_.size()) return;
    const Node& n = nodes_[slot];
    __builtin_prefetch(&n);
    if (!rest) return;
    __builtin_prefetch(&n.rest);
    __builtin_prefetch(&n.path);
    __builtin_prefetch(&n.slots[prop::FRAME]);
  }
  // The write log: once started, it lists each node marked dirty, each node whose presented
  // record a pass writes and each node removed, at most `bound` entries; past that it only
  // tells that it overflowed. Starting it again empties it. A node it does not list has the
  // presented record it had when the log started, byte for byte, and the same property values.
  void start_write_log(size_t bound);
  void stop_write_log() {
    write_log_on_ = false;
    write_log_.clear();
  }
  // The nodes listed since the log started (in no order, some more than once); none while it
  // was never started or after it overflowed.
  std::optional<std::span<const NodeId>> written_since_log_start() const;
  bool contains(NodeId id) const { return ids_.contains(id); }
  // The node's presence and exit generation; none when the scene does not hold it.
  std::optional<std::pair<Presence, uint32_t>> phase(NodeId id, uint32_t hint = kNone) const {
    const auto s = slot(id, hint);
    if (!s) return std::nullopt;
    return std::pair{keys_[*s].phase, keys_[*s].exit_generation};
  }
  // Whether the scene holds the node and it is playing its exit.
  bool leaving(NodeId id, uint32_t hint = kNone) const {
    const auto s = slot(id, hint);
    return s && keys_[*s].phase == Presence::Leaving;
  }
  // The slots of the nodes leaving now, each once, in no order: empty when none is,
  // so that an asker of every node's phase may skip the walk.
  std::span<const uint32_t> leaving_slots();
  std::optional<Presented> presented(NodeId id, uint32_t hint = kNone) const;
  // The presented record in place, null when the node has none: for callers that read it
  // often and need no copy.
  const Presented* presented_record(NodeId id, uint32_t hint = kNone) const;
  std::optional<Rect> world(NodeId id) const;
  std::optional<Rect> rest(NodeId id, uint32_t hint = kNone) const;
  // Current world edges and velocities, sampled at the clock's time (travel-aware).
  std::pair<std::array<float, 4>, std::array<float, 4>> exact_world(uint32_t slot) const;
  std::span<const float> values(uint32_t slot, PropId prop) const;
  std::optional<TrackSample> sample(TrackId track) const;
  std::pair<uint64_t, float> sampling_error() const;
  // The lanes retargeted in flight and the largest velocity jump among them since the last
  // call; nothing while the scene holds no nodes.
  AnimationStore::Retargets take_retargets() {
    const AnimationStore::Retargets r = store_.take_retargets();
    return ids_.empty() ? AnimationStore::Retargets{} : r;
  }
  const Node& node(uint32_t slot) const;
  std::span<const uint32_t> order() const { return order_; }
  std::span<const uint32_t> travelling() const { return travelling_; }
  bool is_travelling(NodeId id) const;
  // Present, not travelling, exactly at `rect` and with nothing of it animating.
  bool rests_at(NodeId id, const Rect& rect, uint32_t hint = kNone) const;

  void set_time(double t);
  void set_pixel_scale(float scale);
  void set_reduced_motion(bool on);
  void present();
  FrameResult frame();
  void set_same_target_check(bool on) { same_target_check_ = on; }
  bool same_target_check() const { return same_target_check_; }

  void attach_trace(std::unique_ptr<MotionTrace> trace);
  std::unique_ptr<MotionTrace> detach_trace();
  MotionTrace* trace() { return trace_.get(); }
  void intent(NodeId id, uint32_t code, float value);
  void trace_name(NodeId id, std::optional<std::string> name);
  void trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns);

  void insert_delayed(NodeId id, const InsertSpec& spec, bool animate, float delay);
  void remove(NodeId id);
  void remove_now(uint32_t slot);
  void unmount(NodeId id);
  void reenter(NodeId id);
  void enter_now(NodeId id);
  void land_waiting(NodeId id);
  void set_transition(NodeId id, const Transition& transition);

  void set_frame_drawn(NodeId id, const Rect& rect, const LayoutAnim& anim,
                       const DrawnShift& drawn = {});
  void land_frame(NodeId id, const Rect& rect);
  void land_path(NodeId id);
  void start_path(uint32_t slot, const Edges& from, const LayoutAnim& anim);
  std::optional<std::array<float, 4>> path_lead(NodeId id) const;
  void set_ride_trailing(NodeId id, bool on);

  // Value types: float, Pair, Rect, Corners, value::Color, value::LinearRgba.
  bool prop_tracked(uint32_t slot, PropId prop) const;
  template <typename T>
  std::optional<T> rest_value(uint32_t slot, PropId prop) const;
  template <typename T>
  std::optional<T> get(NodeId node, PropId prop) const;
  template <typename T>
  void ensure_prop_track(uint32_t slot, PropId prop, uint8_t category);
  template <typename T>
  void animate_track(uint32_t slot, PropId prop, uint8_t category, const T& value,
                     const Anim& anim);
  template <typename T>
  void set_prop(NodeId node, PropId prop, uint8_t category, const T& value);
  template <typename T>
  void animate_prop(NodeId node, PropId prop, uint8_t category, const T& value, float duration,
                    float bounce);
  template <typename T>
  void animate_prop(NodeId node, PropId prop, uint8_t category, const T& value, const Anim& anim);

  void sync_prop(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                 ElementSpring alternate, const BoundRead<value::LinearRgba>& read);
  void sync_prop(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                 ElementSpring alternate, const BoundRead<Pair>& read);
  void sync_opacity(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                    ElementSpring alternate, const BoundRead<float>& read);
  void sync_non_negative(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                         ElementSpring alternate, const BoundRead<float>& read);
  void hand_off(NodeId from, NodeId to, float dx, float dy, const LayoutAnim& anim);
  // Starts a travel of `to` from where `from` is drawn, shifted by (dx, dy); `to` is shown at
  // once and `from` is left as it is.
  void apply_layout(NodeId from, NodeId to, const LayoutAnim& anim, float dx, float dy);
  void travel_from(NodeId node, float x, float y, float w, float h, const LayoutAnim& anim);

 private:
  struct IdHash {
    size_t operator()(NodeId id) const { return base::fx_hash(id); }
  };

  // A node's tracks as read once for a frame: each slot's lanes (empty when unreadable) and
  // bit p of `running` when the track of slot p runs.
  // Only the readable slots' entries are written.
  struct NodeTracks {
    std::array<const float*, prop::SCENE_COUNT> data;
    std::array<uint8_t, prop::SCENE_COUNT> size;
    uint16_t readable = 0;
    uint16_t running = 0;
    std::span<const float> lanes(PropId p) const {
      if (((readable >> p) & 1u) == 0) return {};
      return {data[p], size[p]};
    }
    float lane0(PropId p, float otherwise) const {
      return ((readable >> p) & 1u) == 0 || size[p] == 0 ? otherwise : data[p][0];
    }
    bool runs(PropId p) const { return ((running >> p) & 1u) != 0; }
  };

  uint32_t checked_slot(uint32_t slot) const;
  // The slot of a node by the id index.
  std::optional<uint32_t> slot_of(NodeId id) const;
  // The node's newest presented record, in the running list or kept on the node; null when it
  // has none.
  const Presented* record_of(uint32_t slot) const;
  Node& at(uint32_t slot) { return nodes_[checked_slot(slot)]; }
  const Node& at(uint32_t slot) const { return nodes_[checked_slot(slot)]; }
  bool readable(const Node& n, PropId prop) const;
  std::optional<float> lane0(const Node& n, PropId prop) const;
  bool running(const Node& n, PropId prop) const;
  bool store_running(NodeId id, PropId prop) const;
  template <typename T>
  void typed_set(uint32_t slot, PropId prop, uint8_t category, const T& value);
  void store_ref(uint32_t slot, PropId prop, TrackId track, bool changed);
  void animate_lanes(uint32_t slot, PropId prop, std::span<const float> targets, const Anim& anim,
                     std::optional<std::span<const float>> velocities = std::nullopt);

  // scene.cpp
  void mark_dirty(uint32_t slot);
  void rebuild_order();
  void compute_presented();
  void order_recompute();
  NodeTracks tracks_of(const Node& n) const;
  // What the flags take of a presented record, told apart from it so that they need not read
  // the fields just written.
  struct Look {
    bool masked = false;
    bool blurred = false;
  };
  // Numbers this pass's records from `first` on in the list, one per node of `recompute_`, and
  // notes in `reuse_` which of them take the place of the node's own record of the last frame.
  void number_records(size_t first, bool after_last);
  // `kReuse`: `out` holds the node's record of the last frame, which its own fields and tracks
  // have not changed since (a node without tracks moved only by its parent): only the fields a
  // parent's move changes are written.
  template <bool kUntracked, bool kReuse>
  void recompute_node(uint32_t slot, bool reduced, Presented& out);
  Rect presented_frame(uint32_t slot, const Node* parent, bool travels,
                       const NodeTracks& tracks) const;
  static Pose presence_pose(const Node& n, const NodeTracks& tracks);
  static Pose reduced_pose(const Pose& pose);
  template <bool kReuse>
  Look presented_values(uint32_t slot, const Pose& pose, const Rect& frame, const Node* parent,
                        const NodeTracks& tracks, Presented& out);
  static void reveal_edge(const Node& n, const Pose& pose, float fw, float fh,
                          std::array<float, 4>& insets, std::array<float, 4>& feathers);
  static uint32_t presented_flags(bool travels, uint32_t parent_flags, bool carried,
                                  const NodeTracks& tracks, const Look& look);
  // `shown` is the node's presence pose before reduced motion.
  void update_rest(uint32_t slot, const Node* parent, const Rect& frame, bool reduced, bool travels,
                   const NodeTracks& tracks, const Pose& shown);
  Pair snap_point(float x, float y) const;
  Rect snap(const Rect& r) const;

  // presence.cpp
  void make_present(uint32_t slot);
  void enter_from_current(uint32_t slot);
  void animate_presence(uint32_t slot, float target, const Curve& curve, float delay);

  // travel.cpp and trailing.cpp
  Pair ancestor_rest_sum(uint32_t slot) const;
  Edges frame_edges(uint32_t slot) const;
  std::array<float, 4> origin_of(uint32_t slot) const;  // x, vx, y, vy
  Edges world_edges(uint32_t slot) const;
  Edges path_edges(uint32_t slot, const TravelPath& path, Pair offset) const;
  void seed_frame(uint32_t slot);
  void end_path(uint32_t slot);
  void shift_riders(uint32_t slot, float dx);
  Pair trailing_shift(uint32_t slot) const;  // (dx, dvx) of a rider

  // props.cpp
  size_t rest_lanes(uint32_t slot, PropId prop, std::span<float, 4> out) const;
  template <typename T>
  void sync_value(NodeId node, PropId prop, uint8_t category, ElementSpring spring,
                  ElementSpring alternate, const BoundRead<T>& read, bool decrease_uses_alt);

  AnimationStore store_;
  std::unique_ptr<MotionTrace> trace_;
  std::vector<Node> nodes_;
  // By slot, what a lookup of a node's slot and phase reads of it, packed so that a walk over
  // many nodes reads four to a cache line instead of one: the node's id (kFreeSlot while the
  // slot holds none), phase and exit generation, as `note_key` copies them from the node after
  // each change.
  static constexpr NodeId kFreeSlot = ~NodeId(0);
  struct Key {
    NodeId id = kFreeSlot;
    Presence phase = Presence::Present;
    uint32_t exit_generation = 0;
  };
  std::vector<Key> keys_;
  void note_key(uint32_t slot) {
    const Node& n = nodes_[slot];
    keys_[slot] = {n.live ? n.id : kFreeSlot, n.phase, n.exit_generation};
  }
  std::vector<Place> places_;
  std::vector<uint32_t> free_slots_;
  std::vector<uint32_t> order_;
  // Only dirty nodes are recomputed: they are listed as they become dirty, so that an idle
  // frame touches none. `queued_` marks the listed slots; an entry may outlive its node's
  // dirtiness (removal), and is dropped when the list is next worked through.
  std::vector<uint32_t> dirty_;
  std::vector<uint8_t> queued_;
  // By slot: 2^32 + the flags of the node's record when recomputed in the running frame so
  // far, else 0.
  std::vector<uint64_t> recomputed_;
  struct Children {
    uint32_t first = 0;  // place in `order_`
    uint32_t count = 0;
  };
  std::vector<Children> order_children_;  // by place in `order_`: the run of its children
  std::vector<uint32_t> order_pos_;       // each slot's place in `order_`, kNone when not in it
  std::vector<uint64_t> order_bits_;      // scratch: the places to recompute, one bit each
  std::vector<uint32_t> recompute_;       // the slots to recompute, in `order_`
  std::vector<uint32_t> seeds_;           // scratch: the dirty nodes in the tree
  std::vector<uint32_t> last_seeds_;      // the dirty nodes `recompute_` was found from
  bool recompute_kept_ = false;           // whether it still is what they and `order_` give
  // A frame's records go only into its list: a node's newest record stays there, found by
  // `record_list_` and `record_at_`, and is copied to the node (`Node::presented`) only when
  // the next frame's pass does not recompute it, so that a node moving every frame has its
  // record written once per frame instead of twice. Each frame's list is written over the last
  // one, whose records the new one does not replace having first moved to their nodes: a node
  // recomputed at the place of its last record is rewritten there. `list_` counts the lists.
  std::vector<Presented> presented_;
  std::vector<uint32_t> presented_slots_;  // by entry: its node's slot, kNone for trace copies
  std::vector<uint64_t> record_list_;      // by slot: the list holding its newest record, else 0
  std::vector<uint32_t> record_at_;        // by slot: that record's place in the list
  std::vector<uint8_t> reuse_;             // scratch, by place in `recompute_`
  uint64_t list_ = 1;
  std::vector<Presented> pending_presented_;
  std::vector<NodeId> removed_;
  std::vector<uint32_t> exit_done_;
  // Each slot whose node started leaving since the list was last pruned: every leaving node's
  // slot is in it, with entries of nodes that since came back or went.
  std::vector<uint32_t> leaving_;
  std::vector<uint32_t> travelling_;
  std::vector<Intent> intents_;
  std::unordered_map<NodeId, uint32_t, IdHash> ids_;
  // By track index, the slot whose node last referred to the track: a hint for `slot`, so that
  // a frame finds the nodes of its sampled tracks without a lookup.
  std::vector<uint32_t> track_slots_;
  uint64_t removed_reported_ = 0;
  uint64_t removals_ = 0;
  // The write log and its bound; off until started, and off again once it overflows. A slot is
  // listed once, with the node it held then: a node that takes the slot later was not in the
  // scene when the log started. A removal lists its node each time.
  std::vector<NodeId> write_log_;
  std::vector<uint8_t> write_logged_;  // by slot
  size_t write_log_bound_ = 0;
  bool write_log_on_ = false;
  void log_written(uint32_t slot);
  void log_entry(NodeId id);
  uint32_t first_root_ = kNone;
  uint32_t last_root_ = kNone;
  bool structure_dirty_ = false;
  bool same_target_check_ = false;
};

// The value an animation request records as its intent: the curve's nominal length in seconds.
float intent_value(const Curve& curve);

}  // namespace quon::motion
