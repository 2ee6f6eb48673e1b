// A small scene driven at 60 frames per second, shared by the scene tests.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"

namespace quon::motion::testing {

inline Transition fade_up(float duration = 0.3f) {
  Transition t;
  t.enter_duration = duration;
  t.exit_duration = duration;
  t.enter.opacity = 0.0f;
  t.enter.offset = {0.0f, 20.0f, 0.0f, 0.0f};
  t.exit.offset = {0.0f, -10.0f, 0.0f, 0.0f};
  return t;
}

inline InsertSpec insert_spec(Rect rect, std::optional<NodeId> parent = std::nullopt,
                              Transition transition = {}) {
  InsertSpec s;
  s.parent = parent;
  s.rect = rect;
  s.transition = transition;
  return s;
}

class SceneTest : public ::testing::Test {
 protected:
  // Advances one frame of 1/60 s and returns its result.
  FrameResult step() {
    now_ += 1.0 / 60.0;
    scene_.set_time(now_);
    return scene_.frame();
  }
  void run(double seconds) {
    const double end = now_ + seconds;
    while (now_ < end - 1e-9)
      step();
  }
  void settle() {
    for (int i = 0; i < 600 && scene_.store().running(); ++i)
      step();
    step();
  }
  Presented shown(NodeId id) {
    const auto p = scene_.presented(id);
    EXPECT_TRUE(p.has_value()) << "node " << id << " has no presented record";
    return p.value_or(Presented{});
  }
  // The look of `id` just before and right after `change`, presented at the same instant.
  template <typename F>
  std::pair<Presented, Presented> around(NodeId id, F&& change) {
    const Presented before = shown(id);
    change();
    scene_.present();
    return {before, shown(id)};
  }
  static void expect_same_look(const Presented& a, const Presented& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.rect.x, b.rect.x, 0.01f);
    EXPECT_NEAR(a.rect.y, b.rect.y, 0.01f);
    EXPECT_NEAR(a.rect.w, b.rect.w, 0.01f);
    EXPECT_NEAR(a.rect.h, b.rect.h, 0.01f);
    EXPECT_NEAR(a.opacity, b.opacity, tol);
    EXPECT_NEAR(a.scale_x, b.scale_x, tol);
    EXPECT_NEAR(a.blur, b.blur, tol);
  }

  Scene scene_;
  double now_ = 0.0;
};

}  // namespace quon::motion::testing
