// Typed store access, the property table and track labels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quon/motion/curve.h"
#include "quon/motion/ids.h"
#include "quon/motion/store/animation_store.h"
#include "quon/motion/trace/track_label.h"

namespace quon::motion {
namespace {

using ::testing::ElementsAre;

TEST(TypedStore, SetOfTheLanesARestingTrackHoldsChangesNothing) {
  AnimationStore store;
  const auto first = store.set(1, prop::FRAME, 0, Rect{1, 2, 3, 4});
  EXPECT_TRUE(first.changed);
  const uint32_t epoch = store.track_epoch(first.track.index);
  const auto again = store.set(1, prop::FRAME, 0, Rect{1, 2, 3, 4});
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.track, first.track);
  EXPECT_EQ(store.track_epoch(first.track.index), epoch);
  const auto moved = store.set(1, prop::FRAME, 0, Rect{1, 2, 3, 5});
  EXPECT_TRUE(moved.changed);
  EXPECT_EQ(store.target<Rect>(1, prop::FRAME), (Rect{1, 2, 3, 5}));
}

TEST(TypedStore, ReadsValuesTargetsAndVelocities) {
  AnimationStore store;
  EXPECT_FALSE(store.value(1, prop::OPACITY).has_value());
  EXPECT_FALSE(store.target<float>(1, prop::OPACITY).has_value());
  EXPECT_FALSE(store.lane_velocity(1, prop::OFFSET).has_value());
  EXPECT_FALSE(store.is_prop_animating(1, prop::OPACITY));

  store.set(1, prop::OPACITY, 3, 0.5f);
  EXPECT_EQ(store.value(1, prop::OPACITY), 0.5f);
  store.set(1, prop::OFFSET, 0, Pair{3, 4});
  EXPECT_EQ(store.target<Pair>(1, prop::OFFSET), (Pair{3, 4}));
  Anim a;
  a.curve = Curve::spring(Spring::make(0.3f, 0.0f));
  const float to[] = {10, 20};
  store.animate_raw(*store.find(1, prop::OFFSET), to, a);
  EXPECT_TRUE(store.is_prop_animating(1, prop::OFFSET));
  store.set_time(0.05);
  store.tick();
  const auto v = store.lane_velocity(1, prop::OFFSET);
  ASSERT_TRUE(v.has_value());
  EXPECT_GT((*v)[0], 0.0f);
  EXPECT_GT((*v)[1], (*v)[0]);
  EXPECT_EQ(store.target<Pair>(1, prop::OFFSET), (Pair{10, 20}));
}

TEST(TypedStore, ColoursAreStoredAsPremultipliedOkLab) {
  AnimationStore store;
  const value::LinearRgba c{0.2f, 0.4f, 0.6f, 0.5f};
  store.set(1, prop::FILL_COLOR, 5, c);
  const uint32_t track = *store.find(1, prop::FILL_COLOR);
  const auto lab = value::linear_to_oklab(0.2f, 0.4f, 0.6f);
  const auto t = store.targets4(track);
  EXPECT_EQ(t[0], lab[0] * 0.5f);
  EXPECT_EQ(t[3], 0.5f);
  const auto fill = store.set_fill(1, value::Color{1, 0, 0, 1});
  EXPECT_EQ(store.track_prop(fill.track.index), prop::FILL);
  EXPECT_EQ(store.track_category(fill.track.index), 5);
}

TEST(TypedStoreDeathTest, UsingAPropertyWithAnotherValueTypeIsFatal) {
  AnimationStore store;
  store.set(1, prop::OFFSET, 0, Pair{1, 2});
  EXPECT_DEATH(store.set(1, prop::OFFSET, 0, 1.0f), "was created with 2 lanes, used with 1");
  EXPECT_DEATH(store.target<Rect>(1, prop::OFFSET), "was created with 2 lanes, used with 4");
}

TEST(PropTable, NamesCategoriesAndKindBits) {
  struct Case {
    PropId id;
    const char* name;
    int category;  // -1: not fixed
    int kind_bits;
  };
  const Case cases[] = {
      {0, "opacity", 3, 4},       {1, "frame", 0, 3},          {3, "scale", 1, 18},
      {4, "rotation", -1, 1},     {7, "fill", 5, 64},          {8, "mask", -1, 32},
      {10, "presence", 7, 20},    {11, "travel", 1, 3},        {12, "custom", -1, 64},
      {64, "fill-color", 5, 64},  {70, "shadow-color", 5, 64}, {76, "gradient-color", 5, 64},
      {79, "press-scale", 1, 64}, {85, "radial-color", 5, 64}, {88, "icon-turn", 2, 64},
      {89, "scale", 1, 64},       {90, "shadow", 6, 64},       {93, "shadow", 6, 64},
      {95, "trim", 9, 64},        {96, "custom", -1, 64},      {63, "custom", -1, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prop::name(c.id), c.name) << c.id;
    const auto cat = prop::category(c.id);
    EXPECT_EQ(cat ? int(*cat) : -1, c.category) << c.id;
    EXPECT_EQ(prop::kind_bits(c.id), c.kind_bits) << c.id;
  }
  EXPECT_EQ(prop::shadow(3), 93);
  EXPECT_EQ(prop::radial_color(7), 87);
}

TEST(TrackLabels, NameNodesByKeyPathOrIdAndSkipStaleHandles) {
  AnimationStore store;
  const auto a = store.set(5, prop::SHADOW_0 + 1, 6, Rect{}).track;
  const auto b = store.set(6, prop::SHADOW_COLOR_0, 5, value::LinearRgba{}).track;
  const auto c = store.set(7, 12, 0, 1.0f).track;
  Anim anim;
  anim.curve = Curve::spring(Spring::make(0.3f, 0.0f));
  const float to[] = {2.0f};
  store.animate_raw(c.index, to, anim);
  const auto stale = store.set(8, prop::OPACITY, 3, 1.0f).track;
  store.free_track(stale.index);

  const TrackId ids[] = {a, b, c, stale};
  const auto labels = trace::track_label(store, ids, [](NodeId n) -> std::optional<std::string> {
    if (n == 6) return "root/list/#2";
    return std::nullopt;
  });
  EXPECT_THAT(labels, ElementsAre(trace::TrackLabel{"node:5", "shadow", false},
                                  trace::TrackLabel{"root/list/#2", "shadow-color", false},
                                  trace::TrackLabel{"node:7", "custom", true}));
}

TEST(CurveEquality, ComparesVariantAndParameters) {
  const Stop s1[] = {{0, 0}, {1, 1}};
  const Stop s2[] = {{0, 0}, {1, 1}};
  EXPECT_EQ(Curve::spring({0.3f, 0.1f}), Curve::spring({0.3f, 0.1f}));
  EXPECT_NE(Curve::spring({0.3f, 0.1f}), Curve::spring({0.3f, 0.2f}));
  EXPECT_EQ(Curve::eased(0.2f, Easing::piecewise(s1)), Curve::eased(0.2f, Easing::piecewise(s2)));
  EXPECT_NE(Curve::eased(0.2f, Easing::linear()), Curve::eased(0.3f, Easing::linear()));
  EXPECT_EQ(Curve::instant(), Curve::instant());
  EXPECT_NE(Curve::decay(2.0f), Curve::decay(3.0f));
  EXPECT_NE(Curve::hermite(0.2f, 1.0f), Curve::hermite(0.2f, 2.0f));
  EXPECT_NE(Curve::decay(0.3f), Curve::hermite(0.3f, 0.0f));
  EXPECT_NE(Curve::spring({NAN, 0.0f}), Curve::spring({NAN, 0.0f}));  // float equality
}

}  // namespace
}  // namespace quon::motion
