// Record colours, glyph and icon records, and the small record constructors built on them.
#include "quon/runtime/paint/blend.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quon/runtime/paint/pack.h"
#include "quon/runtime/paint/paint_helpers.h"

namespace quon::runtime::paint {
namespace {

constexpr std::array<float, 4> kClip{0, 0, 100, 100};

TEST(Premul, MultipliesByAlphaAndOpacity) {
  const auto c = blend::premul({1, 0.5f, 0, 0.8f}, false, 0.5f);
  EXPECT_FLOAT_EQ(c[0], 0.4f);
  EXPECT_FLOAT_EQ(c[1], 0.2f);
  EXPECT_EQ(c[2], 0);
  EXPECT_FLOAT_EQ(c[3], 0.4f);
  EXPECT_EQ(blend::premul({0.3f, 0.6f, 0.9f, 1}, true, 0), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Premul, SrgbEncodesEveryChannelUnclamped) {
  // The sRGB transfer function in double precision.
  const auto reference = [](double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  };
  for (float c : {0.0f, 0.002f, 0.0031308f, 0.01f, 0.2f, 0.5f, 1.0f, 1.5f}) {
    const auto out = blend::premul({c, c, c, 1}, true, 1);
    EXPECT_NEAR(out[0], reference(c), 2e-6) << c;
  }
  EXPECT_NEAR(blend::premul({0.002f, 0, 0, 1}, true, 1)[0], 0.02584, 1e-5);
  // Below zero stays on the linear branch.
  EXPECT_FLOAT_EQ(blend::premul({-0.5f, 0, 0, 1}, true, 1)[0], -6.46f);
}

text::GlyphQuad quad(float v, float width = 16) {
  text::GlyphQuad q;
  q.x = 3;
  q.y = 4;
  q.width = width;
  q.height = width;
  q.u = 40;
  q.v = v;
  return q;
}

TEST(Blend, PageAndRowComeOutOfV) {
  struct Case {
    float v;
    uint32_t page;
    float row;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{4096.5f, 2, 0.5f}, {2048 + 7, 1, 7}, {0, 0, 0}, {-5, 0, -5}};
  for (const Case& c : cases) {
    EXPECT_EQ(blend::page_of(quad(c.v)), c.page) << c.v;
    EXPECT_EQ(blend::row_of(quad(c.v)), c.row) << c.v;
  }
  // Conversions saturate instead of being undefined.
  EXPECT_EQ(blend::page_of(quad(nan)), 0u);
  EXPECT_EQ(blend::page_of(quad(inf)), 0xFFFFFFFFu >> 11);
}

TEST(Blend, AGlyphOnPageOneNamesPageOne) {
  const Instance in = blend::glyph(quad(2048 + 10), {1, 1, 1, 1}, kClip, {});
  Instance want;
  want.rect = {3, 4, 16, 16};
  want.fill = {1, 1, 1, 1};
  want.params = {0, 2, 1, 1};
  want.uv = {40, 10, 0, 0};
  want.clip = kClip;
  EXPECT_EQ(in, want);
}

TEST(Blend, GlyphFadesStartAtTheClip) {
  const Instance in = blend::glyph(quad(2048), {1, 1, 1, 1}, kClip, {8, 0, 0, 4});
  EXPECT_EQ(in.fade, pack_fade({8, 0, 0, 4}, {0, 0, 100, 100}, {0, 0, 100, 100}));
  EXPECT_EQ(in.fade[2], 0u);
}

TEST(Blend, IconsAreExactOnlyUprightOnWholePixelsAtAtlasSize) {
  struct Case {
    float width;
    std::array<float, 2> at;
    float size, angle;
    std::array<float, 4> rect, uv;
  };
  const Case cases[] = {
      {16, {10, 20}, 16, 0, {10, 20, 16, 16}, {40, 10, 0, 0}},
      {16, {10.001f, 19.999f}, 16, 0, {10, 20, 16, 16}, {40, 10, 0, 0}},
      {16, {10.25f, 20}, 16, 0, {9.25f, 19, 18, 18}, {39, 9, 18, 18}},
      {16, {10, 20}, 24, 0, {8.5f, 18.5f, 27, 27}, {39, 9, 18, 18}},
      {16, {10, 20}, 16, 0.5f, {9, 19, 18, 18}, {39, 9, 18, 18}},
      {0, {10, 20}, 1, 0, {10, 20, 1, 1}, {40, 10, 0, 0}},
      {std::numeric_limits<float>::quiet_NaN(), {10, 20}, 1, 0, {10, 20, 1, 1}, {40, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    const Instance in =
        blend::icon_inst(quad(2048 + 10, c.width), c.at, {1, 1, 1, 1}, kClip, {}, c.size, c.angle);
    EXPECT_EQ(in.rect, c.rect) << c.at[0] << " size " << c.size << " angle " << c.angle;
    EXPECT_EQ(in.uv, c.uv) << c.at[0] << " size " << c.size << " angle " << c.angle;
    EXPECT_EQ(in.params, (std::array<float, 4>{c.angle, 2, 1, 1}));
  }
}

TEST(PaintHelpers, GlyphQuadsGiveGlyphRecords) {
  const auto in = paint_helpers::glyph_or_image(quad(2048 + 3), {}, {1, 0, 0, 1}, kClip, {});
  ASSERT_TRUE(in);
  EXPECT_EQ(*in, blend::glyph(quad(2048 + 3), {1, 0, 0, 1}, kClip, {}));
}

TEST(PaintHelpers, InlineImagesArePlacedOrSkipped) {
  text::GlyphQuad q = quad(0, 20);
  q.image = 3;
  uint32_t asked = 99;
  const paint_helpers::PlaceImage place = [&](uint32_t entry, float w,
                                              float h) -> std::optional<paint_helpers::ImagePlace> {
    asked = entry;
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    return paint_helpers::ImagePlace{{8, 16, 20, 20}, 2, true};
  };
  const auto in = paint_helpers::glyph_or_image(q, place, {0.5f, 0.5f, 0.5f, 0.5f}, kClip, {});
  ASSERT_TRUE(in);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(in->fill, (std::array<float, 4>{0, 0, 0, 0.5f}));
  EXPECT_EQ(in->params, (std::array<float, 4>{2, 7, 1, 1}));
  EXPECT_EQ(in->uv, (std::array<float, 4>{8, 16, 20, 20}));
  EXPECT_EQ(in->radii, (std::array<float, 4>{}));

  const paint_helpers::PlaceImage refuse = [](uint32_t, float, float) {
    return std::optional<paint_helpers::ImagePlace>{};
  };
  EXPECT_FALSE(paint_helpers::glyph_or_image(q, refuse, {1, 1, 1, 1}, kClip, {}));
}

TEST(PaintHelpers, ZoomGlyphKeepsTheAtlasFootprint) {
  Instance g = blend::glyph(quad(2048), {1, 1, 1, 1}, kClip, {});
  g.rect = {5, 5, 8, 12};
  const Instance z = paint_helpers::zoom_glyph(g, {10, 10}, {0, 0}, 2);
  EXPECT_EQ(z.rect, (std::array<float, 4>{20, 20, 16, 24}));
  EXPECT_EQ(z.uv[2], 8);
  EXPECT_EQ(z.uv[3], 12);
  EXPECT_EQ(g, z);
  EXPECT_EQ(z.clip, kClip);

  Instance same = blend::glyph(quad(2048), {1, 1, 1, 1}, kClip, {});
  const Instance before = same;
  EXPECT_EQ(paint_helpers::zoom_glyph(same, {3, 3}, {3, 3}, 1), before);

  Instance image;
  image.params = {0, 7, 0, 1};
  image.rect = {0, 0, 10, 10};
  image.uv = {1, 2, 3, 4};
  paint_helpers::zoom_glyph(image, {0, 0}, {0, 0}, 3);
  EXPECT_EQ(image.rect, (std::array<float, 4>{0, 0, 30, 30}));
  EXPECT_EQ(image.uv, (std::array<float, 4>{1, 2, 3, 4}));
}

TEST(PaintHelpers, RectInstIsAPlainRoundedRectangle) {
  const Instance in = paint_helpers::rect_inst({1, 2, 3, 4}, {0.5f, 0, 0, 0.5f}, kClip, {}, 0);
  Instance want;
  want.rect = {1, 2, 3, 4};
  want.fill = {0.5f, 0, 0, 0.5f};
  want.params = {0, 0, 0, 1};
  want.clip = kClip;
  EXPECT_EQ(in, want);
  EXPECT_EQ(paint_helpers::rect_inst({}, {}, kClip, {}, 3).radii,
            (std::array<float, 4>{3, 3, 3, 3}));
}

}  // namespace
}  // namespace quon::runtime::paint
