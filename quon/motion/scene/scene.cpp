// The scene's records, queries and the per-frame pass that turns tracks into presented records.
#include "quon/motion/scene/scene.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.h"
#include "quon/motion/f32_math.h"
#include "quon/motion/trace/motion_trace.h"

namespace quon::motion {
namespace {

float clamp01(float v) {
  return f32::fmin(1.0f, f32::fmax(0.0f, v));
}

// Presence, travel and ancestor props whose running keeps a travel path in flight.
constexpr PropId kCarrying[] = {prop::FRAME, prop::TRAVEL,  prop::OFFSET, prop::PRESENCE,
                                prop::SCALE, prop::OPACITY, prop::BLUR};

}  // namespace

Pose Pose::mix(const Pose& s, float p) const {
  const float q = 1.0f - p;
  return {opacity * q + s.opacity * p,
          scale * q + s.scale * p,
          offset_x * q + s.offset_x * p,
          offset_y * q + s.offset_y * p,
          fraction_x * q + s.fraction_x * p,
          fraction_y * q + s.fraction_y * p,
          blur * q + s.blur * p,
          edge * q + s.edge * p,
          level * q + s.level * p};
}

Pose Pose::of_part(const TransitionPart& part, bool enter) {
  Pose pose;
  pose.opacity = enter ? clamp01(part.opacity) : 0.0f;
  const float floor = part.deep_scale ? 0.5f : 0.9f;
  pose.scale = std::fmin(std::fmax(part.scale, floor), 1.1f);
  pose.offset_x = part.offset[0];
  pose.offset_y = part.offset[1];
  pose.fraction_x = part.offset[2];
  pose.fraction_y = part.offset[3];
  const bool still = part.offset[0] == 0.0f && part.offset[1] == 0.0f && part.offset[2] == 0.0f &&
                     part.offset[3] == 0.0f;
  pose.blur = still ? std::fmin(4.0f, std::fmax(0.0f, part.blur)) : 0.0f;
  pose.edge = part.mask_edge ? 1.0f : 0.0f;
  pose.level = clamp01(part.level);
  return pose;
}

bool Mask::is_none() const {
#if defined(__SSE2__)
  // Both rows at once; a NaN compares unequal to 0 here too.
  const __m128 zero = _mm_setzero_ps();
  return _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(_mm_loadu_ps(insets.data()), zero),
                                   _mm_cmpneq_ps(_mm_loadu_ps(feathers.data()), zero))) == 0;
#else
  for (size_t i = 0; i < 4; ++i) {
    if (insets[i] != 0.0f || feathers[i] != 0.0f) return false;
  }
  return true;
#endif
}

float intent_value(const Curve& curve) {
  switch (curve.kind()) {
    case Curve::Kind::Spring:
    case Curve::Kind::Eased:
    case Curve::Kind::Hermite:
      return curve.duration();
    case Curve::Kind::Decay:
      return 1.0f / std::fmax(curve.rate(), 0.001f);
    case Curve::Kind::Instant:
      return 0.0f;
  }
  return 0.0f;
}

Scene::Scene() = default;
Scene::~Scene() = default;

uint32_t Scene::checked_slot(uint32_t slot) const {
  if (slot >= nodes_.size()) {
    base::fatal(
        fmt::format("index out of bounds: the len is {} but the index is {}", nodes_.size(), slot));
  }
  return slot;
}

const Scene::Node& Scene::node(uint32_t slot) const {
  return at(slot);
}

bool Scene::readable(const Node& n, PropId prop) const {
  const SlotRef& r = n.slots[prop];
  return r.set != 0 && store_.values_of(r.track, r.generation).has_value();
}

std::optional<float> Scene::lane0(const Node& n, PropId prop) const {
  const SlotRef& r = n.slots[prop];
  if (r.set == 0) return std::nullopt;
  const auto v = store_.values_of(r.track, r.generation);
  if (!v || v->empty()) return std::nullopt;
  return (*v)[0];
}

bool Scene::running(const Node& n, PropId prop) const {
  return readable(n, prop) && store_.is_live(n.slots[prop].track);
}

bool Scene::store_running(NodeId id, PropId prop) const {
  const auto t = store_.find(id, prop);
  return t && store_.is_live(*t);
}

void Scene::store_ref(uint32_t slot, PropId prop, TrackId track, bool changed) {
  Node& n = at(slot);
  if (prop < prop::SCENE_COUNT) {
    n.slots[prop] = {1, track.index, track.generation};
    n.tracked |= uint16_t(1u << prop);
  }
  if (track.index >= track_slots_.size()) track_slots_.resize(track.index + 1, kNone);
  track_slots_[track.index] = slot;
  if (changed) mark_dirty(slot);
}

