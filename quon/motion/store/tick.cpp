// The store's once-per-frame step: start due requests, sample live lanes, retire finished
// additive layers and settle tracks whose motion is over.
#include <cmath>

#include "quon/motion/store/animation_store.h"

namespace quon::motion {

void AnimationStore::tick() {
  events_.erase(events_.begin(), events_.begin() + static_cast<ptrdiff_t>(event_cursor_));
  sampled_.clear();
  for (const TrackId id : changed_) {
    if (alive(id.index) && meta_[id.index].generation == id.generation) sampled_.push_back(id);
  }
  changed_.clear();

  size_t i = 0;
  while (i < live_.size()) {
    const uint32_t h = live_[i];
    const uint32_t clock = clock_[h];
    const double t = clock_time(clock);
    const bool idle = clock_scale(clock) == 0.0f || (t >= busy_until_[h] && t < next_start_[h]);
    if (idle && idle_[h]) {
      ++i;
      continue;
    }
    idle_[h] = idle ? 1 : 0;
    sampled_.push_back(track_id(h));

    if (t >= next_start_[h]) start_due(h, t);
    const uint32_t first = first_lane_[h];
    const size_t n = lane_count_[h];
    for (size_t k = 0; k < n; ++k) {
      const uint32_t lane = first + static_cast<uint32_t>(k);
      const auto main = layer_[lane].eval(t);
      value_[lane] = target_[lane] + main.displacement;
      velocity_[lane] = main.velocity;
      uint32_t* link = &extra_head_[lane];
      while (*link != kNone) {
        const uint32_t e = *link;
        if (extras_[e].layer.end <= t) {
          *link = extras_[e].next;
          extras_[e].next = extra_free_;
          extra_free_ = e;
          continue;
        }
        const auto s = extras_[e].layer.eval(t);
        value_[lane] += s.displacement;
        velocity_[lane] += s.velocity;
        link = &extras_[e].next;
      }
    }

    if (t >= busy_until_[h] && next_start_[h] == INFINITY) {
      i = settle_track(h, i);
      continue;
    }
    ++i;
  }
  event_cursor_ = events_.size();
}

// Puts the finished track exactly on its targets, reports it and swaps it out of the live
// list; returns the position to visit next (the same one, which now holds the moved track).
size_t AnimationStore::settle_track(uint32_t h, size_t position) {
  const uint32_t first = first_lane_[h];
  for (size_t k = 0; k < lane_count_[h]; ++k) {
    const uint32_t lane = first + static_cast<uint32_t>(k);
    release_extras(lane);
    layer_[lane] = layer::Layer::rest();
    value_[lane] = target_[lane];
    velocity_[lane] = 0.0f;
  }
  Meta& m = meta_[h];
  report(MotionEvent::settled(m.prop, track_id(h), m.node));
  if (m.token != 0) {
    report(MotionEvent::completed(true, m.prop, m.token, m.node));
    m.token = 0;
  }
  remove_live(h);
  return position;
}

}  // namespace quon::motion
