// Effect and backdrop-blur slot records: their lanes, the opacity scope around a translucent
// effect, the backdrop's clip against a rounded ancestor and the radius its shadows keep clear.
#include "quon/runtime/paint/paint_slots.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace quon::runtime::paint::paint_slots {
namespace {

const SlotTarget kTarget{{10, 20, 100, 50}, {8, 8, 8, 8}, {0, 0, 400, 300}, {1, 2, 3, 4}};

TEST(EffectSlot, AtFullOpacityIsOneRecordCarryingTheElementsClip) {
  std::vector<Instance> list(2);
  const EffectSlot slot = EffectSlot::with(6, {0.25f, -1, 3, 7}, true);
  const EffectPush r = push_effect(list, slot, 5, kTarget, 2, 1);
  EXPECT_FALSE(r.in_scope);
  EXPECT_EQ(r.index, 2u);
  ASSERT_EQ(list.size(), 3u);
  const Instance& e = list[2];
  EXPECT_EQ(e.kind(), kEffectSlot);
  EXPECT_EQ(e.rect, kTarget.rect);
  EXPECT_EQ(e.radii, kTarget.radii);
  EXPECT_EQ(e.fill, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(e.params, (std::array<float, 4>{1, 12, 12, 2}));  // size 6 pt at scale 2
  EXPECT_EQ(e.uv, slot.params);
  EXPECT_EQ(e.clip, kTarget.clip);
  EXPECT_EQ(e.fade, kTarget.fade);
}

TEST(EffectSlot, BelowFullOpacityRunsInItsOwnLayer) {
  struct Case {
    float opacity;
    float layer_alpha;
  };
  for (const Case c : {Case{0.4f, 0.4f}, Case{-0.5f, 0.0f}, Case{0.0f, 0.0f}}) {
    std::vector<Instance> list(1);
    const EffectPush r = push_effect(list, {}, 0, kTarget, 1, c.opacity);
    EXPECT_TRUE(r.in_scope);
    EXPECT_EQ(r.index, 2u);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].kind(), kLayerBegin);
    EXPECT_EQ(list[1].fill[3], c.layer_alpha) << c.opacity;
    EXPECT_EQ(list[1].clip, kTarget.clip);
    EXPECT_EQ(list[1].fade, kTarget.fade);
    EXPECT_EQ(list[1].radii, (std::array<float, 4>{}));
    EXPECT_EQ(list[2].kind(), kEffectSlot);
    EXPECT_EQ(list[2].clip, kNoClip);
    EXPECT_EQ(list[3], Instance::end_layer_record());
  }
}

TEST(EffectSlot, SpringIndexSurvivesAsTwoExactHalves) {
  for (const uint32_t spring : {0u, 1u, 70000u, 0xFFFFFFFFu}) {
    std::vector<Instance> list;
    push_effect(list, {}, spring, kTarget, 1, 1);
    const auto& b = list[0].border;
    EXPECT_EQ(uint32_t(b[0]) | uint32_t(b[1]) << 16, spring);
    EXPECT_EQ(b[0], float(spring % 65536)) << spring;
  }
  std::vector<Instance> list;
  push_effect(list, {}, 70000, kTarget, 1, 1);
  EXPECT_EQ(list[0].border, (std::array<float, 4>{4464, 1, 0, 0}));
}

TEST(EffectSlot, SizeAndBackdropTravelInTheElementsSlot) {
  // The element's slot compares bit for bit in every field, its size included.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(EffectSlot::with(0.0f, {nan, 0, 0, 0}, false),
            EffectSlot::with(-0.0f, {nan, 0, 0, 0}, false));
  EXPECT_EQ(EffectSlot::with(1, {nan, 0, 0, 0}, false), EffectSlot::with(1, {nan, 0, 0, 0}, false));
  EXPECT_NE(EffectSlot::with(1, {}, false), EffectSlot::with(1, {}, true));
  // A slot the element model built directly: kind 5 samples the backdrop, extra holds 2.5 pt.
  std::vector<Instance> list;
  push_effect(list, {5, {1, 2, 3, 4}, std::bit_cast<uint32_t>(2.5f)}, 0, kTarget, 2, 1);
  EXPECT_EQ(list[0].params, (std::array<float, 4>{1, 12, 5, 2}));
  list.clear();
  push_effect(list, {4, {}, 0}, 0, kTarget, 2, 1);
  EXPECT_EQ(list[0].params[0], 0);
}