template <typename T>
void Scene::typed_set(uint32_t slot, PropId prop, uint8_t category, const T& value) {
  const auto r = store_.set(at(slot).id, prop, category, value);
  store_ref(slot, prop, r.track, r.changed);
}
template void Scene::typed_set<float>(uint32_t, PropId, uint8_t, const float&);
template void Scene::typed_set<Pair>(uint32_t, PropId, uint8_t, const Pair&);
template void Scene::typed_set<Rect>(uint32_t, PropId, uint8_t, const Rect&);
template void Scene::typed_set<Corners>(uint32_t, PropId, uint8_t, const Corners&);
template void Scene::typed_set<value::Color>(uint32_t, PropId, uint8_t, const value::Color&);

void Scene::animate_lanes(uint32_t slot, PropId prop, std::span<const float> targets,
                          const Anim& anim, std::optional<std::span<const float>> velocities) {
  Node& n = at(slot);
  const auto track = store_.find(n.id, prop);
  if (!track) base::fatal("scene: animating a property that has no track");
  store_.check_lanes(*track, targets.size());
  const bool changed = store_.animate_raw(*track, targets, anim, velocities);
  store_ref(slot, prop, store_.track_id(*track), changed);
}

namespace {

// v / k. Dividing by a power of two is multiplying by its exact reciprocal: both round the same
// real number once, so the cheaper multiply gives the same bits. A normal power of two has no
// mantissa bits, and its reciprocal's exponent field is 254 less its own (normal below 254).
struct Divide {
  explicit Divide(float k) : k(k) {
    const auto bits = std::bit_cast<uint32_t>(k);
    const uint32_t exponent = bits >> 23;  // the sign bit too: a negative k is never a power
    pow2 = (bits & 0x7fffffu) == 0 && exponent >= 1 && exponent <= 253;
    inverse = pow2 ? std::bit_cast<float>((254u - exponent) << 23) : 0.0f;
  }
  float operator()(float v) const { return pow2 ? v * inverse : v / k; }
  float k;
  float inverse;
  bool pow2;
};

}  // namespace

Pair Scene::snap_point(float x, float y) const {
  const float k = 64.0f * store_.pixel_scale();
  const Divide div(k);
  return {div(f32::round(x * k)), div(f32::round(y * k))};
}

Rect Scene::snap(const Rect& r) const {
  const float k = 64.0f * store_.pixel_scale();
  const Divide div(k);
  const auto e = f32::round4({r.x * k, r.y * k, (r.x + r.w) * k, (r.y + r.h) * k});
  const float x = div(e[0]);
  const float y = div(e[1]);
  return {x, y, div(e[2]) - x, div(e[3]) - y};
}

