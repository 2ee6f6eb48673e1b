// The animation store: every animated property of one runtime's elements as tracks of 1 to 16
// f32 lanes, held as parallel arrays with pools and free lists so that a warm store does not
// allocate per frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "base/fx_hash.h"
#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/layer.h"
#include "quon/motion/store/motion_event.h"
#include "quon/motion/value.h"

namespace quon::motion {

// Settle tolerance of a category (eps_v is ten times this) at a pixel scale.
float category_eps_x(uint8_t category, float pixel_scale);

class AnimationStore {
 public:
  AnimationStore();

  // The track of (node, prop), created resting on `initial` when missing. Fatal when the
  // existing track has another lane count, or for 0 or more than 16 lanes.
  uint32_t ensure(NodeId node, PropId prop, uint8_t category, std::span<const float> initial);
  void check_lanes(uint32_t track, size_t n) const;
  // Jumps every lane to `lanes`, cancelling all motion.
  void set_raw(uint32_t track, std::span<const float> lanes);
  // Starts or queues each lane's motion toward its target; true when any lane was affected.
  bool animate_raw(uint32_t track, std::span<const float> targets, const Anim& anim,
                   std::optional<std::span<const float>> velocities = std::nullopt);
  void free_track(uint32_t track);
  void unlink_node(NodeId node, uint32_t track);
  void remove_node(NodeId node);
  // Adds each non-zero delta to its lane's target, value and queued targets.
  void shift_track(uint32_t track, std::span<const float> deltas);

  // Internal steps of animate_raw and the tick, public for the scene's own planning.
  void start_lane(uint32_t lane, const Curve& curve, Blend blend, bool explicit_velocity, double t,
                  float new_target, float velocity, float eps_x, float eps_v);
  struct PendingEntry {
    Curve curve{};
    double start = 0.0;
    float target = 0.0f;
    float velocity = 0.0f;  // NaN: inherit the lane's velocity
    Blend blend = Blend::Replace;
  };
  void push_pending(uint32_t lane, const PendingEntry& entry);
  void commit_scheduled(uint32_t track, uint64_t token, double end);
  void start_due(uint32_t track, double t);
  void refresh_times(uint32_t track);
  struct LaneState {
    float value;
    float velocity;
  };
  LaneState lane_sample(uint32_t lane, double t) const;

  void tick();
  // Sets the base time, advancing every running clock by the elapsed time times its scale.
  void set_time(double t);
  double base_time() const { return base_time_; }
  void set_pixel_scale(float scale) { pixel_scale_ = scale; }
  float pixel_scale() const { return pixel_scale_; }
  void set_reduced_motion(bool on) { reduced_motion_ = on; }
  bool reduced_motion() const { return reduced_motion_; }
  // Springs retargeted while still moving and inheriting their velocity: how many lanes, and
  // the largest jump of a lane's velocity across the retarget (units per second).
  struct Retargets {
    uint64_t lanes = 0;
    float velocity_jump = 0.0f;
  };
  // Reads the record and starts it afresh.
  Retargets take_retargets() { return std::exchange(retargets_, {}); }
  // Tracks whose lanes may have changed in the last tick.
  std::span<const TrackId> sampled() const { return sampled_; }
  // Events recorded since the previous tick ended (after a tick: up to and including it).
  std::span<const MotionEvent> events() const { return events_; }

  double node_time(NodeId node) const;
  float node_time_scale(NodeId node) const;
  void set_node_time_scale(NodeId node, float scale);

  std::optional<uint32_t> find(NodeId node, PropId prop) const;
  bool at_rest_on(uint32_t track, std::span<const float> values) const;
  bool is_node_animating(NodeId node) const;
  bool running() const;
  std::optional<double> waiting_until() const;
  std::optional<std::span<const float>> values_of(uint32_t track, uint32_t generation) const;
  bool sample_track(uint32_t track, uint32_t generation, std::span<float> values,
                    std::span<float> velocities) const;
  bool targets_of(uint32_t track, uint32_t generation, std::span<float> out) const;
  std::array<float, 4> targets4(uint32_t track) const;
  std::optional<Pair> velocity_of(NodeId node, PropId prop) const;

  bool alive(uint32_t track) const { return track < meta_.size() && meta_[track].alive; }
  bool is_live(uint32_t track) const { return live_index_[checked(track)] != kNone; }
  TrackId track_id(uint32_t track) const { return {track, meta_[checked(track)].generation}; }
  NodeId track_node(uint32_t track) const { return meta_[checked(track)].node; }
  PropId track_prop(uint32_t track) const { return meta_[checked(track)].prop; }
  uint8_t track_category(uint32_t track) const { return meta_[checked(track)].category; }
  uint64_t track_token(uint32_t track) const { return meta_[checked(track)].token; }
  uint32_t track_epoch(uint32_t track) const { return meta_[checked(track)].epoch; }
  double track_expected_end(uint32_t track) const { return meta_[checked(track)].expected_end; }
  size_t lane_count(uint32_t track) const { return lane_count_[checked(track)]; }
  uint32_t first_lane(uint32_t track) const { return first_lane_[checked(track)]; }
  size_t track_slots() const { return meta_.size(); }
  size_t live_count() const { return live_.size(); }
  std::span<const uint32_t> live() const { return live_; }
  double track_time(uint32_t track) const { return clock_time(clock_[checked(track)]); }
  // Per-lane state, for tooling and tests.
  float lane_value(uint32_t lane) const { return value_[checked_lane(lane)]; }
  float lane_target(uint32_t lane) const { return target_[checked_lane(lane)]; }
  float lane_velocity_raw(uint32_t lane) const { return velocity_[checked_lane(lane)]; }
  const layer::Layer& lane_layer(uint32_t lane) const { return layer_[checked_lane(lane)]; }
  const Curve& lane_curve(uint32_t lane) const { return curve_[checked_lane(lane)]; }
  size_t extra_count(uint32_t lane) const;
  size_t pending_count(uint32_t lane) const;
  // Bytes held by the arrays, pools and maps (capacity, not size).
  size_t memory_bytes() const;

