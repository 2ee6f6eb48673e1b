// Lane 0 of an inline track: sampling and spring retargeting.
#include "quon/motion/inline_track.h"

namespace quon::motion {

InlineTrack::Sample InlineTrack::sample(double t) const {
  const auto s = layers[0].eval(t);
  return {targets[0] + s.displacement, s.displacement};
}

void InlineTrack::retarget(float value, float duration, float bounce, double t) {
  const Curve next =
      (bounce == 0.0f && duration == 1e-6f) ? Curve::instant() : Curve::spring({duration, bounce});
  if (targets[0] == value) return;
  curve = next;
  const auto s = layers[0].eval(t);
  const float old_target = targets[0];
  targets[0] = value;
  layers[0] = layer::start(curve, t, old_target + s.displacement - value, s.velocity, eps_x, eps_v);
}

void InlineTrack::shift(double dt) {
  for (auto& l : layers) {
    l.start += dt;
    l.end += dt;
  }
}

}  // namespace quon::motion
