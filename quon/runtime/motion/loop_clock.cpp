// The loop clock's drift rule and time-scale sync.
#include "quon/runtime/motion/loop_clock.h"

#include <algorithm>

namespace quon::runtime::motion::loop_clock {

double rebase(Clock& clock, double now, double motion_time, float speed,
              NodeMap<quon::motion::LoopTrack>& loops, const quon::motion::AnimationStore& store) {
  if (clock.has_previous) {
    double lost =
        (now - clock.previous_clock) * double(speed) - (motion_time - clock.previous_motion);
    clock.drift = std::max(clock.drift + lost, -kDriftBound);
  }
  clock.previous_clock = now;
  clock.previous_motion = motion_time;
  clock.has_previous = true;
  if (clock.drift <= kDriftBound) return 0;
  double drift = clock.drift;
  clock.drift = 0;
  for (auto& [id, loop] : loops) {
    // A sequence plays once and keeps its timing.
    if (std::holds_alternative<quon::motion::loop_shape::Sequence>(loop.spec().shape)) continue;
    loop.move_start(-drift * double(store.node_time_scale(id)));
  }
  return drift;
}

void sync(quon::motion::Scene& scene, std::span<const SyncElement> elements,
          std::vector<float>& scales, bool appended_only, std::vector<ClockJump>& jumps) {
  if (scales.size() >= elements.size()) return;
  for (size_t i = scales.size(); i < elements.size(); ++i) {
    const SyncElement& e = elements[i];
    float own = appended_only ? 1.0f : e.time_scale;
    float effective = e.parent && *e.parent < scales.size() ? own * scales[*e.parent] : own;
    scales.push_back(effective);
    if (appended_only && !scene.contains(e.id)) continue;
    quon::motion::AnimationStore& store = scene.store();
    double before = store.node_time(e.id);
    store.set_node_time_scale(e.id, effective);
    double d = store.node_time(e.id) - before;
    if (d != 0) jumps.push_back({e.id, d});
  }
}

}  // namespace quon::runtime::motion::loop_clock