TEST(BackdropBlur, RecordLanesAndClipAgainstTheRoundedAncestor) {
  const BackdropBox el{{50, 60, 100, 40}, {4, 4, 4, 4}, false};
  const BackdropClip plain{{0, 0, 400, 300}, {}, kUnboundedBox};
  struct Case {
    const char* name;
    std::optional<Rounded> rounded;
    std::array<float, 4> clip;
    uint32_t radii_word;
  };
  const Case cases[] = {
      {"none", std::nullopt, {0, 0, 400, 300}, 0},
      // Wholly inside the plain clip: its corners stay, packed (uniform 8 is the float's bits).
      {"inside",
       Rounded{{20, 30, 200, 150}, {8, 8, 8, 8}},
       {20, 30, 200, 150},
       std::bit_cast<uint32_t>(8.0f)},
      // Cut by the plain clip: square corners.
      {"cut", Rounded{{-10, 30, 200, 150}, {8, 8, 8, 8}}, {0, 30, 200, 150}, 0},
      // A NaN edge loses to the other clip, so the intersection is the rounded rectangle.
      {"nan", Rounded{{std::nanf(""), 30, 200, 150}, {8, 8, 8, 8}}, {0, 30, 200, 150}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Instance> list;
    push_backdrop_blur(list, el, plain, c.rounded, 20, 2, 0.75f);
    ASSERT_EQ(list.size(), 1u);
    const Instance& r = list[0];
    EXPECT_EQ(r.kind(), kBackdropBlur);
    EXPECT_EQ(r.rect, el.rect);
    EXPECT_EQ(r.radii, el.radii);
    EXPECT_EQ(r.fill, (std::array<float, 4>{0, 0, 0, 0.75f}));
    EXPECT_EQ(r.params, (std::array<float, 4>{40, 13, 0, 2})) << c.name;
    EXPECT_EQ(r.clip, c.clip) << c.name;
    EXPECT_EQ(r.fade[3], c.radii_word) << c.name;
  }
}

TEST(BackdropBlur, FadesArePackedAgainstTheCutClip) {
  const BackdropBox el{{0, 0, 100, 100}, {}, false};
  // A 20 px fade on the top edge whose ramp starts at y = 0; the clip's top is 10 px in.
  const BackdropClip faded{{0, 10, 400, 300}, {0, 20, 0, 0}, {0, 0, 400, 300}};
  std::vector<Instance> list;
  push_backdrop_blur(list, el, faded, std::nullopt, 1, 1, 1);
  const uint32_t top_offset = (list[0].fade[2] >> 8) & 0xFF;
  EXPECT_EQ(top_offset, 128u);                // half-way along the ramp: 0.5 * 255 rounded
  EXPECT_EQ(list[0].fade[0] >> 16, 0x4D00u);  // 20 as a half float
}

TEST(BackdropBlur, EffectiveRadiusIsLimitedAndSignedForContinuousCorners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> rect;
    std::array<float, 4> radii;
    bool continuous;
    float want;
  };
  const Case cases[] = {
      {{0, 0, 30, 10}, {8, 8, 8, 8}, true, -5},  // half the shorter side
      {{0, 0, 30, 10}, {8, 8, 8, 8}, false, 5},       {{0, 0, 100, 100}, {}, false, 0},
      {{0, 0, 100, 100}, {2, 9, nan, 3}, false, 9},  // the largest corner; NaN ignored
      {{0, 0, 100, 100}, {-4, -2, -1, -3}, false, 0}, {{0, 0, 100, 100}, {12, 0, 0, 0}, true, -12},
  };
  for (const Case& c : cases) {
    std::vector<Instance> list;
    const float rho =
        push_backdrop_blur(list, {c.rect, c.radii, c.continuous}, {}, std::nullopt, 10, 1, 1);
    EXPECT_EQ(rho, c.want);
    if (c.continuous) {
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[0].radii[i], -c.radii[i]);
    }
  }
}

}  // namespace
}  // namespace quon::runtime::paint::paint_slots
