// Growth tracks, stepped at a fixed 240 Hz whatever the display rate.
#include "quon/motion/growth.h"

#include <algorithm>
#include <cmath>

#include "quon/motion/spring.h"

namespace quon::motion {

namespace {

constexpr float kSettleDistance = 1.0f / 128.0f;
constexpr float kSettleSpeed = 0.5f;
constexpr float kSettleLead = 0.01f;
constexpr float kLiftMin = 1.0f / 64.0f;

float speed_cap(float distance, bool tail) {
  float cap = distance > 240.0f ? 960.0f : 690.0f;
  return tail ? std::min(cap, 450.0f) : cap;
}

// Samples a spring one step toward `goal` and stops exactly on the goal instead of passing it.
void spring_toward(GrowTrack& t, const Spring& spring, float goal, float diff) {
  Spring::State s = spring.sample(t.current, t.velocity, goal, GrowTrack::kStep);
  bool passed = diff >= 0 ? s.position >= goal : s.position <= goal;
  if (passed) {
    t.current = goal;
    t.velocity = 0;
  } else {
    t.current = s.position;
    t.velocity = s.velocity;
  }
}

}  // namespace

GrowTrack GrowTrack::make(float height, float min_duration) {
  GrowTrack t;
  t.current = height;
  t.target = height;
  t.min_duration = min_duration;
  return t;
}

bool GrowTrack::settled() const {
  return std::fabs(current - target) <= kSettleDistance && std::fabs(velocity) <= kSettleSpeed &&
         lead <= kSettleLead;
}

float GrowTrack::lift() const {
  if (!lift_present) return 0;
  return std::max(lift_intercept + current * lift_slope, 0.0f);
}

void GrowTrack::set_kind(bool s, bool b, const GrowOverride& record) {
  streaming = s;
  streamed = streamed || s;
  scaled = b;
  if (record.kind == 2 || s) {
    override_present = false;
    ceiling_present = false;
    override_kind = 0;
    limit = std::numeric_limits<float>::infinity();
    return;
  }
  override_present = true;
  override_duration = record.duration;
  override_bounce = record.bounce;
  override_max_lead = record.max_lead;
  override_kind = record.kind;
  limit = record.limit;
}

void GrowTrack::retarget(float t) {
  if (std::fabs(t - target) <= 1e-4f) return;
  float l = lift();
  if (settled()) elapsed = 0;
  if (streaming) push += 2 * std::max(t - target, 0.0f);
  target = t;
  span = std::fabs(t - current);
  ceiling_present = false;
  follow_present = false;
  if (override_present) {
    if (t < current && current > limit) {
      // The part above the limit disappears at once.
      current = std::max(limit, t);
      span = std::fabs(t - current);
    } else if (t > current && t > limit) {
      ceiling_present = true;
      ceiling = std::max(limit, current);
    }
  }
  if (l > kLiftMin && span > kLiftMin) {
    // The lift falls linearly from l at the current height to 0 at the target.
    lift_present = true;
    lift_intercept = t * l / (t - current);
    lift_slope = -l / (t - current);
  } else {
    lift_present = false;
  }
}

void GrowTrack::ride_up(float amount) {
  float l = lift();
  ceiling = std::min(current + std::max(amount, 0.0f), target);
  float rise = ceiling - current;
  float rest = target - ceiling;
  if (rise > kLiftMin) {
    lift_slope = (rest - l) / rise;
    lift_intercept = l - current * lift_slope;
  } else {
    lift_slope = 0;
    lift_intercept = rest;
  }
  lift_present = true;
  ceiling_present = true;
  span = rise;
}

void GrowTrack::hide_above(float amount) {
  float l = lift();
  float before = current;
  float cut = std::max(std::min(amount, current - target), 0.0f);
  current -= cut;
  span = std::fabs(target - current);
  lift_present = true;
  lift_intercept = before + l;
  lift_slope = -1;
}

void GrowTrack::step(const GrowthSettings& g, float duration, float bounce, bool tail) {
  constexpr float dt = kStep;
  // The products below can leave the spring's range (a long duration scaled up, or a row of
  // millions of points): they are clamped into it.
  Spring spring =
      Spring::clamped(std::max(duration, min_duration) * std::max(g.duration_scale, 0.05f), bounce);
  float goal = ceiling_present ? ceiling : target;
  float dist = std::fabs(goal - current);
  if (ceiling_present && dist < 1) {
    banked_lift += lift();
    lift_present = false;
    current = target;
    velocity = 0;
    ceiling_present = false;
  } else if (dist <= kSettleDistance && std::fabs(velocity) < kSettleSpeed) {
    current = target;
    velocity = 0;
  } else {
    float diff = goal - current;
    if (diff > 0 && streamed) {
      ramp = streaming ? 0 : ramp + dt;
      float r = std::min(ramp / 0.15f, 1.0f);
      float k = 2.5f + 15.5f * r;
      float stiffness = std::clamp(push * 0.25f, k, 40.0f);
      float accel =
          std::clamp(diff * stiffness * stiffness - 2 * stiffness * velocity, -6000.0f, 6000.0f);
      float cap = speed_cap(diff, tail);
      float v = std::min(std::max(velocity + accel * dt, 8 * r),
                         std::min(cap, std::sqrt(12000.0f * diff)));
      if (v * dt < diff) {
        current += v * dt;
        velocity = v;
      } else {
        current = target;
        velocity = 0;
      }
    } else if (override_present && !streaming) {
      spring_toward(*this, Spring::clamped(override_duration, override_bounce), goal, diff);
    } else if (scaled) {
      Spring longer = Spring::clamped(spring.duration * std::max(std::sqrt(span / 300.0f), 1.0f),
                                      spring.bounce);
      spring_toward(*this, longer, target, target - current);
    } else {
      float p = spring.sample(current, velocity, target, dt).position;
      float limit_speed = std::min(speed_cap(dist, tail), 112.5f * std::exp(28.2f * elapsed));
      limit_speed =
          std::max(limit_speed, std::min(std::fabs(velocity) - 7.5000005f, std::sqrt(3600 * dist)));
      limit_speed = std::min(limit_speed, 14 * dist + 3);
      float delta = std::clamp(p - current, -limit_speed * dt, limit_speed * dt);
      bool lands = diff >= 0 ? delta >= diff : delta <= diff;
      if (lands) {
        current = goal;
        velocity = 0;
      } else {
        current += delta;
        velocity = delta / dt;
      }
    }
    elapsed += dt;
  }

  float rem = std::max(target - current, 0.0f);
  float w = rem > 0.25f ? std::min(g.max_lead, std::max(g.min_lead, 1.5f * rem)) : 0.0f;
  if (!override_present || streaming) {
    lead = w > lead ? std::min(lead + 1.2500001f, w) : std::max(lead - g.lead_decay * dt, w);
  } else {
    float e = std::fabs(target - current);
    float m = override_kind != 0 ? override_max_lead : g.max_lead;
    bool cut_lift = lift_present && lift_slope == -1;
    float w2 = e > 0.25f && !cut_lift ? std::min(m, 1.5f * e) : 0.0f;
    lead = w2 > lead ? std::min(lead + 2.5000002f, w2) : w2;
  }
  push *= 0.9917013f;
  if (settled()) {
    lift_present = false;
    if (!streaming) {
      streamed = false;
      push = 0;
      ramp = 0;
    }
  }
}

uint32_t growth_steps(double& carry, double dt) {
  constexpr double step = 1.0 / 240.0;
  if (std::isfinite(dt) && dt > 0) carry += dt;
  // A hair of slack so that 1/60 s counts as four steps despite rounding.
  const double whole = std::floor(carry / step + 1e-9);
  carry = std::clamp(carry - whole * step, 0.0, step);
  // A stall's steps past the limit are not caught up; the fraction of a step is still kept.
  return uint32_t(std::min(whole, double(GrowTrack::kMaxStepsPerFrame)));
}

}  // namespace quon::motion
