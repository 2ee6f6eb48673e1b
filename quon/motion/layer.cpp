// Planning and sampling of layers. Coefficients and samples are f32; settle searches run in
// double precision and are capped at two minutes.
#include "quon/motion/layer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "quon/motion/f32_math.h"

namespace quon::motion::layer {
namespace {

constexpr double kMaxSettle = 120.0;

bool is_critical(float zeta) {
  return std::fabs(zeta - 1.0f) < 1e-4f;
}

// sup over s >= t of |(a + b s) e^(-w s)|: the value at t, or the single extremum if it lies later.
// The extremum's value does not depend on t and is worked out once; `at(t, e)` takes e = e^(-w t).
struct CriticalBound {
  CriticalBound(double a, double b, double w) : a(a), b(b) {
    if (b == 0.0) return;
    s = 1.0 / w - a / b;
    peak = std::fabs((a + b * s) * std::exp(-w * s));
  }
  double at(double t, double e) const {
    const double at_t = std::fabs((a + b * t) * e);
    if (b != 0.0 && s > t) return std::max(at_t, peak);
    return at_t;
  }
  double a, b, s = 0, peak = 0;
};

// The earliest time from which both bounds hold, by doubling and then 40 bisection rounds.
template <typename Holds>
double settle_search(Holds holds, double first) {
  if (holds(0.0)) return 0.0;
  double hi = first;
  while (!holds(hi)) {
    hi *= 2.0;
    if (hi > kMaxSettle) return kMaxSettle;
  }
  double lo = 0.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (holds(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

double spring_settle_time(const Layer& l, float omega, float eps_x, float eps_v) {
  const double ex = eps_x;
  const double ev = eps_v;
  switch (l.kind) {
    case Kind::Underdamped: {
      const double ax = std::hypot(double(l.c0), double(l.c1));
      const double av = std::hypot(double(l.c2), double(l.c3));
      return std::max(std::log(ax / ex), std::log(av / ev)) / double(l.c4);
    }
    case Kind::Critical: {
      const double w = l.c4;
      const CriticalBound x(l.c0, l.c1, w), v(l.c2, l.c3, w);
      auto holds = [&](double t) {
        const double e = std::exp(-w * t);
        return x.at(t, e) <= ex && v.at(t, e) <= ev;
      };
      return settle_search(holds, std::max(1.0 / double(omega), 0.001));
    }
    case Kind::Overdamped: {
      const double a1 = l.c0, a2 = l.c1, r1 = l.c2, r2 = l.c3;
      auto holds = [&](double t) {
        const double e1 = std::exp(r1 * t);
        const double e2 = std::exp(r2 * t);
        const double bx = std::fabs(a1) * e1 + std::fabs(a2) * e2;
        const double bv = std::fabs(r1 * a1) * e1 + std::fabs(r2 * a2) * e2;
        return bx <= ex && bv <= ev;
      };
      return settle_search(holds, std::max(1.0 / std::fabs(r1), 0.001));
    }
    default:
      return 0.0;
  }
}

double clamp_settle(double t) {
  if (!std::isfinite(t)) return kMaxSettle;
  return std::clamp(t, 0.0, kMaxSettle);
}

// The settle time of a spring with these parameters: lanes that start alike (a box's four corners,
// a frame's edges) share one search, the last one planned on the thread.
double spring_settle(const Layer& l, Spring spring, float displacement, float velocity, float eps_x,
                     float eps_v) {
  struct Last {
    std::array<uint32_t, 6> key{};
    double settle = 0;
    bool valid = false;
  };
  thread_local Last last;
  const std::array<uint32_t, 6> key{
      std::bit_cast<uint32_t>(spring.omega()), std::bit_cast<uint32_t>(spring.zeta()),
      std::bit_cast<uint32_t>(displacement),   std::bit_cast<uint32_t>(velocity),
      std::bit_cast<uint32_t>(eps_x),          std::bit_cast<uint32_t>(eps_v)};
  if (!last.valid || last.key != key) {
    last.key = key;
    last.settle = clamp_settle(spring_settle_time(l, spring.omega(), eps_x, eps_v));
    last.valid = true;
  }
  return last.settle;
}

float min_ignoring_nan(float a, float b) {
  return std::fmin(a, b);
}

}  // namespace

Layer spring_coefficients(Spring spring, float x0, float v0) {
  const float w = spring.omega();
  const float zeta = spring.zeta();
  Layer l;
  if (is_critical(zeta)) {
    const float c = v0 + w * x0;
    l.kind = Kind::Critical;
    l.c0 = x0;
    l.c1 = c;
    l.c2 = v0;
    l.c3 = -w * c;
    l.c4 = w;
  } else if (zeta < 1.0f) {
    const float zw = zeta * w;
    const float wd = w * std::sqrt(1.0f - zeta * zeta);
    const float c = (v0 + zw * x0) / wd;
    l.kind = Kind::Underdamped;
    l.c0 = x0;
    l.c1 = c;
    l.c2 = wd * c - zw * x0;
    l.c3 = -x0 * wd - zw * c;
    l.c4 = zw;
    l.c5 = wd;
  } else {
    const float root = std::sqrt(zeta * zeta - 1.0f);
    const float r1 = -w * (zeta - root);
    const float r2 = -w * (zeta + root);
    const float a1 = (v0 - x0 * r2) / (r1 - r2);
    l.kind = Kind::Overdamped;
    l.c0 = a1;
    l.c1 = x0 - a1;
    l.c2 = r1;
    l.c3 = r2;
  }
  return l;
}

Layer start(const Curve& curve, double now, float displacement, float velocity, float eps_x,
            float eps_v) {
  switch (curve.kind()) {
    case Curve::Kind::Spring: {
      if (displacement == 0.0f && velocity == 0.0f) return Layer::rest();
      const Spring spring = curve.as_spring();
      Layer l = spring_coefficients(spring, displacement, velocity);
      l.start = now;
      l.end = now + spring_settle(l, spring, displacement, velocity, eps_x, eps_v);
      return l;
    }
    case Curve::Kind::Eased: {
      const float d = curve.duration();
      if (!(d > 0.0f) || (displacement == 0.0f && velocity == 0.0f)) return Layer::rest();
      Layer l;
      l.kind = Kind::Eased;
      l.easing = curve.easing();
      l.start = now;
      l.end = now + double(d);
      l.c0 = displacement;
      l.c1 = d;
      l.c2 = 1.0f / d;
      l.c3 = velocity;
      return l;
    }
    case Curve::Kind::Decay: {
      if (velocity == 0.0f) return Layer::rest();
      const float k = std::fmax(curve.rate(), 0.001f);  // a NaN rate counts as 0.001
      const float a = -velocity / k;
      Layer l;
      l.kind = Kind::Decay;
      l.c0 = a;
      l.c1 = k;
      l.start = now;
      const double t = std::max(std::log(std::fabs(double(a)) / double(eps_x)),
                                std::log(std::fabs(double(velocity)) / double(eps_v))) /
                       double(k);
      l.end = now + clamp_settle(t);
      return l;
    }
    case Curve::Kind::Instant:
      return Layer::rest();
    case Curve::Kind::Hermite: {
      const float d = curve.duration();
      if (!(d > 0.0f)) return Layer::rest();
      const float x0 = displacement;
      const float v0 = velocity;
      const float v1 = curve.end_velocity();
      Layer l;
      l.kind = Kind::Hermite;
      l.c0 = x0;
      l.c1 = v0;
      l.c2 = (-3.0f * x0 - d * (2.0f * v0 + v1)) / (d * d);
      l.c3 = (2.0f * x0 + d * (v0 + v1)) / (d * d * d);
      l.c4 = d;
      l.start = now;
      l.end = now + double(d);
      return l;
    }
  }
  return Layer::rest();
}

Sample Layer::eval(double t) const {
  if (kind == Kind::AtRest) return {0.0f, 0.0f};
  if (kind <= Kind::Decay && t >= end) return {0.0f, 0.0f};
  double elapsed = t - start;
  if (!(elapsed > 0.0)) elapsed = 0.0;  // negative or NaN
  const float tau = static_cast<float>(elapsed);
  switch (kind) {
    case Kind::AtRest:
      return {0.0f, 0.0f};
    case Kind::Underdamped: {
      const float e = f32::exp(-c4 * tau);
      const auto sc = f32::sin_cos(c5 * tau);
      return {e * (c0 * sc.cos + c1 * sc.sin), e * (c2 * sc.cos + c3 * sc.sin)};
    }
    case Kind::Critical: {
      const float e = f32::exp(-c4 * tau);
      return {e * (c0 + c1 * tau), e * (c2 + c3 * tau)};
    }
    case Kind::Overdamped: {
      const float e1 = f32::exp(c2 * tau);
      const float e2 = f32::exp(c3 * tau);
      return {c0 * e1 + c1 * e2, c2 * c0 * e1 + c3 * c1 * e2};
    }
    case Kind::Decay: {
      const float e = f32::exp(-c1 * tau);
      return {c0 * e, -c1 * c0 * e};
    }
    case Kind::Eased: {
      const float r = min_ignoring_nan(tau, c1);
      const float p = min_ignoring_nan(r * c2, 1.0f);
      const auto es = easing.eval(p);
      const float q = 1.0f - p;
      return {c0 * (1.0f - es.value) + c3 * r * (q * q),
              c3 * q * (1.0f - 3.0f * p) - es.slope * c0 * c2};
    }
    case Kind::Hermite: {
      const float m = std::min(tau, c4);
      return {c0 + m * (c1 + m * (c2 + c3 * m)), c1 + m * (2.0f * c2 + 3.0f * c3 * m)};
    }
  }
  return {0.0f, 0.0f};
}

}  // namespace quon::motion::layer
