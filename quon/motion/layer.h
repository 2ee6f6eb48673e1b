// The planned closed-form motion of one lane: a displacement from the lane's target over time.
#pragma once

#include <cstdint>
#include <limits>

#include "quon/motion/curve.h"

namespace quon::motion::layer {

enum class Kind : uint8_t {
  AtRest = 0,
  Underdamped = 1,
  Critical = 2,
  Overdamped = 3,
  Decay = 4,
  Eased = 5,
  Hermite = 6,
};

struct Sample {
  float displacement;
  float velocity;
};

struct Layer {
  Easing easing{};  // kind Eased only
  double start = 0.0;
  double end = -std::numeric_limits<double>::infinity();
  float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
  Kind kind = Kind::AtRest;

  static constexpr Layer rest() { return Layer{}; }

  Sample eval(double t) const;

  bool at_rest() const { return kind == Kind::AtRest; }
  // Still moving at t: eased and Hermite layers hold their end state after `end`.
  bool running(double t) const { return kind != Kind::AtRest && t < end; }
};

// Plans `curve` for a lane `displacement` away from its target moving at `velocity`, from
// `now`; springs and decays count as settled within eps_x and eps_v.
Layer start(const Curve& curve, double now, float displacement, float velocity, float eps_x,
            float eps_v);

// Coefficients of a spring released with displacement x0 and velocity v0 (start 0, no end).
Layer spring_coefficients(Spring spring, float x0, float v0);

}  // namespace quon::motion::layer
