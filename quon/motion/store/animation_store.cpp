// Track creation, requests, queued starts, clocks and queries of the animation store.
#include "quon/motion/store/animation_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"

namespace quon::motion {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The extras and pending entries live in pooled vectors of nodes chained by `next`, with
// freed nodes on a free list: a free node is reused before the vector grows.
template <typename Node>
uint32_t take_node(std::vector<Node>& nodes, uint32_t& free_head) {
  if (free_head != kNone) {
    const uint32_t i = free_head;
    free_head = nodes[i].next;
    return i;
  }
  nodes.push_back({});
  return static_cast<uint32_t>(nodes.size() - 1);
}

// Puts the whole chain starting at `head` on the free list and empties it.
template <typename Node>
void free_chain(std::vector<Node>& nodes, uint32_t& head, uint32_t& free_head) {
  uint32_t i = head;
  while (i != kNone) {
    const uint32_t next = nodes[i].next;
    nodes[i].next = free_head;
    free_head = i;
    i = next;
  }
  head = kNone;
}

double nominal_length(const Curve& c) {
  switch (c.kind()) {
    case Curve::Kind::Spring:
    case Curve::Kind::Eased:
    case Curve::Kind::Hermite:
      return c.duration();
    case Curve::Kind::Decay:
      return 1.0 / double(std::fmax(c.rate(), 0.001f));
    case Curve::Kind::Instant:
      return 0.0;
  }
  return 0.0;
}

}  // namespace

float category_eps_x(uint8_t category, float pixel_scale) {
  switch (category) {
    case 0:
    case 4:
    case 6:
    case 8:
      return 1.0f / (std::fmax(pixel_scale, 1.0f) * 128.0f);
    case 1:
    case 2:
    case 7:
      return 1e-5f;
    case 3:
    case 5:
      return 1.0f / 1024.0f;
    case 9:
      return 1e-4f;
    default:
      return 1e-5f;
  }
}

AnimationStore::AnimationStore() = default;

double AnimationStore::clock_time(uint32_t clock) const {
  return clock == 0 ? base_time_ : clocks_[clock].time;
}

float AnimationStore::clock_scale(uint32_t clock) const {
  return clock == 0 ? 1.0f : clocks_[clock].scale;
}

uint32_t AnimationStore::node_clock(NodeId node) const {
  const auto it = node_clock_.find(node);
  return it == node_clock_.end() ? 0 : it->second;
}

float AnimationStore::eps_x(uint32_t track) const {
  return category_eps_x(meta_[track].category, pixel_scale_);
}

std::optional<uint32_t> AnimationStore::find(NodeId node, PropId prop) const {
  const auto it = by_key_.find({node, prop});
  if (it == by_key_.end()) return std::nullopt;
  return it->second;
}

