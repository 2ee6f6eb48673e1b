// What the sample's motion-gate case applications (gate2.h, gate4.h) share: the run's clock in
// frames, which their poll hooks keep, and their application record.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "quon/app/run.h"

namespace quon::tooling::sample::gate {

// The run's clock at `now` in 60ths of a second, rounded.
inline int64_t frame_at(double now) {
  return int64_t(std::floor(now * 60 + 0.5));
}

// A 320 × 200 window that starts from a fresh state, its scenes picking the case.
template <class S>
app::AppSpec<S> spec(std::string_view title, El (*view)(const S&, runtime::Cx&),
                     bool (*poll)(S&, Tx&, double), std::span<const app::Scene<S>> scenes) {
  app::AppSpec<S> spec;
  spec.title = title;
  spec.init = [] { return S{}; };
  spec.view = view;
  spec.poll = poll;
  spec.scenes = scenes;
  spec.size = {320, 200};
  return spec;
}

}  // namespace quon::tooling::sample::gate
