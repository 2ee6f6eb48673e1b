// Springs given by duration and bounce, sampled in closed form.
#pragma once

namespace quon::motion {

struct Spring {
  float duration;  // seconds, 0 < duration < 10000
  float bounce;    // (-1, 1): 0 critical, > 0 overshoots, < 0 over-damped

  // Fatal unless 0 < duration < 10000 and |bounce| < 1. (`new` and `smooth` are one operation.)
  static Spring make(float duration, float bounce);
  static Spring smooth(float duration, float bounce) { return make(duration, bounce); }
  static Spring with_duration(Spring spring, float duration);
  // The nearest spring `make` takes: the duration clamped into [1e-6, 10000) seconds and the
  // bounce into (-1, 1), a NaN duration or bounce giving the instant (1e-6, 0).
  static Spring clamped(float duration, float bounce);

  float omega() const;  // 2π / duration
  float zeta() const;   // damping ratio

  struct State {
    float position;
    float velocity;
  };
  // The state at t seconds of a spring released at t = 0 from `from` with `velocity`.
  State sample(float from, float velocity, float target, double t) const;

  // Seconds in [0, 120] until |x| <= epsilon and |v| <= 10 epsilon hold for good.
  float settling_duration_from(float from, float velocity, float target, float epsilon) const;

  friend bool operator==(const Spring&, const Spring&) = default;
};

}  // namespace quon::motion