uint32_t AnimationStore::ensure(NodeId node, PropId prop, uint8_t category,
                                std::span<const float> initial) {
  const size_t n = initial.size();
  if (auto existing = find(node, prop)) {
    const size_t have = lane_count_[*existing];
    if (have != n) {
      base::fatal(fmt::format(
          "assertion `left == right` failed: property PropId({}) of NodeId({}) was created with "
          "{} lanes, used with {}\n  left: {}\n right: {}",
          prop, node, have, n, have, n));
    }
    return *existing;
  }
  if (!(n > 0 && n <= MAX_LANES)) base::fatal("assertion failed: n > 0 && n <= MAX_LANES");

  uint32_t first;
  auto& blocks = free_blocks_[n];
  if (!blocks.empty()) {
    first = blocks.back();
    blocks.pop_back();
  } else {
    first = static_cast<uint32_t>(target_.size());
    const size_t size = target_.size() + n;
    target_.resize(size);
    value_.resize(size);
    velocity_.resize(size);
    layer_.resize(size);
    extra_head_.resize(size, kNone);
    pending_head_.resize(size, kNone);
    curve_.resize(size);
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    target_[lane] = value_[lane] = initial[i];
    velocity_[lane] = 0.0f;
    layer_[lane] = layer::Layer::rest();
    extra_head_[lane] = kNone;
    pending_head_[lane] = kNone;
    curve_[lane] = Curve::instant();
  }

  uint32_t track;
  if (!free_tracks_.empty()) {
    track = free_tracks_.back();
    free_tracks_.pop_back();
    meta_[track].generation += 1;
    meta_[track].epoch = 0;
  } else {
    track = static_cast<uint32_t>(meta_.size());
    meta_.push_back({});
    first_lane_.push_back(0);
    lane_count_.push_back(0);
    busy_until_.push_back(0);
    next_start_.push_back(0);
    live_index_.push_back(kNone);
    clock_.push_back(0);
    idle_.push_back(0);
  }
  Meta& m = meta_[track];
  m.node = node;
  m.token = 0;
  m.expected_end = -kInf;
  m.prop = prop;
  m.category = category;
  m.alive = true;
  first_lane_[track] = first;
  lane_count_[track] = static_cast<uint8_t>(n);
  busy_until_[track] = -kInf;
  next_start_[track] = kInf;
  live_index_[track] = kNone;
  idle_[track] = 0;
  clock_[track] = node_clock(node);

  auto it = node_first_.try_emplace(node, kNone).first;
  m.next_of_node = it->second;
  it->second = track;
  by_key_[{node, prop}] = track;
  return track;
}

void AnimationStore::check_lanes(uint32_t track, size_t n) const {
  const size_t have = lane_count_[checked(track)];
  if (have != n) {
    const Meta& m = meta_[track];
    base::fatal(fmt::format(
        "assertion `left == right` failed: property PropId({}) of NodeId({}) was created with {} "
        "lanes, used with {}\n  left: {}\n right: {}",
        m.prop, m.node, have, n, have, n));
  }
}

void AnimationStore::release_extras(uint32_t lane) {
  free_chain(extras_, extra_head_[lane], extra_free_);
}

void AnimationStore::release_pending(uint32_t lane) {
  free_chain(pending_, pending_head_[lane], pending_free_);
}

void AnimationStore::add_live(uint32_t track) {
  if (live_index_[track] != kNone) return;
  live_index_[track] = static_cast<uint32_t>(live_.size());
  live_.push_back(track);
}

void AnimationStore::remove_live(uint32_t track) {
  const uint32_t i = live_index_[track];
  if (i == kNone) return;
  const uint32_t last = live_.back();
  live_[i] = last;
  live_index_[last] = i;
  live_.pop_back();
  live_index_[track] = kNone;
}

void AnimationStore::complete_token(uint32_t track, bool finished) {
  Meta& m = meta_[track];
  if (m.token == 0) return;
  report(MotionEvent::completed(finished, m.prop, m.token, m.node));
  m.token = 0;
}

void AnimationStore::set_raw(uint32_t track, std::span<const float> lanes) {
  const uint32_t first = first_lane_[checked(track)];
  const size_t n = lane_count_[track];
  require_lanes(lanes.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    release_pending(lane);
    release_extras(lane);
    layer_[lane] = layer::Layer::rest();
    target_[lane] = value_[lane] = lanes[i];
    velocity_[lane] = 0.0f;
    curve_[lane] = Curve::instant();
  }
  next_start_[track] = kInf;
  busy_until_[track] = -kInf;
  complete_token(track, false);
  meta_[track].epoch += 1;
  remove_live(track);
  changed_.push_back(track_id(track));
}

AnimationStore::LaneState AnimationStore::lane_sample(uint32_t lane, double t) const {
  const auto main = layer_[checked_lane(lane)].eval(t);
  float value = target_[lane] + main.displacement;
  float velocity = main.velocity;
  for (uint32_t e = extra_head_[lane]; e != kNone; e = extras_[e].next) {
    const auto s = extras_[e].layer.eval(t);
    value += s.displacement;
    velocity += s.velocity;
  }
  return {value, velocity};
}

