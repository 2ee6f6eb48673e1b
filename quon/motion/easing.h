// Easing functions of eased motion: cubic Bezier, steps and piecewise-linear curves.
#pragma once

#include <cstdint>
#include <span>

namespace quon::motion {

// The CSS cubic-bezier() timing function with end points (0, 0) and (1, 1).
struct CubicBezier {
  float x1 = 0, y1 = 0, x2 = 1, y2 = 1;

  struct Eval {
    float y;
    float slope;  // dy/dx
  };
  Eval eval_with_slope(float x) const;

  friend bool operator==(const CubicBezier&, const CubicBezier&) = default;
};

// The standard ease-in-out, used by pulses, offsets and reduced-motion fades.
inline constexpr CubicBezier kEaseInOut{0.42f, 0.0f, 0.58f, 1.0f};

enum class StepPosition : uint8_t { JumpStart = 0, JumpEnd = 1, JumpNone = 2, JumpBoth = 3 };

struct Stop {
  float input;
  float output;
};

// One byte of tag and its payload. A piecewise easing borrows its stops: the owner keeps
// them alive for as long as the easing (and any layer planned from it) is in use.
class Easing {
 public:
  enum class Kind : uint8_t { Linear = 0, CubicBezier = 1, Steps = 2, Piecewise = 3 };

  constexpr Easing() : bezier_{} {}
  static constexpr Easing linear() { return Easing(); }
  static constexpr Easing cubic_bezier(CubicBezier b) {
    Easing e;
    e.kind_ = Kind::CubicBezier;
    e.bezier_ = b;
    return e;
  }
  static constexpr Easing steps(uint16_t count, StepPosition position) {
    Easing e;
    e.kind_ = Kind::Steps;
    e.step_position_ = position;
    e.step_count_ = count;
    return e;
  }
  static Easing piecewise(std::span<const Stop> stops) {
    Easing e;
    e.kind_ = Kind::Piecewise;
    e.stop_count_ = static_cast<uint32_t>(stops.size());
    e.stops_ = stops.data();
    return e;
  }

  Kind kind() const { return kind_; }
  const CubicBezier& bezier() const { return bezier_; }
  StepPosition step_position() const { return step_position_; }
  uint16_t step_count() const { return step_count_; }
  std::span<const Stop> stops() const {
    return kind_ == Kind::Piecewise ? std::span<const Stop>(stops_, stop_count_)
                                    : std::span<const Stop>();
  }

  struct Eval {
    float value;
    float slope;
  };
  // The eased value and its slope at progress p (Linear gives (p, 1), Steps slope 0).
  Eval eval(float p) const;

  // Same variant and payload; piecewise stops compare element by element.
  friend bool operator==(const Easing& a, const Easing& b);

 private:
  Kind kind_ = Kind::Linear;
  StepPosition step_position_ = StepPosition::JumpStart;
  uint16_t step_count_ = 0;
  uint32_t stop_count_ = 0;
  union {
    CubicBezier bezier_;
    const Stop* stops_;
  };
};

namespace easing {

// CSS steps(): the output level at x; the slope is always 0.
float steps(uint16_t count, StepPosition position, float x);

struct PiecewiseEval {
  float y;
  float slope;
};
// CSS linear() without extrapolation: x is clamped to the stops' input range.
PiecewiseEval piecewise(std::span<const Stop> stops, float x);

}  // namespace easing
}  // namespace quon::motion
