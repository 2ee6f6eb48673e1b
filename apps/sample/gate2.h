// The sample's motion-gate cases for loops: an application of its own (--sample-gate2) whose
// scenes, each prefixed "gate2-", pick one case. A spinner turns on a spin loop the whole run;
// in the restart case it is taken away for three frames at 1 s and mounted again, and its loop
// starts over from the beginning of its turn; the blink case does the same with a ring that does
// not loop.
#pragma once

#include <cstdint>

#include "apps/sample/gate_app.h"
#include "quon/app/run.h"
#include "quon/text/icon.h"

namespace quon::tooling::sample::gate2 {

enum class Case { Spinner, Restart, Blink };

struct State {
  Case which = Case::Spinner;
  int64_t frame = 0;  // the run's clock in 60ths of a second, as the poll hook last saw it
};

// An open ring: three quarters of a circle.
inline constexpr text::Icon kRing{
    "ring",
    R"(<path d="M12 3a9 9 0 1 0 9 9" fill="none" stroke="currentColor" stroke-width="3"/>)"};

// The frames at which the restart and blink cases' ring is away.
inline bool away(const State& s) {
  return s.which != Case::Spinner && s.frame >= 60 && s.frame < 63;
}

inline El view(const State& s, runtime::Cx&) {
  El root = el::col().key("root").w_full().h_full().bg(Color{0.95f, 0.95f, 0.97f, 1});
  if (away(s)) return root;
  El spinner = el::icon(kRing, 32)
                   .key("spinner")
                   .absolute(60, 40)
                   .color(Color{0.2f, 0.4f, 0.9f, 1})
                   .transition(motion::Transition{});  // enters and leaves at once
  if (s.which != Case::Blink) spinner = std::move(spinner).looping(motion::LoopSpec{.period = 0.8});
  return std::move(root).child(std::move(spinner));
}

// Keeps the clock; the view runs again when the spinner goes away, each frame it is away and
// when it comes back.
inline bool poll(State& s, Tx&, double now) {
  const bool before = away(s);
  s.frame = gate::frame_at(now);
  return before || away(s);
}

inline const app::Scene<State> kScenes[] = {
    {"gate2-spinner", [](State& s) { s.which = Case::Spinner; }},
    {"gate2-restart", [](State& s) { s.which = Case::Restart; }},
    {"gate2-blink", [](State& s) { s.which = Case::Blink; }},
};

inline app::AppSpec<State> spec() {
  return gate::spec<State>("Sample motion gate loops", view, poll, kScenes);
}

}  // namespace quon::tooling::sample::gate2
