// Box colours: the overlay stack of focus highlight, hover and press, the fill beneath it, the
// border ring with its bottom edge, and the material fallback.
#include "quon/runtime/paint/box_colors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace quon::runtime::paint::box_colors {
namespace {

using ::testing::Pointwise;

MATCHER(Near, "") {
  return std::fabs(std::get<0>(arg) - std::get<1>(arg)) < 1e-6f;
}

const Color kWhite{1, 1, 1, 1};

TEST(BoxColors, OverlayLayersStackAndMergeIntoTheFill) {
  struct Case {
    const char* name;
    Sources in;
    Rgba overlay, fill;
  };
  Sources half_red;
  half_red.fill = {1, 0, 0, 0.5f};
  Sources hovered;
  hovered.fill = kWhite;
  hovered.hover = {0, 0, 0, 0.2f};
  hovered.hover_amount = 0.5f;
  hovered.hover_considered = true;
  Sources over_hovered = hovered;  // a progress past 1 counts as 1
  over_hovered.hover_amount = 1.3f;
  Sources not_considered = hovered;  // without a hover colour or track, no layer
  not_considered.hover_considered = false;
  Sources highlit;
  highlit.highlight = Color{0, 0, 1, 0.5f};
  highlit.hover = {1, 0, 0, 1};
  highlit.hover_amount = 0.5f;
  highlit.hover_considered = true;
  Sources pressed = hovered;
  pressed.press = {0, 1, 0, 1};
  pressed.press_amount = 0.25f;
  pressed.press_considered = true;
  const Case cases[] = {
      {"plain translucent fill", half_red, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}},
      {"half hover over white", hovered, {0, 0, 0, 0.1f}, {0.9f, 0.9f, 0.9f, 1}},
      {"hover clamped to 1", over_hovered, {0, 0, 0, 0.2f}, {0.8f, 0.8f, 0.8f, 1}},
      {"hover not considered", not_considered, {0, 0, 0, 0}, {1, 1, 1, 1}},
      // The hover (d = 0.5) lies over the highlight: V = L + H (1 - d).
      {"hover over highlight", highlit, {0.5f, 0, 0.25f, 0.75f}, {0.5f, 0, 0.25f, 0.75f}},
      // Press over hover: V = P + L (1 - 0.25).
      {"press over hover",
       pressed,
       {0, 0.25f, 0, 0.25f + 0.1f * 0.75f},
       {0.9f * 0.75f, 0.9f * 0.75f + 0.25f, 0.9f * 0.75f, 1}},
  };
  for (const Case& c : cases) {
    const Colors out = compute(c.in);
    EXPECT_THAT(out.overlay, Pointwise(Near(), c.overlay)) << c.name;
    EXPECT_THAT(out.fill, Pointwise(Near(), c.fill)) << c.name;
    EXPECT_TRUE(out.merged) << c.name;
  }
}

TEST(BoxColors, GradientsKeepTheOverlayApartFromTheFill) {
  Sources in;
  in.fill = kWhite;
  in.hover = {0, 0, 0, 0.2f};
  in.hover_amount = 1;
  in.hover_considered = true;
  in.separate_overlay = true;
  const Colors out = compute(in);
  EXPECT_FALSE(out.merged);
  EXPECT_THAT(out.fill, Pointwise(Near(), Rgba{1, 1, 1, 1}));
  EXPECT_THAT(out.overlay, Pointwise(Near(), Rgba{0, 0, 0, 0.2f}));
}

TEST(BoxColors, NativeMaterialShowsInPlaceOfTheFill) {
  Sources in;
  in.fill = kWhite;
  in.material_native = true;
  EXPECT_EQ(compute(in).fill, (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(material_fallback(false), (Color{0.96f, 0.96f, 0.97f, 0.94f}));
  EXPECT_EQ(material_fallback(true), (Color{0.16f, 0.16f, 0.17f, 0.94f}));
}

TEST(BoxColors, BorderAndBottomAreTakenTimesTheBoxOpacity) {
  struct Case {
    const char* name;
    float width;
    Color border;
    std::optional<Color> bottom;
    bool bottom_explicit;
    float opacity;
    Rgba want_border;
    std::optional<Rgba> want_bottom;
    bool visible;
  };
  const Color red{1, 0, 0, 1};
  const Color faint{1, 1, 1, 0.0004f};
  const Case cases[] = {
      {"no width, no ring", 0, red, std::nullopt, false, 1, {0, 0, 0, 0}, std::nullopt, false},
      {"plain ring at half opacity",
       2,
       red,
       std::nullopt,
       false,
       0.5f,
       {0.5f, 0, 0, 0.5f},
       std::nullopt,
       true},
      {"explicit bottom equal to the border still counts",
       2,
       red,
       red,
       true,
       1,
       {1, 0, 0, 1},
       Rgba{1, 0, 0, 1},
       true},
      {"a moving bottom equal to the border is dropped",
       2,
       red,
       red,
       false,
       1,
       {1, 0, 0, 1},
       std::nullopt,
       true},
      {"a moving bottom that differs",
       2,
       red,
       Color{0, 0, 1, 1},
       false,
       1,
       {1, 0, 0, 1},
       Rgba{0, 0, 1, 1},
       true},
      {"both alphas below the threshold",
       2,
       faint,
       faint,
       true,
       1,
       {0.0004f, 0.0004f, 0.0004f, 0.0004f},
       Rgba{0.0004f, 0.0004f, 0.0004f, 0.0004f},
       false},
  };
  for (const Case& c : cases) {
    Sources in;
    in.border_width = c.width;
    in.border = c.border;
    in.bottom = c.bottom;
    in.bottom_explicit = c.bottom_explicit;
    in.opacity = c.opacity;
    const Colors out = compute(in);
    EXPECT_THAT(out.border, Pointwise(Near(), c.want_border)) << c.name;
    ASSERT_EQ(out.bottom.has_value(), c.want_bottom.has_value()) << c.name;
    if (c.want_bottom) {
      EXPECT_THAT(*out.bottom, Pointwise(Near(), *c.want_bottom)) << c.name;
    }
    EXPECT_EQ(out.ring_visible, c.visible) << c.name;
  }
}

TEST(BoxColors, SrgbEncodesChannelsBeforePremultiplying) {
  Sources in;
  in.srgb = true;
  in.fill = {0.5f, 0, 1, 0.5f};
  const Colors out = compute(in);
  // 1.055 * 0.5^(1/2.4) - 0.055 = 0.735357
  EXPECT_THAT(out.fill, Pointwise(Near(), Rgba{0.735357f * 0.5f, 0, 0.5f, 0.5f}));
}

}  // namespace
}  // namespace quon::runtime::paint::box_colors