std::optional<uint32_t> Scene::slot_of(NodeId id) const {
  const auto it = ids_.find(id);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::span<const uint32_t> Scene::leaving_slots() {
  std::erase_if(leaving_, [&](uint32_t s) {
    return !nodes_[s].live || nodes_[s].phase != Presence::Leaving;
  });
  // A slot freed and taken again by a node that left too is listed twice.
  std::ranges::sort(leaving_);
  leaving_.erase(std::ranges::unique(leaving_).begin(), leaving_.end());
  return leaving_;
}

std::optional<Presented> Scene::presented(NodeId id, uint32_t hint) const {
  const Presented* p = presented_record(id, hint);
  return p ? std::optional<Presented>(*p) : std::nullopt;
}

const Presented* Scene::presented_record(NodeId id, uint32_t hint) const {
  const auto s = slot(id, hint);
  if (!s) return nullptr;
  return record_of(*s);
}

const Presented* Scene::record_of(uint32_t s) const {
  if (record_list_[s] == list_) return &presented_[record_at_[s]];
  const std::optional<Presented>& p = nodes_[s].presented;
  return p ? &*p : nullptr;
}

std::optional<Rect> Scene::world(NodeId id) const {
  const auto s = slot(id);
  if (!s) return std::nullopt;
  return snap(places_[*s].world);
}

std::optional<Rect> Scene::rest(NodeId id, uint32_t hint) const {
  const auto s = slot(id, hint);
  if (!s || !places_[*s].moving) return std::nullopt;
  return snap(places_[*s].rest);
}

bool Scene::is_travelling(NodeId id) const {
  const auto s = slot(id);
  return s && nodes_[*s].path.has_value();
}

bool Scene::rests_at(NodeId id, const Rect& rect, uint32_t hint) const {
  const auto s = slot(id, hint);
  if (!s) return false;
  const Node& n = nodes_[*s];
  if (n.phase != Presence::Present || n.path) return false;
  Rect current = n.rest;
  if (const auto lanes = values(*s, prop::FRAME); lanes.size() == 4) {
    current = read_lanes<Rect>(lanes);
  }
  if (!(current == rect)) return false;
  return store_.live_count() == 0 || !store_.is_node_animating(id);
}

std::pair<std::array<float, 4>, std::array<float, 4>> Scene::exact_world(uint32_t slot) const {
  const Edges e = world_edges(checked_slot(slot));
  return {{e.left, e.top, e.right, e.bottom}, {e.v_left, e.v_top, e.v_right, e.v_bottom}};
}

std::span<const float> Scene::values(uint32_t slot, PropId prop) const {
  const Node& n = at(slot);
  if (prop >= prop::SCENE_COUNT) {
    base::fatal(fmt::format("index out of bounds: the len is {} but the index is {}",
                            prop::SCENE_COUNT, prop));
  }
  const SlotRef& r = n.slots[prop];
  if (r.set == 0) return {};
  return store_.values_of(r.track, r.generation).value_or(std::span<const float>{});
}

std::optional<TrackSample> Scene::sample(TrackId track) const {
  TrackSample s;
  if (!store_.sample_track(track.index, track.generation, s.values, s.velocities)) {
    return std::nullopt;
  }
  s.count = store_.lane_count(track.index);
  return s;
}

std::pair<uint64_t, float> Scene::sampling_error() const {
  uint64_t count = 0;
  float error = 0.0f;
  for (const uint32_t s : order_) {
    const Node& n = nodes_[s];
    const Presented* shown_record = record_of(s);
    if (!n.live || !shown_record) continue;
    const Edges w = world_edges(s);
    const auto o = origin_of(s);
    const float x = o[0], y = o[2];
    const float exact[4] = {x, y, x + (w.right - w.left), y + (w.bottom - w.top)};
    const Rect& r = shown_record->rect;
    const float shown[4] = {r.x, r.y, r.x + r.w, r.y + r.h};
    for (size_t i = 0; i < 4; ++i)
      error = std::fmax(error, std::fabs(shown[i] - exact[i]));
    count += 4;
  }
  return {count, error * store_.pixel_scale()};
}

void Scene::set_time(double t) {
  store_.set_time(t);
}

void Scene::set_pixel_scale(float scale) {
  const float s = std::isnan(scale) ? 1.0f : std::fmax(scale, 1.0f);
  if (s == store_.pixel_scale()) return;
  store_.set_pixel_scale(s);
  for (uint32_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].live) mark_dirty(i);
  }
}

void Scene::set_reduced_motion(bool on) {
  store_.set_reduced_motion(on);
  for (uint32_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].live) mark_dirty(i);
  }
}

void Scene::attach_trace(std::unique_ptr<MotionTrace> trace) {
  trace_ = std::move(trace);
}

std::unique_ptr<MotionTrace> Scene::detach_trace() {
  intents_.clear();
  pending_presented_.clear();
  return std::move(trace_);
}

void Scene::intent(NodeId id, uint32_t code, float value) {
  if (trace_) intents_.push_back({id, code, value});
}

void Scene::trace_name(NodeId id, std::optional<std::string> name) {
  if (!trace_) return;
  if (!trace_->set_name(id, std::move(name))) return;
  if (const auto s = slot(id)) mark_dirty(*s);
}

void Scene::trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns) {
  if (!trace_) return;
  if (!trace_->set_namespace(id, std::move(ns))) return;
  if (const auto s = slot(id)) mark_dirty(*s);
}

void Scene::mark_dirty(uint32_t slot) {
  nodes_[slot].dirty = true;
  if (write_log_on_) log_written(slot);
  if (queued_[slot] != 0) return;
  queued_[slot] = 1;
  dirty_.push_back(slot);
}

void Scene::rebuild_order() {
  order_.clear();
  order_children_.clear();
  for (uint32_t s = first_root_; s != kNone; s = nodes_[s].next_sibling)
    order_.push_back(s);
  for (size_t i = 0; i < order_.size(); ++i) {
    const auto first = static_cast<uint32_t>(order_.size());
    for (uint32_t c = nodes_[order_[i]].first_child; c != kNone; c = nodes_[c].next_sibling) {
      order_.push_back(c);
    }
    order_children_.push_back({first, static_cast<uint32_t>(order_.size()) - first});
  }
  order_pos_.assign(nodes_.size(), kNone);
  for (size_t i = 0; i < order_.size(); ++i)
    order_pos_[order_[i]] = static_cast<uint32_t>(i);
  order_bits_.assign((order_.size() + 63) / 64, 0);
  structure_dirty_ = false;
  recompute_kept_ = false;
}

