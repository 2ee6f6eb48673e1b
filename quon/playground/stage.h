// A scene's stage: its own copy of the state with its timed steps, the handle a step or trigger
// closure receives, and the run of the steps that are due.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/key_event.h"
#include "quon/element/tx.h"

namespace quon::playground::stage {

template <class S>
struct Play;

template <class S>
using Step = std::move_only_function<void(S&, Play<S>&)>;

template <class S>
struct Timed {
  double at = 0;  // seconds of the runtime's clock
  Step<S> run;
};

// What a step or trigger closure gets besides the state, for the length of one call.
template <class S>
struct Play {
  element::el::tx::Tx& fx;
  std::vector<Timed<S>>& steps;
  std::vector<element::KeyEvent>& presses;
  double time = 0;  // when the step was due, or the playground's time for a trigger

  // Schedules a step `delay` seconds after this one's time.
  void after(double delay, Step<S> step) { steps.push_back({time + delay, std::move(step)}); }
  void press(element::KeyEvent key) { presses.push_back(std::move(key)); }
  void type(std::string_view text) { presses.push_back(element::KeyEvent::text(text)); }
};

template <class S>
struct SceneStage {
  S state;
  std::vector<Timed<S>> steps;
};

// A scene's trigger: a shared closure, so that each firing schedules a step of its own.
template <class S>
using TriggerFn = std::shared_ptr<std::function<void(S&, Play<S>&)>>;

template <class S>
Step<S> step_of_trigger(const TriggerFn<S>& trigger) {
  return [trigger](S& s, Play<S>& play) { (*trigger)(s, play); };
}

inline constexpr double kDueSlack = 0.000001;
// Wake-ups are whole nanoseconds: a step within one of them past the slack counts as due, so
// the frame a wake-up brings never finds its step a rounding error away and stalls.
inline constexpr double kWakeResolution = 1e-9;
inline constexpr int kStepsPerRun = 64;

template <class S>
bool has_due(const SceneStage<S>& stage, double now) {
  const double cutoff = now + kDueSlack + kWakeResolution;
  for (const Timed<S>& t : stage.steps)
    if (std::strong_order(t.at, cutoff) <= 0) return true;
  return false;
}

// Runs the due steps, earliest first (equal times in insertion order), at most 64 of them,
// then asks for a wake-up at the earliest step left. True when a step ran.
template <class S>
bool run_due(SceneStage<S>& stage, element::el::tx::Tx& fx, std::vector<element::KeyEvent>& presses,
             double now) {
  const double due = now + kDueSlack;
  const double cutoff = due + kWakeResolution;
  bool ran = false;
  for (int round = 0; round < kStepsPerRun; ++round) {
    size_t pick = stage.steps.size();
    for (size_t i = 0; i < stage.steps.size(); ++i) {
      const double at = stage.steps[i].at;
      if (std::strong_order(at, cutoff) > 0) continue;
      if (pick == stage.steps.size() || std::strong_order(at, stage.steps[pick].at) < 0) pick = i;
    }
    if (pick == stage.steps.size()) break;
    Timed<S> step = std::move(stage.steps[pick]);
    stage.steps.erase(stage.steps.begin() + ptrdiff_t(pick));
    Play<S> play{fx, stage.steps, presses, step.at};
    if (step.run) step.run(stage.state, play);
    ran = true;
  }
  if (!stage.steps.empty()) {
    double earliest = stage.steps.front().at;
    for (const Timed<S>& t : stage.steps)
      if (std::strong_order(t.at, earliest) < 0) earliest = t.at;
    const double wait = std::fmax(earliest - due, 0.0);
    const double secs = std::floor(wait);
    // Rounded up, so that the wake-up never comes before the step is due.
    const uint32_t nanos = uint32_t(std::min(std::ceil((wait - secs) * 1e9), 999999999.0));
    fx.wake_after(uint64_t(secs), nanos);
  }
  return ran;
}

}  // namespace quon::playground::stage
