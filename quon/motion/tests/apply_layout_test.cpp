// A travel of one node from where another is drawn: the new node appears in the old one's
// place and travels home, and the old node is left to do as it was told.
#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/scene_fixture.h"

namespace quon::motion::testing {
namespace {

class ApplyLayout : public SceneTest {};

TEST_F(ApplyLayout, TravelsFromTheSourcesDrawnPlaceAndLeavesTheSourceAlone) {
  scene_.insert_delayed(1, insert_spec({10, 20, 50, 50}), false, 0);
  scene_.insert_delayed(2, insert_spec({200, 100, 80, 80}, std::nullopt, fade_up()), true, 0);
  step();
  scene_.apply_layout(1, 2, LayoutAnim::spring(0.4f, 0), 5, -4);
  scene_.present();
  const Presented start = shown(2);
  EXPECT_NEAR(start.rect.x, 15, 1e-3);
  EXPECT_NEAR(start.rect.y, 16, 1e-3);
  EXPECT_NEAR(start.rect.w, 50, 1e-3);
  EXPECT_EQ(start.opacity, 1.0f);  // shown at once, not fading in
  ASSERT_TRUE(scene_.contains(1));
  EXPECT_EQ(scene_.phase(1)->first, Presence::Present);
  run(0.1);
  EXPECT_GT(shown(2).rect.x, 15);
  EXPECT_LT(shown(2).rect.x, 200);
  settle();
  EXPECT_EQ(shown(2).rect, (Rect{200, 100, 80, 80}));
  EXPECT_FALSE(scene_.is_travelling(2));
}

TEST_F(ApplyLayout, DoesNothingUnderReducedMotionOrForUnknownNodes) {
  scene_.insert_delayed(1, insert_spec({10, 20, 50, 50}), false, 0);
  scene_.insert_delayed(2, insert_spec({200, 100, 80, 80}), false, 0);
  scene_.apply_layout(1, 3, LayoutAnim::spring(0.4f, 0), 0, 0);
  scene_.apply_layout(3, 2, LayoutAnim::spring(0.4f, 0), 0, 0);
  scene_.set_reduced_motion(true);
  scene_.apply_layout(1, 2, LayoutAnim::spring(0.4f, 0), 0, 0);
  step();
  EXPECT_FALSE(scene_.is_travelling(2));
  EXPECT_EQ(shown(2).rect, (Rect{200, 100, 80, 80}));
}

}  // namespace
}  // namespace quon::motion::testing