void Scene::present() {
  if (structure_dirty_) rebuild_order();
  const size_t before = presented_.size();
  if (dirty_.empty()) return;
  order_recompute();
  number_records(before, false);
  compute_presented();
  if (trace_) {
    pending_presented_.insert(pending_presented_.end(),
                              presented_.begin() + static_cast<ptrdiff_t>(before),
                              presented_.end());
  }
}

FrameResult Scene::frame() {
  store_.tick();

  removed_.erase(removed_.begin(), removed_.begin() + static_cast<ptrdiff_t>(removed_reported_));
  removed_reported_ = 0;
  exit_done_.clear();
  auto add_exit = [this](uint32_t s) {
    if (std::find(exit_done_.begin(), exit_done_.end(), s) == exit_done_.end()) {
      exit_done_.push_back(s);
    }
  };

  for (const MotionEvent& e : store_.events()) {
    if (e.kind != MotionEvent::Kind::Settled || e.prop != prop::PRESENCE) continue;
    const auto s = slot(e.node);
    if (!s) continue;
    Node& n = nodes_[*s];
    if (n.phase == Presence::Entering) {
      n.phase = Presence::Present;
      note_key(*s);
    } else if (n.phase == Presence::Leaving && n.exit_generation == n.generation) {
      add_exit(*s);
    }
  }

  for (const TrackId t : store_.sampled()) {
    if (!store_.alive(t.index) || store_.track_id(t.index).generation != t.generation) continue;
    const uint32_t hint = t.index < track_slots_.size() ? track_slots_[t.index] : kNone;
    const auto s = slot(store_.track_node(t.index), hint);
    if (!s) continue;
    Node& n = nodes_[*s];
    const PropId p = store_.track_prop(t.index);
    if (p == prop::PRESENCE && n.phase == Presence::Leaving && n.exit_generation == n.generation &&
        std::find(exit_done_.begin(), exit_done_.end(), *s) == exit_done_.end()) {
      const float lane = store_.values_of(t.index, t.generation)->front();
      const float shown = n.hidden.opacity + lane * (n.shown.opacity - n.hidden.opacity);
      if (shown < 0.003921569f) exit_done_.push_back(*s);
    }
    mark_dirty(*s);
    if (p < prop::SCENE_COUNT) {
      // Written only when it changes: the slots' lines of a moving node are otherwise only read.
      SlotRef& ref = n.slots[p];
      if (ref.set != 1 || ref.track != t.index || ref.generation != t.generation) {
        ref = {1, t.index, t.generation};
      }
      n.tracked |= uint16_t(1u << p);
    }
    if (hint != *s) {
      if (t.index >= track_slots_.size()) track_slots_.resize(t.index + 1, kNone);
      track_slots_[t.index] = *s;
    }
  }

  for (size_t i = 0; i < travelling_.size();) {
    const uint32_t s = travelling_[i];
    Node& n = nodes_[s];
    bool carried = running(n, prop::TRAVEL);
    for (uint32_t a = n.parent; a != kNone && !carried; a = nodes_[a].parent) {
      for (const PropId p : kCarrying) {
        if (store_running(nodes_[a].id, p)) {
          carried = true;
          break;
        }
      }
    }
    if (carried) {
      n.path->parent_offset = ancestor_rest_sum(s);
      ++i;
      continue;
    }
    const Rect dest = n.path ? n.path->destination : n.rest;
    typed_set(s, prop::FRAME, 0, dest);
    end_path(s);  // removes this entry; the next one moves into position i
    mark_dirty(s);
  }

  if (structure_dirty_) rebuild_order();
  ++list_;
  // The trace's copies come first; an idle frame without them has an empty list, and after an
  // idle frame nothing to do.
  const size_t copies = pending_presented_.size();
  if (!dirty_.empty() || !presented_.empty() || copies != 0) {
    order_recompute();
    number_records(copies, true);
    std::copy(pending_presented_.begin(), pending_presented_.end(), presented_.begin());
    std::fill_n(presented_slots_.begin(), copies, kNone);
    pending_presented_.clear();
    compute_presented();
  }

  for (const uint32_t s : exit_done_) {
    if (nodes_[s].live) remove_now(s);
  }
  removed_reported_ = removed_.size();
  const bool animating = store_.running();

  if (trace_) {
    trace_->frame(presented_, removed_, store_.events(), intents_, store_.base_time());
    intents_.clear();
  }
  return {presented_, removed_, store_.events(), animating};
}