float AnimationStore::final_target(uint32_t lane) const {
  uint32_t p = pending_head_[lane];
  if (p == kNone) return target_[lane];
  while (pending_[p].next != kNone)
    p = pending_[p].next;
  return pending_[p].entry.target;
}

size_t AnimationStore::extra_count(uint32_t lane) const {
  size_t n = 0;
  for (uint32_t e = extra_head_[checked_lane(lane)]; e != kNone; e = extras_[e].next)
    ++n;
  return n;
}

size_t AnimationStore::pending_count(uint32_t lane) const {
  size_t n = 0;
  for (uint32_t p = pending_head_[checked_lane(lane)]; p != kNone; p = pending_[p].next)
    ++n;
  return n;
}

bool AnimationStore::animate_raw(uint32_t track, std::span<const float> targets, const Anim& anim,
                                 std::optional<std::span<const float>> velocities) {
  const double t = clock_time(clock_[checked(track)]);
  if (t >= next_start_[track]) start_due(track, t);

  const Meta& m = meta_[track];
  Curve curve = anim.curve;
  if (reduced_motion_ && curve.kind() != Curve::Kind::Decay &&
      curve.kind() != Curve::Kind::Instant) {
    switch (m.category) {
      case 0:
      case 1:
      case 2:
      case 4:
      case 6:
        curve = Curve::instant();
        break;
      case 3:
      case 5:
      case 7:
        curve = Curve::eased(0.18f, Easing::cubic_bezier(kEaseInOut));
        break;
      default:
        break;
    }
  }
  const float ex = eps_x(track);
  const float ev = 10.0f * ex;
  Blend blend = anim.blend;
  if (blend == Blend::Auto) {
    blend = curve.kind() == Curve::Kind::Eased ? Blend::Additive : Blend::Replace;
  }
  // Only a positive delay queues. A negative one starts at once but still dates the request;
  // a delay that is not finite starts at once, undated (an infinite one would queue a start
  // that never comes while the track settles).
  const float delay = std::isfinite(anim.delay) ? anim.delay : 0.0f;
  const double start = t + double(delay);

  const uint32_t first = first_lane_[track];
  const size_t n = lane_count_[track];
  require_lanes(targets.size(), n);
  if (velocities) require_lanes(velocities->size(), n);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    bool explicit_velocity = true;
    float velocity = 0.0f;
    if (velocities) {
      velocity = (*velocities)[i];
    } else {
      switch (anim.velocity.kind) {
        case StartVelocity::Kind::Given:
          velocity = anim.velocity.value;
          break;
        case StartVelocity::Kind::Zero:
          velocity = 0.0f;
          break;
        case StartVelocity::Kind::Inherit:
          explicit_velocity = false;
          // Lanes already heading to this target keep their motion and their queue.
          if (curve.kind() != Curve::Kind::Decay && targets[i] == final_target(lane)) continue;
          break;
      }
    }
    release_pending(lane);
    if (delay > 0.0f) {
      push_pending(lane,
                   {curve, start, targets[i],
                    explicit_velocity ? velocity : std::numeric_limits<float>::quiet_NaN(), blend});
    } else if (!explicit_velocity && m.category == 0 && curve.kind() == Curve::Kind::Spring &&
               layer_[lane].running(t)) {
      // A retarget in flight should carry the lane's velocity over unchanged.
      const float before = lane_sample(lane, t).velocity;
      start_lane(lane, curve, blend, explicit_velocity, t, targets[i], velocity, ex, ev);
      const float after = lane_sample(lane, t).velocity;
      ++retargets_.lanes;
      retargets_.velocity_jump = std::fmax(retargets_.velocity_jump, std::fabs(after - before));
    } else {
      start_lane(lane, curve, blend, explicit_velocity, t, targets[i], velocity, ex, ev);
    }
    any = true;
  }
  if (any) {
    commit_scheduled(track, anim.token, start + nominal_length(curve));
    return true;
  }
  if (anim.token != 0) {
    Meta& mm = meta_[track];
    if (live_index_[track] == kNone) {
      report(MotionEvent::completed(true, mm.prop, anim.token, mm.node));
    } else {
      complete_token(track, false);
      mm.token = anim.token;  // completes when the running motion does
    }
  }
  return false;
}

