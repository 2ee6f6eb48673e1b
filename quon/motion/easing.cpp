// Evaluation of the easing curves; all arithmetic in f32.
#include "quon/motion/easing.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace quon::motion {
namespace {

// A slope whose denominator is (nearly) zero: 0 for a zero numerator, NaN stays NaN, and a
// steep ±1000 otherwise, so callers never see an infinity.
float guarded_slope(float num, float den) {
  if (std::fabs(den) < 1e-6f) {
    if (num == 0.0f) return 0.0f;
    if (std::isnan(num)) return num;
    return std::copysign(1000.0f, num);
  }
  return num / den;
}

struct Poly {
  float c, b, a;  // p(u) = u (c + u (b + u a))
  explicit Poly(float p1, float p2) {
    c = 3.0f * p1;
    b = 3.0f * (p2 - p1) - c;
    a = 1.0f - c - b;
  }
  float at(float u) const { return u * (c + u * (b + u * a)); }
  float slope(float u) const { return c + u * (2.0f * b + 3.0f * a * u); }
};

}  // namespace

CubicBezier::Eval CubicBezier::eval_with_slope(float x) const {
  const Poly px(x1, x2);
  const Poly py(y1, y2);
  if (x <= 0.0f) return {0.0f, guarded_slope(y1, x1)};
  if (x >= 1.0f) return {1.0f, guarded_slope(py.slope(1.0f), px.slope(1.0f))};

  float u = x;
  bool accepted = false;
  for (int i = 0; i < 8; ++i) {
    const float err = px.at(u) - x;
    if (std::fabs(err) < 1e-7f) {
      accepted = true;
      break;
    }
    const float d = px.slope(u);
    if (std::fabs(d) < 1e-6f) break;
    u = u - err / d;
  }
  if (!accepted) {
    u = x;
    float lo = 0.0f;
    float hi = 1.0f;
    for (int i = 0; i < 40; ++i) {
      const float xu = px.at(u);
      if (std::fabs(xu - x) < 1e-7f) break;
      if (x > xu) {
        lo = u;
      } else {
        hi = u;
      }
      u = (lo + hi) / 2.0f;
    }
  }
  return {py.at(u), guarded_slope(py.slope(u), px.slope(u))};
}

Easing::Eval Easing::eval(float p) const {
  switch (kind_) {
    case Kind::Linear:
      return {p, 1.0f};
    case Kind::CubicBezier: {
      const auto e = bezier_.eval_with_slope(p);
      return {e.y, e.slope};
    }
    case Kind::Steps:
      return {easing::steps(step_count_, step_position_, p), 0.0f};
    case Kind::Piecewise: {
      const auto e = easing::piecewise(stops(), p);
      return {e.y, e.slope};
    }
  }
  return {p, 1.0f};
}

bool operator==(const Easing& a, const Easing& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Easing::Kind::Linear:
      return true;
    case Easing::Kind::CubicBezier:
      return a.bezier_ == b.bezier_;
    case Easing::Kind::Steps:
      return a.step_count_ == b.step_count_ && a.step_position_ == b.step_position_;
    case Easing::Kind::Piecewise: {
      const auto sa = a.stops();
      const auto sb = b.stops();
      if (sa.size() != sb.size()) return false;
      for (size_t i = 0; i < sa.size(); ++i) {
        if (sa[i].input != sb[i].input || sa[i].output != sb[i].output) return false;
      }
      return true;
    }
  }
  return false;
}

namespace easing {

float steps(uint16_t count, StepPosition position, float x) {
  const float n = static_cast<float>(std::max<uint16_t>(count, 1));
  if (x >= 1.0f) return 1.0f;
  if (x <= 0.0f && (position == StepPosition::JumpEnd || position == StepPosition::JumpNone)) {
    return 0.0f;
  }
  const float j = std::floor(n * std::fmax(x, 0.0f));  // fmax: a NaN x counts as 0
  float q = j;
  float d = n;
  switch (position) {
    case StepPosition::JumpStart:
      q = j + 1.0f;
      break;
    case StepPosition::JumpEnd:
      break;
    case StepPosition::JumpNone:
      d = std::max(n - 1.0f, 1.0f);
      break;
    case StepPosition::JumpBoth:
      q = j + 1.0f;
      d = n + 1.0f;
      break;
  }
  return std::clamp(std::min(q, d) / d, 0.0f, 1.0f);
}

PiecewiseEval piecewise(std::span<const Stop> stops, float x) {
  if (stops.empty()) return {x, 1.0f};
  if (stops.size() == 1) return {stops[0].output, 0.0f};
  const float first = stops.front().input;
  const float last = stops.back().input;
  if (first > last) base::fatal("piecewise easing stops must be sorted by input");
  x = std::clamp(x, first, last);
  // Stops whose input is <= x: the later of two stops at one input wins.
  size_t i =
      static_cast<size_t>(std::upper_bound(stops.begin(), stops.end(), x,
                                           [](float v, const Stop& s) { return v < s.input; }) -
                          stops.begin());
  i = std::clamp<size_t>(i, 1, stops.size() - 1);
  const Stop& a = stops[i - 1];
  const Stop& b = stops[i];
  const float width = b.input - a.input;
  if (width <= 0.0f) return {b.output, 0.0f};
  const float slope = (b.output - a.output) / width;
  return {a.output + (x - a.input) * slope, slope};
}

}  // namespace easing
}  // namespace quon::motion