// Recomputes the dirty nodes and everything below them, parents first (in `order_`): a node
// under a recomputed parent is recomputed too, as carried.
namespace {

// A travel's rectangle at progress (px, py) from its source to its destination, the destination
// shifted by the ancestors' resting offset `a`: each edge moves on its own.
Rect travel_rect(const Scene::TravelPath& path, Pair a, float px, float py) {
  const Rect& S = path.source;
  const Rect D{path.destination.x + a[0], path.destination.y + a[1], path.destination.w,
               path.destination.h};
  const float l = S.x + px * (D.x - S.x);
  const float r = (S.x + S.w) + px * ((D.x + D.w) - (S.x + S.w));
  const float t = S.y + py * (D.y - S.y);
  const float b = (S.y + S.h) + py * ((D.y + D.h) - (S.y + S.h));
  return {l, t, r - l, b - t};
}

}  // namespace

void Scene::number_records(size_t first, bool after_last) {
  const uint64_t last = list_ - 1;
  reuse_.assign(recompute_.size(), 0);
  for (size_t i = 0; i < recompute_.size(); ++i) {
    const uint32_t s = recompute_[i];
    const auto at = static_cast<uint32_t>(first + i);
    reuse_[i] = after_last && record_list_[s] == last && record_at_[s] == at;
    record_list_[s] = list_;
    record_at_[s] = at;
  }
  // The last list's newest records of nodes this pass does not recompute move to them; there
  // are none when it was the list of the same nodes.
  if (after_last && !(first == 0 && presented_slots_ == recompute_)) {
    for (size_t k = 0; k < presented_.size(); ++k) {
      const uint32_t s = presented_slots_[k];
      if (s == kNone || record_list_[s] != last || record_at_[s] != k) continue;
      nodes_[s].presented = presented_[k];
      record_list_[s] = 0;
    }
  }
  presented_.resize(first + recompute_.size());
  presented_slots_.resize(first + recompute_.size());
}

[[gnu::flatten]] void Scene::compute_presented() {
  if (recompute_.empty()) return;
  const bool reduced = store_.reduced_motion();
  // A large tree's node records are not in cache: the lines the pass reads of one (its first
  // three) are asked for a few nodes ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < recompute_.size(); ++i) {
    if (i + kAhead < recompute_.size()) {
      const char* node = reinterpret_cast<const char*>(&nodes_[recompute_[i + kAhead]]);
      for (size_t line = 0; line < 192; line += 64)
        __builtin_prefetch(node + line);
    }
    const uint32_t s = recompute_[i];
    const uint32_t at = record_at_[s];
    presented_slots_[at] = s;
    Presented& out = presented_[at];
    const Node& n = nodes_[s];
    const Place& place = places_[s];
    // Most nodes have no tracks: their pass is the same one with every track read folded away.
    if (n.tracked != 0) {
      recompute_node<false, false>(s, reduced, out);
    } else if (reuse_[i] != 0 && !n.dirty && !n.ride_trailing && n.parent != kNone &&
               recomputed_[n.parent] != 0 && place.phase == n.phase &&
               place.exit_generation == n.exit_generation) {
      // Clean and carried: only its parent moved since it wrote its record.
      recompute_node<true, true>(s, reduced, out);
    } else {
      recompute_node<true, false>(s, reduced, out);
    }
  }
  for (const uint32_t s : recompute_)
    recomputed_[s] = 0;
  if (write_log_on_) {
    for (const uint32_t s : recompute_)
      log_written(s);
  }
}

void Scene::start_write_log(size_t bound) {
  write_log_.clear();
  write_logged_.assign(nodes_.size(), 0);
  write_log_bound_ = bound;
  write_log_on_ = true;
}

std::optional<std::span<const NodeId>> Scene::written_since_log_start() const {
  if (!write_log_on_) return std::nullopt;
  return std::span<const NodeId>(write_log_);
}

void Scene::log_written(uint32_t slot) {
  if (write_logged_[slot] != 0) return;
  write_logged_[slot] = 1;
  log_entry(nodes_[slot].id);
}

void Scene::log_entry(NodeId id) {
  if (write_log_.size() < write_log_bound_) {
    write_log_.push_back(id);
    return;
  }
  write_log_on_ = false;
  write_log_.clear();
}

