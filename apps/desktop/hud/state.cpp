// The HUD's animation state: the engine's flags decide the mode and the phase, the level
// drives the bars, and each tick eases the bars toward their waves.
#include <algorithm>
#include <cmath>

#include "apps/desktop/hud/hud.h"
#include "quon/motion/easing.h"

namespace vorlane::hud {

namespace {

constexpr quon::motion::CubicBezier kEnterCurve{0.22f, 1.2f, 0.36f, 1.0f};
constexpr quon::motion::CubicBezier kLeaveCurve{0.5f, 0.0f, 0.95f, 0.45f};
constexpr double kMaxStep = 0.1;       // seconds a tick may advance the bars
constexpr double kSmoothing = 0.03;    // seconds, the bars' time constant
constexpr double kSlowPeriodMs = 200;  // the gentle wave
constexpr double kFastPeriodMs = 80;   // the level wave
constexpr double kSlowOffset = 1.4, kFastOffset = 2.1;

float ease(const quon::motion::CubicBezier& curve, double d, double duration) {
  return curve.eval_with_slope(float(std::clamp(d / duration, 0.0, 1.0))).y;
}

}  // namespace

Action HudState::sync(bool recording, bool busy, bool show_indicator, double now) {
  last_tick = now;
  if (!show_indicator) {
    mode = Mode::Idle;
    const Action action = phase != Phase::Hidden ? Action::Hide : Action::Nothing;
    phase = Phase::Hidden;
    return action;
  }
  const Mode previous = mode;
  mode = recording ? Mode::Listening : busy ? Mode::Processing : Mode::Idle;
  if (previous != Mode::Idle) {
    if (mode != Mode::Idle && phase == Phase::Hidden) {
      phase = Phase::Entering;
      phase_start = now;
      return Action::Show;
    }
    if (mode == Mode::Idle && (phase == Phase::Entering || phase == Phase::Shown)) {
      phase = Phase::Leaving;
      phase_start = now;
    }
    return Action::Nothing;
  }
  if (mode == Mode::Idle) return Action::Nothing;
  // Activity after idle: a leaving pill enters again from the start.
  level = 0;
  bars.fill(kResetBar);
  const Action action = phase == Phase::Hidden ? Action::Show : Action::Nothing;
  phase = Phase::Entering;
  phase_start = now;
  return action;
}

void HudState::set_level(float value) {
  level = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

Action HudState::tick(double now) {
  const double dt = std::min(std::max(now - last_tick, 0.0), kMaxStep);
  last_tick = now;
  const double k = 1 - std::exp(-dt / kSmoothing);
  const double b = mode == Mode::Listening ? std::clamp(5.0 * level, 0.0, 1.0) : 0.0;
  const double ms = now * 1000;
  const double f = ms / kSlowPeriodMs, o = ms / kFastPeriodMs;
  for (size_t i = 0; i < bars.size(); ++i) {
    const double target =
        std::min(std::max(0.15 + 0.1 * std::sin(f + kSlowOffset * double(i)) +
                              b * (0.6 + 0.4 * std::sin(o + kFastOffset * double(i))),
                          0.1),
                 1.0);
    bars[i] = float(bars[i] + (target - bars[i]) * k);
  }
  if (phase == Phase::Entering && now - phase_start >= kEnterSeconds) {
    phase = Phase::Shown;
  } else if (phase == Phase::Leaving && now - phase_start >= kLeaveSeconds) {
    phase = Phase::Hidden;
    return Action::Hide;
  }
  return Action::Nothing;
}

Pose pose_at(Phase phase, double phase_start, double now) {
  const double d = now - phase_start;
  switch (phase) {
    case Phase::Hidden:
      return {0.2f, 0.0f};
    case Phase::Entering: {
      const float e = ease(kEnterCurve, d, kEnterSeconds);
      return {0.2f + 0.8f * e, std::clamp(e, 0.0f, 1.0f)};
    }
    case Phase::Shown:
      return {1.0f, 1.0f};
    case Phase::Leaving: {
      const float e = ease(kLeaveCurve, d, kLeaveSeconds);
      return {1.0f - 0.8f * e, std::clamp(1.0f - e, 0.0f, 1.0f)};
    }
  }
  return {1.0f, 1.0f};
}

}  // namespace vorlane::hud