void AnimationStore::start_lane(uint32_t lane, const Curve& curve, Blend blend,
                                bool explicit_velocity, double t, float new_target, float velocity,
                                float eps_x, float eps_v) {
  const auto now = lane_sample(lane, t);
  const float c = now.value;
  const float w = now.velocity;
  curve_[lane] = curve;
  switch (curve.kind()) {
    case Curve::Kind::Decay: {
      const float v = explicit_velocity ? velocity : w;
      release_extras(lane);
      target_[lane] = c + v / std::fmax(curve.rate(), 0.001f);
      layer_[lane] = layer::start(curve, t, c - target_[lane], v, eps_x, eps_v);
      return;
    }
    case Curve::Kind::Instant:
      release_extras(lane);
      layer_[lane] = layer::Layer::rest();
      target_[lane] = new_target;
      return;
    default:
      break;
  }
  if (blend == Blend::Additive) {
    const float old = target_[lane];
    target_[lane] = new_target;
    const layer::Layer l = layer::start(curve, t, old - new_target,
                                        explicit_velocity ? velocity - w : 0.0f, eps_x, eps_v);
    if (l.at_rest()) return;
    if (!layer_[lane].running(t)) {
      layer_[lane] = l;
      return;
    }
    if (extra_count(lane) >= 7) {
      // Eight layers in all: fold them into one that carries the current value and velocity.
      release_extras(lane);
      layer_[lane] =
          layer::start(curve_[lane], t, c - new_target, w + l.eval(t).velocity, 1e-4f, 0.001f);
      return;
    }
    const uint32_t e = take_node(extras_, extra_free_);
    extras_[e].layer = l;
    extras_[e].next = extra_head_[lane];
    extra_head_[lane] = e;
    return;
  }
  release_extras(lane);
  target_[lane] = new_target;
  layer_[lane] =
      layer::start(curve, t, c - new_target, explicit_velocity ? velocity : w, eps_x, eps_v);
}

void AnimationStore::push_pending(uint32_t lane, const PendingEntry& entry) {
  checked_lane(lane);
  const uint32_t p = take_node(pending_, pending_free_);
  pending_[p].entry = entry;
  // After every entry that starts no later: equal start times keep their order.
  uint32_t* link = &pending_head_[lane];
  while (*link != kNone && pending_[*link].entry.start <= entry.start) {
    link = &pending_[*link].next;
  }
  pending_[p].next = *link;
  *link = p;
}

void AnimationStore::commit_scheduled(uint32_t track, uint64_t token, double end) {
  checked(track);
  complete_token(track, false);
  Meta& m = meta_[track];
  m.token = token;
  m.expected_end = end;
  m.epoch += 1;
  idle_[track] = 0;
  refresh_times(track);
  add_live(track);
}

void AnimationStore::start_due(uint32_t track, double t) {
  checked(track);
  const float ex = eps_x(track);
  const uint32_t first = first_lane_[track];
  const size_t n = lane_count_[track];
  for (size_t i = 0; i < n; ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    while (pending_head_[lane] != kNone && pending_[pending_head_[lane]].entry.start <= t) {
      const uint32_t p = pending_head_[lane];
      const PendingEntry e = pending_[p].entry;
      pending_head_[lane] = pending_[p].next;
      pending_[p].next = pending_free_;
      pending_free_ = p;
      start_lane(lane, e.curve, e.blend, !std::isnan(e.velocity), e.start, e.target, e.velocity, ex,
                 10.0f * ex);
    }
  }
  refresh_times(track);
}