// One node's record into `out`, its place and its children's origin.
template <bool kUntracked, bool kReuse>
void Scene::recompute_node(uint32_t s, bool reduced, Presented& out) {
  Node& n = nodes_[s];
  if (n.dirty) n.dirty = false;  // a carried node's first line is left clean
  const Node* parent = n.parent == kNone ? nullptr : &nodes_[n.parent];
  // Its parent came first, so a child knows it is carried, and with which flags.
  const uint64_t parent_mark = parent ? recomputed_[n.parent] : 0;
  const bool carried = parent_mark != 0;
  // A travel has its progress track: a node without tracks does not travel.
  const bool travels = !kUntracked && n.path.has_value();

  NodeTracks tracks{};
  if constexpr (!kUntracked) tracks = tracks_of(n);
  const Rect frame = presented_frame(s, parent, travels, tracks);
  const Pose shown = presence_pose(n, tracks);
  const Pose pose = reduced ? reduced_pose(shown) : shown;
  const Look look = presented_values<kReuse>(s, pose, frame, parent, tracks, out);
  const uint32_t flags =
      presented_flags(travels, static_cast<uint32_t>(parent_mark), carried, tracks, look);
  Place& place = places_[s];
  // A reused record's line that holds its flags is left unwritten while they stay the same.
  if (!kReuse || flags != place.flags) out.flags = flags;
  place.flags = flags;
  place.phase = n.phase;
  place.exit_generation = n.exit_generation;
  recomputed_[s] = uint64_t{1} << 32 | flags;
  update_rest(s, parent, frame, reduced, travels, tracks, shown);
}

// Fills `recompute_` with the dirty nodes in the tree and all their descendants, in `order_`'s
// order. Dirty nodes outside the tree stay listed and dirty. The same dirty nodes as last time
// in an unchanged tree (a moving set, frame after frame) keep the list as it is.
void Scene::order_recompute() {
  seeds_.clear();
  size_t kept = 0;
  for (const uint32_t s : dirty_) {
    if (!nodes_[s].dirty) {
      queued_[s] = 0;
      continue;
    }
    if (s >= order_pos_.size() || order_pos_[s] == kNone) {
      dirty_[kept++] = s;  // not in the tree: waits, still dirty, as it always has
      continue;
    }
    queued_[s] = 0;
    seeds_.push_back(s);
  }
  dirty_.resize(kept);
  if (recompute_kept_ && seeds_ == last_seeds_) return;
  std::swap(seeds_, last_seeds_);
  recompute_kept_ = true;
  // One bit per place in `order_`, swept upwards: a node's children sit in one run after it,
  // so each place taken marks its children's run before the sweep reaches it. Linear in the
  // nodes recomputed plus a word per 64 places between the first and the last of them, and
  // it reads no node records.
  size_t low = order_bits_.size(), high = 0;
  auto mark = [&](uint32_t at) {
    order_bits_[at / 64] |= uint64_t{1} << (at % 64);
    low = std::min<size_t>(low, at / 64);
    high = std::max<size_t>(high, at / 64 + 1);
  };
  for (const uint32_t s : last_seeds_)
    mark(order_pos_[s]);
  recompute_.clear();
  for (size_t w = low; w < high; ++w) {
    while (order_bits_[w] != 0) {
      const uint64_t bits = order_bits_[w];
      order_bits_[w] = bits & (bits - 1);
      const size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      recompute_.push_back(order_[at]);
      const Children c = order_children_[at];
      for (uint32_t k = 0; k < c.count; ++k)
        mark(c.first + k);
    }
  }
}

Scene::NodeTracks Scene::tracks_of(const Node& n) const {
  NodeTracks out;
  for (uint32_t bits = n.tracked; bits != 0; bits &= bits - 1) {
    const auto p = static_cast<PropId>(__builtin_ctz(bits));
    const SlotRef& r = n.slots[p];
    const auto v = store_.values_of(r.track, r.generation);
    if (!v) continue;
    out.data[p] = v->data();
    out.size[p] = static_cast<uint8_t>(v->size());
    out.readable |= uint16_t(1u << p);
    if (store_.is_live(r.track)) out.running |= uint16_t(1u << p);
  }
  return out;
}

// The node's frame in world points as of the last tick: along its travel, or its frame track
// (or resting rectangle) from the parent's child origin.
Rect Scene::presented_frame(uint32_t s, const Node* parent, bool travels,
                            const NodeTracks& tracks) const {
  const Node& n = nodes_[s];
  if (travels) {
    float px = 1.0f, py = 1.0f;
    if (const auto t = tracks.lanes(prop::TRAVEL); t.size() == 2) {
      px = t[0];
      py = t[1];
    }
    return travel_rect(*n.path, ancestor_rest_sum(s), px, py);
  }
  const Pair P = parent ? places_[n.parent].child_origin : Pair{0, 0};
  Rect f;
  if (const auto lanes = tracks.lanes(prop::FRAME); lanes.size() == 4) {
    f = {P[0] + lanes[0], P[1] + lanes[1], lanes[2] - lanes[0], lanes[3] - lanes[1]};
  } else {
    f = {P[0] + n.rest.x, P[1] + n.rest.y, n.rest.w, n.rest.h};
  }
  if (n.ride_trailing && parent) f.x += places_[n.parent].world.w - parent->rest.w;
  return f;
}

