// Node clocks and loop tracks: nodes that run slower or faster than real time get their clock
// scale in the motion store, and every looping node keeps one loop track that is created,
// retimed, faded in or out and finally dropped once the scene lets its node go.
#include <algorithm>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::apply {

namespace {

constexpr uint8_t kSequence = 6;  // a loop that plays once per start

bool is_sequence(const quon::motion::LoopTrack& t) {
  return t.spec().tag() == kSequence;
}

}  // namespace

bool Pass::clocks_in_use() const {
  if (rt_.apply_state.time_scales_used) return true;
  bool own = false;
  each_counted(old_summary_.own_clocks_used, uint32_t(live_),
               [&](uint32_t i) { own = own || fresh_[i].time_scale != 1.0f; });
  return own;
}

// The commit's nodes as the loop clock's sync reads them, parents before children.
std::vector<motion::loop_clock::SyncElement> Pass::sync_elements(size_t count) const {
  std::vector<motion::loop_clock::SyncElement> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    out.push_back({fresh_[i].parent, fresh_[i].time_scale, fresh_[i].id});
  return out;
}

void Pass::node_clocks() {
  clocks_ = clocks_in_use();
  if (!clocks_) return;
  apply::own(rt_).time_scales.clear();
  motion::loop_clock::sync(rt_.scene, settle::own(rt_).loops, scroll::own(rt_).reveals,
                           sync_elements(live_), apply::own(rt_).time_scales, false);
}

void Pass::leaving_clocks() {
  if (!clocks_) return;
  std::vector<float>& scales = apply::own(rt_).time_scales;
  // A leaving node runs on its new parent's clock; its own scale went with its element.
  motion::loop_clock::sync(rt_.scene, settle::own(rt_).loops, scroll::own(rt_).reveals,
                           sync_elements(fresh_.size()), scales, true);
  apply::own(rt_).time_scales_used =
      std::any_of(scales.begin(), scales.end(), [](float s) { return s != 1.0f; });
}

void Pass::loop_tracks() {
  quon::motion::Scene& scene = rt_.scene;
  std::erase_if(settle::own(rt_).loops, [&](const auto& e) { return !scene.contains(e.first); });
  rebase_loops(rt_);
  if (rt_.settle_state.loops.empty() && !rt_.apply_state.summary.loops_used) return;
  const quon::motion::AnimationStore& store = scene.store();
  const bool stop_sequences = tx_.reset_motion || rt_.host_state.reduced_motion;
  for (const Node& n : rt_.nodes) {
    const double now = clocks_ ? store.node_time(n.id) : store.base_time();
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    const auto it = settle::own(rt_).loops.find(n.id);
    if (c.looping) {
      quon::motion::LoopTrack* track = nullptr;
      if (it == rt_.settle_state.loops.end()) {
        const double start = now + rt_.apply_state.clock_lead * store.node_time_scale(n.id);
        track = &settle::own(rt_)
                     .loops.emplace(n.id, quon::motion::LoopTrack::make(*c.looping, start))
                     .first->second;
      } else {
        track = &it->second;
        track->retime(*c.looping, now);
        track->enabled(true, now);
      }
      if (stop_sequences && is_sequence(*track)) track->stop();
    } else if (it != rt_.settle_state.loops.end()) {
      it->second.enabled(false, now);  // fades out; dropped once the node leaves the scene
    }
  }
}

}  // namespace quon::runtime::apply