void AnimationStore::refresh_times(uint32_t track) {
  checked(track);
  double next = kInf;
  double busy = -kInf;
  const uint32_t first = first_lane_[track];
  const size_t n = lane_count_[track];
  for (size_t i = 0; i < n; ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    if (pending_head_[lane] != kNone)
      next = std::min(next, pending_[pending_head_[lane]].entry.start);
    if (!layer_[lane].at_rest()) busy = std::max(busy, layer_[lane].end);
    for (uint32_t e = extra_head_[lane]; e != kNone; e = extras_[e].next) {
      busy = std::max(busy, extras_[e].layer.end);
    }
  }
  next_start_[track] = next;
  busy_until_[track] = busy;
}

void AnimationStore::free_track(uint32_t track) {
  if (!alive(track)) return;
  const uint32_t first = first_lane_[track];
  const size_t n = lane_count_[track];
  for (size_t i = 0; i < n; ++i) {
    release_pending(first + static_cast<uint32_t>(i));
    release_extras(first + static_cast<uint32_t>(i));
  }
  remove_live(track);
  Meta& m = meta_[track];
  by_key_.erase({m.node, m.prop});
  free_blocks_[n].push_back(first);
  complete_token(track, false);
  m.alive = false;
  // Unlinked now: the slot may be reused for another node before the owner unlinks it.
  unlink_node(m.node, track);
  free_tracks_.push_back(track);
}

void AnimationStore::unlink_node(NodeId node, uint32_t track) {
  const auto it = node_first_.find(node);
  if (it == node_first_.end()) return;
  uint32_t* link = &it->second;
  while (*link != kNone && *link != track)
    link = &meta_[*link].next_of_node;
  if (*link == track) {
    *link = meta_[track].next_of_node;
    meta_[track].next_of_node = kNone;
  }
  if (it->second == kNone) node_first_.erase(it);
}

void AnimationStore::remove_node(NodeId node) {
  if (const auto c = node_clock_.find(node); c != node_clock_.end()) {
    const uint32_t id = c->second;
    node_clock_.erase(c);
    if (--clocks_[id].refs == 0) free_clocks_.push_back(id);
  }
  const auto it = node_first_.find(node);
  if (it == node_first_.end()) return;
  uint32_t track = it->second;
  node_first_.erase(it);
  while (track != kNone) {
    const uint32_t next = meta_[track].next_of_node;
    meta_[track].next_of_node = kNone;
    // A slot already reused by another node is no longer ours to free.
    if (meta_[track].node == node) free_track(track);
    track = next;
  }
}

void AnimationStore::shift_track(uint32_t track, std::span<const float> deltas) {
  const uint32_t first = first_lane_[checked(track)];
  const size_t n = std::min<size_t>(lane_count_[track], deltas.size());
  for (size_t i = 0; i < n; ++i) {
    const float d = deltas[i];
    if (d == 0.0f) continue;
    const uint32_t lane = first + static_cast<uint32_t>(i);
    target_[lane] += d;
    value_[lane] += d;
    for (uint32_t p = pending_head_[lane]; p != kNone; p = pending_[p].next) {
      pending_[p].entry.target += d;
    }
  }
  changed_.push_back(track_id(track));
}

void AnimationStore::set_time(double t) {
  const double dt = t - base_time_;
  for (size_t id = 1; id < clocks_.size(); ++id) {
    SubClock& c = clocks_[id];
    if (c.refs != 0 && c.scale != 0.0f) c.time += dt * double(c.scale);
  }
  base_time_ = t;
}

double AnimationStore::node_time(NodeId node) const {
  return clock_time(node_clock(node));
}

float AnimationStore::node_time_scale(NodeId node) const {
  return clock_scale(node_clock(node));
}

