// Spring sampling of the window frame.
#include "quon/window/frame.h"

#include <algorithm>
#include <cmath>

namespace quon::window::frame {

FrameAnim FrameAnim::retarget(const std::optional<FrameAnim>& current,
                              std::optional<motion::Spring> spring, Frame frame_now, Frame target,
                              double now) {
  FrameAnim a;
  if (current) {
    const Sample s = current->sample(now);
    a.from = s.frame;
    a.velocity = s.velocity;
  } else {
    a.from = frame_now;
  }
  float duration = 0;
  if (spring) {
    for (int i = 0; i < 4; ++i)
      duration = std::max(
          duration, spring->settling_duration_from(a.from[i], a.velocity[i], target[i], 0.25f));
  }
  a.start = now;
  a.target = target;
  a.end = now + double(std::max(duration, 0.0f));
  a.spring = spring;
  return a;
}

FrameAnim::Sample FrameAnim::sample(double t) const {
  if (!spring || t >= end) return {target, {}};
  const double elapsed = std::max(t - start, 0.0);
  Sample s{};
  for (int i = 0; i < 4; ++i) {
    const auto st = spring->sample(from[i], velocity[i], target[i], elapsed);
    s.frame[i] = st.position;
    s.velocity[i] = st.velocity;
  }
  return s;
}

void FrameAnim::shift(float dx, float dy) {
  from[0] += dx;
  from[1] += dy;
  target[0] += dx;
  target[1] += dy;
}

Frame snap(const Frame& frame, float scale) {
  Frame out;
  for (int i = 0; i < 4; ++i)
    out[i] = std::round(frame[i] * scale) / scale;
  return out;
}

}  // namespace quon::window::frame