// The presence pose between hidden and shown.
Pose Scene::presence_pose(const Node& n, const NodeTracks& tracks) {
  return n.hidden.mix(n.shown, tracks.lane0(prop::PRESENCE, 1.0f));
}

// Reduced motion keeps only the pose's opacity.
Pose Scene::reduced_pose(const Pose& pose) {
  Pose out = Pose::standard();
  out.opacity = pose.opacity;
  return out;
}

// The node's tracks, its edge reveal and its geometry into `out`, every field but the flags;
// also sets its world rectangle and its children's origin. Reusing its record, only its
// geometry is written, and the look is the record's.
template <bool kReuse>
Scene::Look Scene::presented_values(uint32_t s, const Pose& pose, const Rect& frame,
                                    const Node* parent, const NodeTracks& tracks, Presented& out) {
  const Node& n = nodes_[s];
  Place& place = places_[s];
  const float fx = frame.x, fy = frame.y, fw = frame.w, fh = frame.h;
  Pair offset{0, 0};
  if (const auto o = tracks.lanes(prop::OFFSET); o.size() == 2) offset = {o[0], o[1]};
  const Pair origin{fx + pose.offset_x + offset[0] + pose.fraction_x * fw,
                    fy + pose.offset_y + offset[1] + pose.fraction_y * fh};
  place.child_origin = origin;
  place.world = {fx, fy, fw, fh};
  out.rect = snap({origin[0], origin[1], fw, fh});
  out.pivot = {origin[0] + fw * n.scale_origin[0], origin[1] + fh * n.scale_origin[1]};
  if constexpr (kReuse) {
    return {.masked = (place.flags & 8u) != 0, .blurred = (place.flags & 16u) != 0};
  }

  const float opacity = pose.opacity * tracks.lane0(prop::OPACITY, n.opacity);
  const float scale = pose.scale * tracks.lane0(prop::SCALE, 1.0f);
  const float rotation = tracks.lane0(prop::ROTATION, 0.0f);
  const float blur = pose.blur + tracks.lane0(prop::BLUR, 0.0f);
  Corners radii = n.radii;
  if (const auto r = tracks.lanes(prop::RADIUS); r.size() == 4) radii = read_lanes<Corners>(r);
  value::Color fill = n.fill;
  if (const auto f = tracks.lanes(prop::FILL); f.size() == 4) fill = read_lanes<value::Color>(f);
  std::array<float, 4> insets{}, feathers{};
  if (const auto m = tracks.lanes(prop::MASK); m.size() == 4) insets = {m[0], m[1], m[2], m[3]};
  reveal_edge(n, pose, fw, fh, insets, feathers);
  const float scaled = f32::fmax(0.0f, scale);
  float shown_blur = f32::fmax(0.0f, blur);
  if (shown_blur < 0.015625f) shown_blur = 0.0f;
  out.parent = parent ? std::optional<NodeId>(parent->id) : std::nullopt;
  out.phase = n.phase;
  out.exit_generation = n.exit_generation;
  out.id = n.id;
  out.radii = radii;
  out.fill = fill;
  out.mask_insets = insets;
  out.mask_feathers = feathers;
  out.opacity = clamp01(opacity);
  out.reserved0 = 0.0f;
  out.reserved1 = 0.0f;
  out.scale_x = scaled;
  out.scale_y = scaled;
  out.rotation = rotation;
  out.blur = shown_blur;
  out.flags = 0;
  out.level = clamp01(pose.level);
  out.interactive = uint8_t((n.phase == Presence::Leaving && n.transition.quiet_exit) ? 0 : 1);
  return {.masked = !Mask{insets, feathers}.is_none(), .blurred = shown_blur > 0.0f};
}