void AnimationStore::set_node_time_scale(NodeId node, float scale) {
  const uint32_t current = node_clock(node);
  if (clock_scale(current) == scale) return;

  uint32_t dest = 0;
  if (scale != 1.0f) {
    dest = kNone;
    for (uint32_t id = 1; id < clocks_.size(); ++id) {
      if (clocks_[id].refs != 0 && clocks_[id].scale == scale) {
        dest = id;
        break;
      }
    }
    if (dest == kNone) {
      if (clocks_.empty()) clocks_.push_back({0.0, 1.0f, 0});  // placeholder for the base clock
      if (!free_clocks_.empty()) {
        dest = free_clocks_.back();
        free_clocks_.pop_back();
      } else {
        dest = static_cast<uint32_t>(clocks_.size());
        clocks_.push_back({});
      }
      clocks_[dest] = {base_time_, scale, 0};
    }
  }

  const double diff = clock_time(dest) - clock_time(current);
  if (dest == 0) {
    node_clock_.erase(node);
  } else {
    clocks_[dest].refs += 1;
    node_clock_[node] = dest;
  }

  const auto it = node_first_.find(node);
  for (uint32_t track = it == node_first_.end() ? kNone : it->second; track != kNone;
       track = meta_[track].next_of_node) {
    if (!meta_[track].alive || meta_[track].node != node) continue;
    if (diff != 0.0) {
      const uint32_t first = first_lane_[track];
      for (size_t i = 0; i < lane_count_[track]; ++i) {
        const uint32_t lane = first + static_cast<uint32_t>(i);
        layer_[lane].start += diff;
        layer_[lane].end += diff;
        for (uint32_t e = extra_head_[lane]; e != kNone; e = extras_[e].next) {
          extras_[e].layer.start += diff;
          extras_[e].layer.end += diff;
        }
        for (uint32_t p = pending_head_[lane]; p != kNone; p = pending_[p].next) {
          pending_[p].entry.start += diff;
        }
      }
      busy_until_[track] += diff;
      next_start_[track] += diff;
      meta_[track].expected_end += diff;
    }
    clock_[track] = dest;
    idle_[track] = 0;
  }

  if (current != 0 && --clocks_[current].refs == 0) free_clocks_.push_back(current);
}

bool AnimationStore::at_rest_on(uint32_t track, std::span<const float> values) const {
  if (values.empty()) return true;
  if (live_index_[checked(track)] != kNone || meta_[track].token != 0) return false;
  const uint32_t first = first_lane_[track];
  if (values.size() > lane_count_[track]) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t lane = first + static_cast<uint32_t>(i);
    if (target_[lane] != values[i] || value_[lane] != values[i] || velocity_[lane] != 0.0f ||
        pending_head_[lane] != kNone || extra_head_[lane] != kNone || !layer_[lane].at_rest()) {
      return false;
    }
  }
  return true;
}

bool AnimationStore::is_node_animating(NodeId node) const {
  const auto it = node_first_.find(node);
  if (it == node_first_.end()) return false;
  for (uint32_t track = it->second; track != kNone; track = meta_[track].next_of_node) {
    if (meta_[track].alive && live_index_[track] != kNone) return true;
  }
  return false;
}

bool AnimationStore::running() const {
  if (node_clock_.empty()) return !live_.empty();
  for (const uint32_t track : live_) {
    if (clock_scale(clock_[track]) != 0.0f) return true;
  }
  return false;
}

std::optional<double> AnimationStore::waiting_until() const {
  double best = kInf;
  for (const uint32_t track : live_) {
    const float scale = clock_scale(clock_[track]);
    if (scale == 0.0f) continue;
    const double now = clock_time(clock_[track]);
    if (!std::isfinite(next_start_[track]) || busy_until_[track] > now) return std::nullopt;
    best = std::min(best, base_time_ + std::max(next_start_[track] - now, 0.0) / double(scale));
  }
  if (!std::isfinite(best)) return std::nullopt;
  return best;
}

