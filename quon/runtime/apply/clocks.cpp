// Node clocks and loop tracks: nodes that run slower or faster than real time get their clock
// scale in the motion store, and every looping node keeps one loop track that is created,
// retimed, faded in or out and finally dropped once the scene lets its node go.
#include <algorithm>

#include "quon/runtime/apply/pass.h"

namespace quon::runtime::apply {

namespace {

constexpr double kStall = 1.0 / 30.0;  // drift that loops absorb before they are moved
constexpr uint8_t kSequence = 6;       // a loop that plays once per start

bool is_sequence(const motion::LoopTrack& t) {
  return t.spec().tag() == kSequence;
}

}  // namespace

bool Pass::clocks_in_use() const {
  if (rt_.time_scales_used) return true;
  for (uint32_t i = 0; i < live_; ++i) {
    if (fresh_[i].time_scale != 1.0f) return true;
  }
  return false;
}

void Pass::set_clock(NodeId id, float scale) {
  motion::AnimationStore& store = rt_.scene.store();
  if (store.node_time_scale(id) == scale) return;
  const double before = store.node_time(id);
  store.set_node_time_scale(id, scale);
  const double moved = store.node_time(id) - before;
  if (moved == 0) return;
  // Running loops keep their phase on the node's own clock.
  if (const auto it = rt_.loops.find(id); it != rt_.loops.end()) it->second.shift(moved);
}

void Pass::node_clocks() {
  clocks_ = clocks_in_use();
  if (!clocks_) return;
  std::vector<float>& scales = rt_.time_scales;
  scales.clear();
  for (uint32_t i = 0; i < live_; ++i) {
    const Node& n = fresh_[i];
    float scale = n.time_scale;
    if (n.parent && *n.parent < scales.size()) scale *= scales[*n.parent];
    scales.push_back(scale);
    set_clock(n.id, scale);
  }
}

void Pass::leaving_clocks() {
  if (!clocks_) return;
  std::vector<float>& scales = rt_.time_scales;
  // A leaving node runs on its new parent's clock; its own scale went with its element.
  for (size_t i = scales.size(); i < fresh_.size(); ++i) {
    const Node& n = fresh_[i];
    const float scale = n.parent && *n.parent < scales.size() ? scales[*n.parent] : 1.0f;
    scales.push_back(scale);
    if (rt_.scene.contains(n.id)) set_clock(n.id, scale);
  }
  rt_.time_scales_used =
      std::any_of(scales.begin(), scales.end(), [](float s) { return s != 1.0f; });
}

void Pass::rebase_loops() {
  LoopDrift& d = rt_.loop_drift;
  const double wall = rt_.now;
  const double motion = rt_.scene.store().base_time();
  if (d.started) {
    d.drift = std::max(d.drift + (wall - d.wall) - (motion - d.motion), -kStall);
  }
  d.started = true;
  d.wall = wall;
  d.motion = motion;
  if (d.drift <= kStall) return;
  for (auto& [id, track] : rt_.loops) {
    if (!is_sequence(track)) track.shift(-d.drift * rt_.scene.store().node_time_scale(id));
  }
  d.drift = 0;
}

void Pass::loop_tracks() {
  motion::Scene& scene = rt_.scene;
  std::erase_if(rt_.loops, [&](const auto& e) { return !scene.contains(e.first); });
  rebase_loops();
  if (rt_.loops.empty() && !rt_.summary.loops_used) return;
  const motion::AnimationStore& store = scene.store();
  const bool stop_sequences = tx_.reset_motion || rt_.reduced_motion;
  for (const Node& n : rt_.nodes) {
    const double now = clocks_ ? store.node_time(n.id) : store.base_time();
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    const auto it = rt_.loops.find(n.id);
    if (c.looping) {
      motion::LoopTrack* track = nullptr;
      if (it == rt_.loops.end()) {
        const double start = now + rt_.clock_lead * store.node_time_scale(n.id);
        track = &rt_.loops.emplace(n.id, motion::LoopTrack::make(*c.looping, start)).first->second;
      } else {
        track = &it->second;
        track->retime(*c.looping, now);
        track->enabled(true, now);
      }
      if (stop_sequences && is_sequence(*track)) track->stop();
    } else if (it != rt_.loops.end()) {
      it->second.enabled(false, now);  // fades out; dropped once the node leaves the scene
    }
  }
}

}  // namespace quon::runtime::apply
