// A self-contained animator of up to 16 lanes kept inside its owner (loop weights, flights).
#pragma once

#include <array>

#include "quon/motion/layer.h"

namespace quon::motion {

struct InlineTrack {
  Curve curve{};
  std::array<layer::Layer, 16> layers{};
  std::array<float, 16> targets{};
  float eps_x = 0.0f;
  float eps_v = 0.0f;

  struct Sample {
    float value;
    float displacement;
  };
  // Lane 0 at t: (target + displacement, displacement).
  Sample sample(double t) const;

  // Moves lane 0 toward `value` from wherever it is at t, keeping its velocity; a spring of
  // duration 1e-6 and bounce 0 is an instant change. Nothing happens when already headed there.
  void retarget(float value, float duration, float bounce, double t);

  // Moves every layer of every lane by dt seconds.
  void shift(double dt);
};

}  // namespace quon::motion
