// How one value moves to its target (`Curve`) and one animation request (`Anim`).
#pragma once

#include <cstdint>

#include "quon/motion/easing.h"
#include "quon/motion/spring.h"

namespace quon::motion {

class Curve {
 public:
  enum class Kind : uint32_t { Spring = 0, Eased = 1, Decay = 2, Instant = 3, Hermite = 4 };

  constexpr Curve() = default;
  static constexpr Curve spring(Spring s) { return Curve(Kind::Spring, s.duration, s.bounce); }
  static constexpr Curve eased(float duration, Easing easing) {
    Curve c(Kind::Eased, duration, 0.0f);
    c.easing_ = easing;
    return c;
  }
  static constexpr Curve decay(float rate) { return Curve(Kind::Decay, rate, 0.0f); }
  static constexpr Curve instant() { return Curve(); }
  static constexpr Curve hermite(float duration, float end_velocity) {
    return Curve(Kind::Hermite, duration, end_velocity);
  }

  Kind kind() const { return kind_; }
  Spring as_spring() const { return {a_, b_}; }
  float duration() const { return a_; }  // Spring, Eased, Hermite
  float rate() const { return a_; }      // Decay
  float end_velocity() const { return b_; }
  const Easing& easing() const { return easing_; }

  // Same variant and the same parameters, floats compared with ==.
  friend bool operator==(const Curve& x, const Curve& y);

 private:
  constexpr Curve(Kind kind, float a, float b) : kind_(kind), a_(a), b_(b) {}

  Kind kind_ = Kind::Instant;
  float a_ = 0.0f;
  float b_ = 0.0f;
  Easing easing_{};
};

struct StartVelocity {
  enum class Kind : uint32_t { Inherit = 0, Zero = 1, Given = 2 };
  Kind kind = Kind::Inherit;
  float value = 0.0f;  // units per second, for Given

  static constexpr StartVelocity inherit() { return {}; }
  static constexpr StartVelocity zero() { return {Kind::Zero, 0.0f}; }
  static constexpr StartVelocity given(float v) { return {Kind::Given, v}; }
};

enum class Blend : uint8_t { Auto = 0, Replace = 1, Additive = 2 };

struct Anim {
  StartVelocity velocity{};
  Curve curve{};
  uint64_t token = 0;  // reported through the store's events; 0 for none
  float delay = 0.0f;  // seconds
  Blend blend = Blend::Auto;
};

}  // namespace quon::motion
