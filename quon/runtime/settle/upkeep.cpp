// What the settle record keeps in step with each commit: the launches of text flights, the
// loop tracks of looping nodes and the switch for watching rectangles.
#include "quon/runtime/settle/upkeep.h"

#include <algorithm>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/settle/loop_phase.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

namespace {

constexpr uint8_t kSequence = 6;  // a loop that plays once per start

bool is_sequence(const quon::motion::LoopTrack& t) {
  return t.spec().tag() == kSequence;
}

}  // namespace

void relaunch(Core& rt, NodeId node, std::array<float, 2> offset) {
  std::vector<motion::flights::Launched>& entries = settle::own(rt).launches.entries;
  std::erase_if(entries, [&](const motion::flights::Launched& l) { return l.node == node; });
  entries.push_back({.node = node, .offset = offset});
}

void keep_arriving_launches(Core& rt) {
  const std::vector<apply::Arrival>& arrivals = rt.apply_state.arrivals;
  std::erase_if(settle::own(rt).launches.entries, [&](const motion::flights::Launched& l) {
    return std::none_of(arrivals.begin(), arrivals.end(),
                        [&](const apply::Arrival& a) { return a.id == l.node; });
  });
}

std::array<float, 2> restart_launch(Core& rt, NodeId node) {
  return settle::own(rt).launches.restart(rt.scene, node);
}

void update_rect_watchers(Core& rt) {
  settle::own(rt).rect_watchers =
      rt.apply_state.summary.handler_slots_used || rt.apply_state.summary.live_rects_used;
}

void keep_loop_tracks(Core& rt, bool node_clocks, bool stop_sequences) {
  quon::motion::Scene& scene = rt.scene;
  NodeMap<quon::motion::LoopTrack>& loops = settle::own(rt).loops;
  std::erase_if(loops, [&](const auto& e) { return !scene.contains(e.first); });
  rebase_loops(rt);
  if (loops.empty() && !rt.apply_state.summary.loops_used) return;
  const quon::motion::AnimationStore& store = scene.store();
  for (const Node& n : rt.nodes) {
    const double now = node_clocks ? store.node_time(n.id) : store.base_time();
    const commit::NodeCold& c = commit::NodeCold::of(n.cold);
    const auto it = loops.find(n.id);
    if (c.looping) {
      quon::motion::LoopTrack* track = nullptr;
      if (it == loops.end()) {
        const double start = now + rt.apply_state.clock_lead * store.node_time_scale(n.id);
        track =
            &loops.emplace(n.id, quon::motion::LoopTrack::make(*c.looping, start)).first->second;
      } else {
        track = &it->second;
        track->retime(*c.looping, now);
        track->enabled(true, now);
      }
      if (stop_sequences && is_sequence(*track)) track->stop();
    } else if (it != loops.end()) {
      it->second.enabled(false, now);  // fades out; dropped once the node leaves the scene
    }
  }
}

void shift_loops(Core& rt, std::span<const motion::loop_clock::ClockJump> jumps) {
  NodeMap<quon::motion::LoopTrack>& loops = settle::own(rt).loops;
  for (const motion::loop_clock::ClockJump& j : jumps) {
    if (const auto l = loops.find(j.id); l != loops.end()) l->second.shift(j.by);
  }
}

}  // namespace quon::runtime::settle