std::optional<std::span<const float>> AnimationStore::values_of(uint32_t track,
                                                                uint32_t generation) const {
  if (!alive(track) || meta_[track].generation != generation) return std::nullopt;
  return std::span<const float>(value_).subspan(first_lane_[track], lane_count_[track]);
}

bool AnimationStore::sample_track(uint32_t track, uint32_t generation, std::span<float> values,
                                  std::span<float> velocities) const {
  if (!alive(track) || meta_[track].generation != generation) return false;
  const double t = clock_time(clock_[track]);
  const uint32_t first = first_lane_[track];
  for (size_t i = 0; i < lane_count_[track]; ++i) {
    const auto s = lane_sample(first + static_cast<uint32_t>(i), t);
    if (i < values.size()) values[i] = s.value;
    if (i < velocities.size()) velocities[i] = s.velocity;
  }
  return true;
}

bool AnimationStore::targets_of(uint32_t track, uint32_t generation, std::span<float> out) const {
  if (!alive(track) || meta_[track].generation != generation) return false;
  const uint32_t first = first_lane_[track];
  for (size_t i = 0; i < lane_count_[track] && i < out.size(); ++i) {
    out[i] = final_target(first + static_cast<uint32_t>(i));
  }
  return true;
}

std::array<float, 4> AnimationStore::targets4(uint32_t track) const {
  check_lanes(track, 4);
  std::array<float, 4> out{};
  for (uint32_t i = 0; i < 4; ++i)
    out[i] = final_target(first_lane_[track] + i);
  return out;
}

std::optional<Pair> AnimationStore::velocity_of(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track || lane_count_[*track] < 2) return std::nullopt;
  const double t = clock_time(clock_[*track]);
  const uint32_t first = first_lane_[*track];
  return Pair{lane_sample(first, t).velocity, lane_sample(first + 1, t).velocity};
}

std::optional<float> AnimationStore::value(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  return value_[first_lane_[*track]];
}

std::optional<Pair> AnimationStore::lane_velocity(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  if (!track) return std::nullopt;
  check_lanes(*track, 2);
  const uint32_t first = first_lane_[*track];
  return Pair{velocity_[first], velocity_[first + 1]};
}

bool AnimationStore::is_prop_animating(NodeId node, PropId prop) const {
  const auto track = find(node, prop);
  return track && live_index_[*track] != kNone;
}

size_t AnimationStore::memory_bytes() const {
  auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  size_t total = bytes(target_) + bytes(value_) + bytes(velocity_) + bytes(layer_) +
                 bytes(extra_head_) + bytes(pending_head_) + bytes(curve_);
  total += bytes(first_lane_) + bytes(lane_count_) + bytes(meta_) + bytes(busy_until_) +
           bytes(next_start_) + bytes(live_index_) + bytes(clock_) + bytes(idle_);
  total += bytes(extras_) + bytes(pending_) + bytes(clocks_) + bytes(free_tracks_) +
           bytes(free_clocks_) + bytes(live_) + bytes(sampled_) + bytes(changed_) + bytes(events_);
  for (const auto& b : free_blocks_)
    total += bytes(b);
  // Hash maps: one node per entry (key, value, next pointer, cached hash) plus the buckets.
  auto map_bytes = [](const auto& m, size_t entry) {
    return m.size() * (entry + 2 * sizeof(void*)) + m.bucket_count() * sizeof(void*);
  };
  total += map_bytes(by_key_, sizeof(std::pair<NodeId, PropId>) + sizeof(uint32_t));
  total += map_bytes(node_clock_, sizeof(NodeId) + sizeof(uint32_t));
  total += map_bytes(node_first_, sizeof(NodeId) + sizeof(uint32_t));
  return total;
}

}  // namespace quon::motion
