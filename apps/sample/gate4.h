// The sample's motion-gate cases for the painted, z-order, stop-start, scroll-commit and
// pixel-region rules: an application of its own (--sample-gate4) whose scenes, each prefixed
// "gate4-", pick one case. Each changes its view from its poll hook on the run's clock.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "apps/sample/gate_app.h"
#include "quon/app/run.h"
#include "quon/element/shape.h"

namespace quon::tooling::sample::gate4 {

enum class Case { Clean, Snap, Swap, Kicks, Scroll, Pixels };

struct State {
  Case which = Case::Clean;
  int64_t frame = 0;  // the run's clock in 60ths of a second, as the poll hook last saw it
};

// Where the kicking row is at frame f: four frames of 1 pt, six at rest, from 0.3 s to 1.9 s.
inline float kick_x(int64_t f) {
  const int64_t from = 18, to = 114;
  const int64_t k = std::clamp<int64_t>(f, from, to) - from;
  return float(10 + (k / 10) * 4 + std::min<int64_t>(k % 10, 4));
}

// Without a spring, a change of the element's values lands in one frame; with the default one it
// glides.
inline El card(const char* key, float x, float y, Color fill, bool at_once = true) {
  El c = el::row().key(key).absolute(x, y).size(100, 80).bg(fill);
  return at_once ? std::move(c).spring(0, 0) : std::move(c);
}

inline El view(const State& s, runtime::Cx&) {
  const Color blue{0.2f, 0.4f, 0.9f, 1}, red{0.9f, 0.3f, 0.2f, 1};
  const bool after = s.frame >= 30;  // 0.5 s
  El root = el::col().key("root").w_full().h_full().bg(Color{0.95f, 0.95f, 0.97f, 1});
  switch (s.which) {
    case Case::Clean:  // the same change of colour, animated
    case Case::Snap:
      return std::move(root).child(card("card", 40, 40, after ? red : blue, s.which == Case::Snap));
    case Case::Swap: {
      // The later child paints on top: the cards trade places at 0.5 s.
      El a = card("card-a", 40, 40, blue), b = card("card-b", 90, 70, red);
      if (after) std::swap(a, b);
      return std::move(root).child(std::move(a)).child(std::move(b));
    }
    case Case::Kicks:
      return std::move(root).child(
          el::row().key("row").absolute(kick_x(s.frame), 60).size(120, 24).bg(blue).spring(0, 0));
    case Case::Scroll: {
      El list = el::col().key("list").size(200, 150);
      for (int i = 0; i < 30; ++i)
        list = std::move(list).child(
            el::row().key("row-" + std::to_string(i)).size(200, 30).bg(i % 2 ? blue : red));
      return std::move(root).child(std::move(list).scroll());
    }
    case Case::Pixels: {
      // A drawn square, not a fill of its own: the element's paint does not change with it.
      const Color c = after ? Color{0.1f, 0.1f, 0.1f, 1} : Color{0.95f, 0.95f, 0.97f, 1};
      Shape patch = Shape{}.fill({{0, 0}, {60, 0}, {60, 60}, {0, 60}}, c);
      return std::move(root).child(
          el::canvas(std::move(patch)).key("patch").absolute(60, 48).size(60, 60));
    }
  }
  return root;
}

// Keeps the clock; the view changes only when the case's picture does, but for the scroll case,
// which runs its view on every turn.
inline bool poll(State& s, Tx&, double now) {
  const int64_t frame = gate::frame_at(now);
  const bool moved =
      s.which == Case::Kicks ? kick_x(frame) != kick_x(s.frame) : (frame >= 30) != (s.frame >= 30);
  s.frame = frame;
  return s.which == Case::Scroll || moved;
}

inline const app::Scene<State> kScenes[] = {
    {"gate4-clean", [](State& s) { s.which = Case::Clean; }},
    {"gate4-snap", [](State& s) { s.which = Case::Snap; }},
    {"gate4-swap", [](State& s) { s.which = Case::Swap; }},
    {"gate4-kicks", [](State& s) { s.which = Case::Kicks; }},
    {"gate4-scroll", [](State& s) { s.which = Case::Scroll; }},
    {"gate4-pixels", [](State& s) { s.which = Case::Pixels; }},
};

inline app::AppSpec<State> spec() {
  return gate::spec<State>("Sample motion gate", view, poll, kScenes);
}

}  // namespace quon::tooling::sample::gate4
