// Scene-level property access and the element properties driven by live bindings, hand-offs
// and travels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/scene_fixture.h"
#include "quon/motion/trace/motion_trace.h"

namespace quon::motion {
namespace {

using testing::insert_spec;
using testing::SceneTest;

class Props : public SceneTest {
 protected:
  void SetUp() override {
    InsertSpec s = insert_spec({10, 20, 30, 40});
    s.opacity = 0.75f;
    s.radii = {1, 2, 3, 4};
    s.fill = {0.2f, 0.4f, 0.6f, 1.0f};
    scene_.insert_delayed(1, s, false, 0);
    scene_.insert_delayed(2, insert_spec({0, 0, 10, 10}), false, 0);
    step();
  }
  void trace_intents() {
    scene_.attach_trace(std::make_unique<MotionTrace>(std::make_unique<StringTraceSink>(lines_),
                                                      60.0, 2.0f, "cls", "host"));
  }
  std::string lines_;
};

TEST_F(Props, UntrackedPropertiesReadAsTheirRestingValues) {
  EXPECT_EQ(scene_.get<float>(1, prop::OPACITY), 0.75f);
  EXPECT_EQ(scene_.get<Rect>(1, prop::FRAME), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(scene_.get<Pair>(1, prop::OFFSET), (Pair{0, 0}));
  EXPECT_EQ(scene_.get<float>(1, prop::SCALE), 1.0f);
  EXPECT_EQ(scene_.get<float>(1, prop::PRESENCE), 1.0f);
  EXPECT_EQ(scene_.get<Corners>(1, prop::RADIUS), (Corners{1, 2, 3, 4}));
  EXPECT_FALSE(scene_.get<Pair>(1, prop::TRAVEL).has_value());
  EXPECT_FALSE(scene_.get<value::LinearRgba>(1, prop::FILL_COLOR).has_value());
  EXPECT_FALSE(scene_.get<float>(9, prop::OPACITY).has_value());
  const auto fill = scene_.rest_value<value::Color>(0, prop::FILL);
  ASSERT_TRUE(fill.has_value());
  EXPECT_NEAR(fill->g, 0.4f, 1e-5f);
}

TEST_F(Props, SettingTheRestingValueCreatesNoTrack) {
  scene_.set_prop(1, prop::OPACITY, 3, 0.75f);
  EXPECT_FALSE(scene_.store().find(1, prop::OPACITY).has_value());
  EXPECT_FALSE(scene_.prop_tracked(0, prop::OPACITY));
  scene_.set_prop(1, prop::OPACITY, 3, 0.5f);
  EXPECT_TRUE(scene_.prop_tracked(0, prop::OPACITY));
  step();
  EXPECT_EQ(shown(1).opacity, 0.5f);
}

TEST_F(Props, AnAnimationStartsFromTheRestingValue) {
  scene_.animate_prop(1, prop::OPACITY, 3, 0.25f, 0.3f, 0.0f);
  step();
  const float o = *scene_.get<float>(1, prop::OPACITY);
  EXPECT_LT(o, 0.75f);
  EXPECT_GT(o, 0.25f);
  settle();
  EXPECT_EQ(scene_.get<float>(1, prop::OPACITY), 0.25f);
}

TEST_F(Props, SameTargetCheckKeepsARunningAnimationOnlyDuringAnApply) {
  const Rect shadow{1, 2, 8, 0};
  scene_.animate_prop(1, prop::shadow(0), 6, Rect{0, 0, 0, 0}, 0.3f, 0.0f);  // first: a jump
  scene_.animate_prop(1, prop::shadow(0), 6, shadow, 0.3f, 0.0f);
  step();
  const uint32_t track = *scene_.store().find(1, prop::shadow(0));
  scene_.set_same_target_check(true);
  scene_.set_prop(1, prop::shadow(0), 6, Rect{1.0005f, 2, 8, 0});
  EXPECT_TRUE(scene_.store().is_live(track));
  scene_.set_same_target_check(false);
  scene_.set_prop(1, prop::shadow(0), 6, Rect{1.0005f, 2, 8, 0});
  EXPECT_FALSE(scene_.store().is_live(track));
  EXPECT_EQ(scene_.store().target<Rect>(1, prop::shadow(0))->x, 1.0005f);
}

TEST_F(Props, SameTargetCheckComparesColoursAsPremultipliedLanes) {
  const value::LinearRgba red{1, 0, 0, 1};
  scene_.animate_prop(1, prop::TEXT_COLOR, 5, value::LinearRgba{0, 0, 1, 1}, 0.3f, 0.0f);
  scene_.animate_prop(1, prop::TEXT_COLOR, 5, red, 0.3f, 0.0f);
  step();
  const uint32_t track = *scene_.store().find(1, prop::TEXT_COLOR);
  scene_.set_same_target_check(true);
  scene_.set_prop(1, prop::TEXT_COLOR, 5, value::LinearRgba{1, 0.0002f, 0, 1});
  EXPECT_TRUE(scene_.store().is_live(track));
  scene_.set_prop(1, prop::TEXT_COLOR, 5, value::LinearRgba{0, 1, 0, 1});
  EXPECT_FALSE(scene_.store().is_live(track));
}

TEST_F(Props, FirstAnimationOfAPropertyWithoutRestingValueJumpsButRecordsItsIntent) {
  trace_intents();
  const value::LinearRgba c{0.1f, 0.2f, 0.3f, 1};
  scene_.animate_prop(1, prop::HOVER_COLOR, 5, c, 0.25f, 0.0f);
  const uint32_t track = *scene_.store().find(1, prop::HOVER_COLOR);
  EXPECT_FALSE(scene_.store().is_live(track));
  scene_.animate_prop(1, prop::HOVER_COLOR, 5, value::LinearRgba{0.9f, 0.2f, 0.3f, 1}, 0.25f, 0.0f);
  EXPECT_TRUE(scene_.store().is_live(track));
  scene_.animate_prop(1, prop::OPACITY, 3, 0.1f, 1e-6f, 0.0f);  // instant: intent value 0
  step();
  EXPECT_NE(lines_.find("\"ai\":[[1,10,20,30,40,64,250],[1,10,20,30,40,64,250],"
                        "[1,10,20,30,40,4,0]]"),
            std::string::npos)
      << lines_;
}

TEST_F(Props, IntentValuesFollowTheCurve) {
  EXPECT_EQ(intent_value(Curve::spring(Spring::make(0.4f, 0.0f))), 0.4f);
  EXPECT_EQ(intent_value(Curve::eased(0.2f, Easing::linear())), 0.2f);
  EXPECT_EQ(intent_value(Curve::decay(4.0f)), 0.25f);
  EXPECT_FLOAT_EQ(intent_value(Curve::decay(0.0f)), 1000.0f);
  EXPECT_EQ(intent_value(Curve::instant()), 0.0f);
}

constexpr ElementSpring kSpring{1, 0.3f, 0.0f};
constexpr ElementSpring kAlternate{1, 0.7f, 0.0f};
constexpr ElementSpring kNone{0, 0.0f, 0.0f};

TEST_F(Props, ABoundOpacityDecreaseUsesTheAlternateSpring) {
  scene_.set_prop(2, prop::OPACITY, 3, 0.8f);
  using R = BoundRead<float>;
  scene_.sync_opacity(2, prop::OPACITY, 3, kSpring, kAlternate, {R::Kind::Animate, 0, 0.3f, 0});
  const uint32_t lane = scene_.store().first_lane(*scene_.store().find(2, prop::OPACITY));
  EXPECT_EQ(scene_.store().lane_curve(lane).duration(), 0.7f);
  settle();
  scene_.sync_opacity(2, prop::OPACITY, 3, kSpring, kAlternate, {R::Kind::Animate, 0, 0.8f, 0});
  EXPECT_EQ(scene_.store().lane_curve(lane).duration(), 0.3f);
}

TEST_F(Props, BoundValuesAreClamped) {
  using R = BoundRead<float>;
  scene_.sync_opacity(2, prop::OPACITY, 3, kNone, kNone, {R::Kind::Jump, 0, 1.4f, 0});
  EXPECT_EQ(scene_.get<float>(2, prop::OPACITY), 1.0f);
  scene_.sync_non_negative(2, prop::SCALE, 1, kNone, kNone, {R::Kind::Jump, 0, -2.0f, 0});
  EXPECT_EQ(scene_.get<float>(2, prop::SCALE), 0.0f);
  scene_.sync_non_negative(2, prop::BLUR, 4, kNone, kNone, {R::Kind::Jump, 0, NAN, 0});
  EXPECT_EQ(scene_.get<float>(2, prop::BLUR), 0.0f);
}

TEST_F(Props, AnimateFromQueuesTheSecondMotionBehindTheFirst) {
  using R = BoundRead<Pair>;
  scene_.sync_prop(2, prop::OFFSET, 0, kSpring, kNone,
                   {R::Kind::AnimateFrom, 0.0, Pair{10, 0}, Pair{0, 0}});
  const uint32_t lane = scene_.store().first_lane(*scene_.store().find(2, prop::OFFSET));
  EXPECT_EQ(scene_.store().pending_count(lane), 1u);
  EXPECT_EQ(scene_.store().target<Pair>(2, prop::OFFSET), (Pair{0, 0}));
  step();
  EXPECT_EQ(scene_.store().pending_count(lane), 0u);  // due after 0.0001 s
}

TEST_F(Props, AnimateFromWithoutASpringJumpsToTheSecondValue) {
  using R = BoundRead<value::LinearRgba>;
  const value::LinearRgba a{1, 0, 0, 1}, b{0, 0, 1, 1};
  scene_.sync_prop(2, prop::FILL_COLOR, 5, kNone, kNone, {R::Kind::AnimateFrom, 0.2, a, b});
  const auto c = scene_.get<value::LinearRgba>(2, prop::FILL_COLOR);
  ASSERT_TRUE(c.has_value());
  EXPECT_NEAR(c->b, 1.0f, 1e-4f);
  EXPECT_FALSE(scene_.store().is_prop_animating(2, prop::FILL_COLOR));
}

TEST_F(Props, AHandOffMorphsFromTheSourcesPlaceCornersAndFill) {
  InsertSpec to = insert_spec({200, 100, 60, 60});
  to.radii = {9, 9, 9, 9};
  to.fill = {1, 1, 1, 1};
  scene_.insert_delayed(3, to, true, 0);
  const LayoutAnim anim = LayoutAnim::spring(0.4f, 0.0f);
  scene_.hand_off(1, 3, 5, 0, anim);
  EXPECT_FALSE(scene_.contains(1));
  EXPECT_EQ(scene_.phase(3)->first, Presence::Present);
  scene_.present();
  EXPECT_EQ(shown(3).rect, (Rect{15, 20, 30, 40}));
  EXPECT_EQ(shown(3).radii, (Corners{1, 2, 3, 4}));
  EXPECT_EQ(shown(3).opacity, 1.0f);
  settle();
  EXPECT_EQ(shown(3).rect, (Rect{200, 100, 60, 60}));
  EXPECT_EQ(shown(3).radii, (Corners{9, 9, 9, 9}));
  EXPECT_NEAR(shown(3).fill.r, 1.0f, 1e-3f);
}

TEST_F(Props, AHandOffTakesTheCurrentLanesOfALiveRadiusTrack) {
  scene_.set_prop(1, prop::RADIUS, 6, Corners{5, 5, 5, 5});
  scene_.insert_delayed(3, insert_spec({200, 100, 60, 60}), false, 0);
  scene_.hand_off(1, 3, 0, 0, LayoutAnim::spring(0.4f, 0.0f));
  scene_.present();
  EXPECT_EQ(shown(3).radii, (Corners{5, 5, 5, 5}));
}

TEST_F(Props, AHandOffUnderReducedMotionExitsTheSourceAndFadesTheTargetIn) {
  Transition t = testing::fade_up();
  scene_.set_transition(1, t);
  InsertSpec to = insert_spec({200, 100, 60, 60});
  to.transition = t;
  scene_.insert_delayed(3, to, false, 0);
  scene_.set_reduced_motion(true);
  scene_.hand_off(1, 3, 0, 0, LayoutAnim::spring(0.4f, 0.0f));
  EXPECT_EQ(scene_.phase(1)->first, Presence::Leaving);
  EXPECT_EQ(scene_.phase(3)->first, Presence::Entering);
  EXPECT_FALSE(scene_.is_travelling(3));
  settle();
  EXPECT_FALSE(scene_.contains(1));
  EXPECT_EQ(shown(3).opacity, 1.0f);
}

// The reduced-motion exit of the source may remove it at once, and with it a target inside
// its subtree: nothing may then be written for the target that is gone.
TEST_F(Props, AReducedMotionHandOffToANodeTheExitRemovedWritesNothingForIt) {
  scene_.insert_delayed(5, insert_spec({0, 0, 50, 50}, std::nullopt, testing::fade_up()), true,
                        1.0f);
  scene_.insert_delayed(4, insert_spec({5, 5, 10, 10}, 5), false, 0);
  scene_.set_reduced_motion(true);
  scene_.hand_off(5, 4, 0, 0, LayoutAnim::spring(0.4f, 0.0f));
  EXPECT_FALSE(scene_.contains(5));
  EXPECT_FALSE(scene_.contains(4));
  EXPECT_FALSE(scene_.store().find(4, prop::PRESENCE).has_value());
  EXPECT_FALSE(scene_.store().is_node_animating(4));
  EXPECT_FALSE(scene_.store().running());
}

TEST_F(Props, OperationsOnAbsentNodesDoNothing) {
  scene_.set_prop(9, prop::OPACITY, 3, 0.5f);
  scene_.animate_prop(9, prop::OPACITY, 3, 0.5f, 0.3f, 0.0f);
  scene_.hand_off(9, 1, 0, 0, LayoutAnim::spring(0.3f, 0.0f));
  scene_.hand_off(1, 9, 0, 0, LayoutAnim::spring(0.3f, 0.0f));
  EXPECT_TRUE(scene_.contains(1));
  EXPECT_FALSE(scene_.store().find(9, prop::OPACITY).has_value());
}

}  // namespace
}  // namespace quon::motion
