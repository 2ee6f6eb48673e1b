// Spring parameters, direct sampling and settle times.
#include "quon/motion/spring.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "quon/motion/layer.h"

namespace quon::motion {
namespace {

void check(float duration, float bounce) {
  if (!(duration > 0.0f && duration < 10000.0f)) {
    base::fatal("spring duration must be positive seconds");
  }
  if (!(std::fabs(bounce) < 1.0f)) base::fatal("spring bounce must be in (-1, 1)");
}

}  // namespace

Spring Spring::make(float duration, float bounce) {
  check(duration, bounce);
  return {duration, bounce};
}

Spring Spring::with_duration(Spring spring, float duration) {
  check(duration, spring.bounce);
  return {duration, spring.bounce};
}

Spring Spring::clamped(float duration, float bounce) {
  constexpr float kShortest = 1e-6f, kLongest = 9999.999f;  // the largest float below 10000
  constexpr float kBounce = 0.99999994f;                    // the largest float below 1
  if (std::isnan(duration) || std::isnan(bounce)) return {kShortest, 0.0f};
  return {std::clamp(duration, kShortest, kLongest), std::clamp(bounce, -kBounce, kBounce)};
}

float Spring::omega() const {
  return 6.2831855f / duration;
}

float Spring::zeta() const {
  return bounce >= 0.0f ? 1.0f - bounce : 1.0f / (1.0f + bounce);
}

Spring::State Spring::sample(float from, float velocity, float target, double t) const {
  const float x0 = from - target;
  if (velocity == 0.0f && x0 == 0.0f) return {target, 0.0f};
  if (t == INFINITY) return {target, 0.0f};
  layer::Layer l = layer::spring_coefficients(*this, x0, velocity);
  l.start = 0.0;
  l.end = INFINITY;
  const auto s = l.eval(t);  // a negative or NaN t samples the release
  return {target + s.displacement, s.velocity};
}

float Spring::settling_duration_from(float from, float velocity, float target,
                                     float epsilon) const {
  if (!(std::isfinite(epsilon) && epsilon > 0.0f)) {
    base::fatal("assertion failed: epsilon.is_finite() && epsilon > 0.0");
  }
  const auto l =
      layer::start(Curve::spring(*this), 0.0, from - target, velocity, epsilon, 10.0f * epsilon);
  return static_cast<float>(std::max(l.end, 0.0));
}

}  // namespace quon::motion