  struct SetResult {
    TrackId track;
    bool changed;
  };
  template <Animatable T>
  SetResult set(NodeId node, PropId prop, uint8_t category, const T& value);
  SetResult set_fill(NodeId node, const value::Color& fill) {
    return set(node, prop::FILL, 5, fill);
  }
  std::optional<float> value(NodeId node, PropId prop) const;
  template <Animatable T>
  std::optional<T> target(NodeId node, PropId prop) const;
  std::optional<Pair> lane_velocity(NodeId node, PropId prop) const;
  bool is_prop_animating(NodeId node, PropId prop) const;

 private:
  struct Meta {
    NodeId node = 0;
    uint64_t token = 0;
    double expected_end = 0.0;
    uint32_t generation = 0;
    uint32_t epoch = 0;
    uint32_t next_of_node = kNone;
    PropId prop = 0;
    uint8_t category = 0;
    bool alive = false;
  };
  struct Extra {
    layer::Layer layer;
    uint32_t next = kNone;
  };
  struct Pending {
    PendingEntry entry;
    uint32_t next = kNone;
  };
  struct SubClock {
    double time = 0.0;
    float scale = 1.0f;
    uint32_t refs = 0;
  };
  struct KeyHash {
    size_t operator()(uint64_t node) const { return base::fx_hash(node); }
    size_t operator()(const std::pair<NodeId, PropId>& k) const {
      return base::fx_hash(k.first, k.second);
    }
  };

  // Indices outside the arrays are invariant violations.
  uint32_t checked(uint32_t track) const {
    if (track >= meta_.size()) base::fatal("animation store: track index out of range");
    return track;
  }
  uint32_t checked_lane(uint32_t lane) const {
    if (lane >= target_.size()) base::fatal("animation store: lane index out of range");
    return lane;
  }
  double clock_time(uint32_t clock) const;
  float clock_scale(uint32_t clock) const;
  uint32_t node_clock(NodeId node) const;
  float eps_x(uint32_t track) const;
  float final_target(uint32_t lane) const;
  void release_extras(uint32_t lane);
  void release_pending(uint32_t lane);
  void add_live(uint32_t track);
  void remove_live(uint32_t track);
  void report(const MotionEvent& e) { events_.push_back(e); }
  void complete_token(uint32_t track, bool finished);
  size_t settle_track(uint32_t track, size_t position);

  // Per lane.
  std::vector<float> target_;
  std::vector<float> value_;
  std::vector<float> velocity_;
  std::vector<layer::Layer> layer_;
  std::vector<uint32_t> extra_head_;
  std::vector<uint32_t> pending_head_;
  std::vector<Curve> curve_;

  // Per track.
  std::vector<uint32_t> first_lane_;
  std::vector<uint8_t> lane_count_;
  std::vector<Meta> meta_;
  std::vector<double> busy_until_;
  std::vector<double> next_start_;
  std::vector<uint32_t> live_index_;
  std::vector<uint32_t> clock_;
  std::vector<uint8_t> idle_;

  // Pools.
  std::vector<Extra> extras_;
  uint32_t extra_free_ = kNone;
  std::vector<Pending> pending_;
  uint32_t pending_free_ = kNone;
  std::vector<SubClock> clocks_;
  std::array<std::vector<uint32_t>, MAX_LANES + 1> free_blocks_;
  std::vector<uint32_t> free_tracks_;
  std::vector<uint32_t> free_clocks_;

  std::unordered_map<std::pair<NodeId, PropId>, uint32_t, KeyHash> by_key_;
  std::unordered_map<NodeId, uint32_t, KeyHash> node_clock_;
  std::unordered_map<NodeId, uint32_t, KeyHash> node_first_;

  std::vector<uint32_t> live_;
  std::vector<TrackId> sampled_;
  std::vector<TrackId> changed_;
  std::vector<MotionEvent> events_;
  size_t event_cursor_ = 0;

  double base_time_ = 0.0;
  float pixel_scale_ = 2.0f;
  bool reduced_motion_ = false;
  Retargets retargets_;
};

template <Animatable T>
AnimationStore::SetResult AnimationStore::set(NodeId node, PropId prop, uint8_t category,
                                              const T& value) {
  std::array<float, Lanes<T>::count> lanes{};
  Lanes<T>::write(value, lanes);
  if (auto existing = find(node, prop)) {
    check_lanes(*existing, lanes.size());
    if (at_rest_on(*existing, lanes)) return {track_id(*existing), false};
  }
  const uint32_t track = ensure(node, prop, category, lanes);
  set_raw(track, lanes);
  return {track_id(track), true};
}

template <Animatable T>
std::optional<T> AnimationStore::target(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  check_lanes(*track, Lanes<T>::count);
  std::array<float, Lanes<T>::count> lanes{};
  for (size_t i = 0; i < lanes.size(); ++i)
    lanes[i] = final_target(first_lane_[*track] + i);
  return Lanes<T>::read(lanes);
}

}  // namespace quon::motion
