// The loop clock: keeps looping animations in phase with the wall clock over stalled frames, and
// pushes each element's time scale down to the per-node clocks of the animation store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quon/motion/looping.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/types.h"

namespace quon::runtime::motion::loop_clock {

// Drift beyond this catches the loops up; motion running ahead is only remembered down to its
// negative.
inline constexpr double kDriftBound = 1.0 / 30.0;

struct Clock {
  bool has_previous = false;
  double previous_clock = 0;
  double previous_motion = 0;
  double drift = 0;
};

// Accumulates the drift between the runtime clock (scaled by speed) and motion time since the
// previous call; past the bound, every loop except a keyframe sequence starts earlier by the
// drift times its node's time scale. Answers the drift applied, 0 when none.
double rebase(Clock& clock, double now, double motion_time, float speed,
              NodeMap<quon::motion::LoopTrack>& loops, const quon::motion::AnimationStore& store);

// One element of a commit's flattened list, parents before children.
struct SyncElement {
  std::optional<uint32_t> parent;
  float time_scale = 1;
  NodeId id = 0;
};

// A node's clock jumped by `by` seconds: its reveal words and loop shift with it.
struct ClockJump {
  NodeId id = 0;
  double by = 0;
};

// Gives the elements from scales.size() on their effective time scale (own times the parent's)
// and appends each node whose clock jumped to `jumps`. With appended_only the own scales count
// as 1 and elements not in the scene are skipped.
void sync(quon::motion::Scene& scene, std::span<const SyncElement> elements,
          std::vector<float>& scales, bool appended_only, std::vector<ClockJump>& jumps);

}  // namespace quon::runtime::motion::loop_clock