// Edge reveal: the mask grows from the node's reveal edge by the pose's edge amount, its
// feather no wider than the part revealed.
void Scene::reveal_edge(const Node& n, const Pose& pose, float fw, float fh,
                        std::array<float, 4>& insets, std::array<float, 4>& feathers) {
  if (!n.mask_edge) return;
  const float a = std::fmin(1.0f, std::fmax(0.0f, pose.edge));
  if (a <= 0.0f) return;
  size_t side = 2;
  float grow = fw * a;
  switch (*n.mask_edge) {
    case MaskEdge::Right:
      side = 2;
      break;
    case MaskEdge::Left:
      side = 0;
      break;
    case MaskEdge::Bottom:
      side = 3;
      grow = fh * a;
      break;
    case MaskEdge::Top:
      side = 1;
      grow = fh * a;
      break;
  }
  insets[side] += grow;
  feathers[side] =
      n.mask_feather * std::fmin(insets[side] / std::fmax(n.mask_feather, 0.001f), 1.0f);
}

// Running kinds in bits 8-15, the parent's running kinds in bits 16-23 when carried; bit 0
// own motion or an uncarried node, bit 1 carried, bit 3 masked, bit 4 blurred.
uint32_t Scene::presented_flags(bool travels, uint32_t parent_flags, bool carried,
                                const NodeTracks& tracks, const Look& look) {
  uint32_t k = travels ? 3u : 0u;
  for (uint32_t bits = tracks.running; bits != 0; bits &= bits - 1) {
    k |= prop::kind_bits(static_cast<PropId>(__builtin_ctz(bits)));
  }
  uint32_t flags = k << 8;
  if (k != 0 || !carried) flags |= 1u;
  if (carried) {
    flags |= 2u;
    const uint32_t pf = parent_flags;
    flags |= (((pf >> 8) & 0xffu) | ((pf >> 16) & 0xffu)) << 16;
  }
  if (look.masked) flags |= 8u;
  if (look.blurred) flags |= 16u;
  return flags;
}

// Where the node comes to rest: its tracks' targets from the parent's resting origin while
// anything that moves it runs, else where it is now.
void Scene::update_rest(uint32_t s, const Node* parent, const Rect& frame, bool reduced,
                        bool travels, const NodeTracks& tracks, const Pose& shown) {
  const Node& n = nodes_[s];
  Place& rest = places_[s];
  const Rect now{rest.child_origin[0], rest.child_origin[1], frame.w, frame.h};
  const Pair parent_rest = parent ? places_[n.parent].rest_origin : Pair{0, 0};
  const bool moving_parent = parent && parent_rest != places_[n.parent].child_origin;
  constexpr uint32_t kMoving =
      (1u << prop::TRAVEL) | (1u << prop::FRAME) | (1u << prop::PRESENCE) | (1u << prop::OFFSET);
  if (!(n.ride_trailing || moving_parent || (tracks.running & kMoving) != 0)) {
    rest.rest = now;
    rest.rest_origin = rest.child_origin;
    rest.moving = false;
    return;
  }
  auto target = [&](PropId q, std::span<float> out_lanes) {
    const SlotRef& r = n.slots[q];
    return ((tracks.readable >> q) & 1u) != 0 &&
           store_.targets_of(r.track, r.generation, out_lanes);
  };
  Rect r;
  if (travels) {
    float prog[2] = {1, 1};
    target(prop::TRAVEL, prog);
    r = travel_rect(*n.path, ancestor_rest_sum(s), prog[0], prog[1]);
  } else {
    float f[4];
    if (target(prop::FRAME, f)) {
      r = {parent_rest[0] + f[0], parent_rest[1] + f[1], f[2] - f[0], f[3] - f[1]};
    } else {
      r = {parent_rest[0] + n.rest.x, parent_rest[1] + n.rest.y, n.rest.w, n.rest.h};
    }
    // The trailing shift at the parent's final width, as the current place takes it at the
    // parent's current width: a parent frame track reads its width back as (x + w) - x.
    if (n.ride_trailing && parent) r.x += places_[n.parent].rest.w - parent->rest.w;
  }
  float pt = 1.0f;
  target(prop::PRESENCE, std::span<float>(&pt, 1));
  float o[2] = {0, 0};
  const bool offset = target(prop::OFFSET, o);
  if (!reduced) {
    // Without a presence track both poses are the shown one at 1.
    const Pose rp =
        ((tracks.readable >> prop::PRESENCE) & 1u) != 0 ? n.hidden.mix(n.shown, pt) : shown;
    r.x += rp.offset_x;
    r.y += rp.offset_y;
    if (offset) {
      r.x += o[0];
      r.y += o[1];
    }
    r.x += rp.fraction_x * r.w;
    r.y += rp.fraction_y * r.h;
  } else if (offset) {
    r.x += o[0];
    r.y += o[1];
  }
  rest.rest = r;
  rest.rest_origin = {r.x, r.y};
  rest.moving = !(rest.rest == now);
}

}  // namespace quon::motion
