// Content painting's pure steps: vector shapes, raster scales, icon sizes and image records.
#include <gtest/gtest.h>

#include <cmath>

#include "quon/runtime/paint/content.h"
#include "quon/runtime/paint/shape_paint.h"

namespace quon::runtime::paint {
namespace {

const Color kWhite{1, 1, 1, 1};

Shape square(bool closed) {
  Shape s;
  Piece p;
  p.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  p.colour = kWhite;
  p.width = 2;
  p.closed = closed;
  s.pieces.push_back(p);
  return s;
}

std::vector<Instance> push(const Shape& s, float opacity = 1, bool srgb = false,
                           float stroke_scale = 1) {
  std::vector<Instance> out;
  shape_paint::push_shape(out, s, {100, 50}, {2, 2}, srgb, kNoClip, {}, stroke_scale, opacity);
  return out;
}

TEST(ShapePaint, StrokeSegmentsFollowTheOutlineOpenOrClosed) {
  EXPECT_EQ(push(square(true)).size(), 4u);
  const auto open = push(square(false));
  ASSERT_EQ(open.size(), 3u);
  // Segment (0,0)-(10,0) lands at (100,50)-(120,50); half width 1, padding 2.
  const Instance& s = open[0];
  EXPECT_EQ(s.kind(), kStroke);
  EXPECT_EQ(s.radii, (std::array<float, 4>{100, 50, 120, 50}));
  EXPECT_EQ(s.rect, (std::array<float, 4>{98, 48, 24, 4}));
  EXPECT_EQ(s.params, (std::array<float, 4>{1, 5, 0, 1}));
}

TEST(ShapePaint, ThinStrokesKeepTheirWidthAndPadAtLeastOnePixelAndAHalf) {
  Shape s = square(false);
  s.pieces[0].width = 0.4f;
  const auto out = push(s);
  EXPECT_FLOAT_EQ(out[0].params[0], 0.2f);
  EXPECT_FLOAT_EQ(out[0].rect[0], 100 - 1.5f);
}

TEST(ShapePaint, AClosedOnePointStrokeIsADot) {
  Shape s;
  Piece p;
  p.points = {{3, 4}};
  p.colour = kWhite;
  p.width = 2;
  p.closed = true;
  p.extra = 1;  // round caps
  s.pieces.push_back(p);
  const auto out = push(s);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].radii, (std::array<float, 4>{106, 58, 106, 58}));
  EXPECT_EQ(out[0].params[2], 1);
  p.closed = false;
  s.pieces = {p};
  EXPECT_TRUE(push(s).empty());
}

TEST(ShapePaint, AlphaAtTheThresholdIsSkipped) {
  Shape s = square(true);
  s.pieces[0].colour = {0.2f, 0.4f, 0.6f, 0.5f};
  EXPECT_TRUE(push(s, 0.001f).empty());
  EXPECT_EQ(push(s, 0.0011f).size(), 4u);
  const auto full = push(s);
  EXPECT_FLOAT_EQ(full[0].fill[0], 0.1f);
  EXPECT_FLOAT_EQ(full[0].fill[1], 0.2f);
  EXPECT_FLOAT_EQ(full[0].fill[2], 0.3f);
  EXPECT_FLOAT_EQ(full[0].fill[3], 0.5f);
}

TEST(ShapePaint, AFilledTriangleIsOneRecordWithEveryEdgeOnTheOutline) {
  Shape s;
  Piece p;
  p.kind = Piece::Kind::Fill;
  p.points = {{0, 0}, {10, 0}, {0, 10}};
  p.colour = kWhite;
  s.pieces.push_back(p);
  const auto out = push(s);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind(), kTriangle);
  EXPECT_EQ(out[0].params[0], 7);
  EXPECT_EQ(out[0].rect, (std::array<float, 4>{100, 50, 20, 20}));
  // The three corners, whatever order the triangulation gave.
  std::vector<std::array<float, 2>> corners{{out[0].radii[0], out[0].radii[1]},
                                            {out[0].radii[2], out[0].radii[3]},
                                            {out[0].uv[0], out[0].uv[1]}};
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners, (std::vector<std::array<float, 2>>{{100, 50}, {100, 70}, {120, 50}}));
}

TEST(RasterScales, FollowTheScaleMotion) {
  struct Case {
    float scale;
    uint8_t motion;
    bool fit;
    float raster;
    bool another;
  };
  const Case cases[] = {
      {5, 0, false, 1, false},
      {2, 0, false, 2, false},
      {1.2f, 1, false, 1.1892071f, true},
      {1.3f, 1, false, 1.4142135f, true},
      {3, 2, false, 1, false},
      {3, 0, true, 1, false},
  };
  for (const Case& c : cases) {
    ContentPaint p;
    p.scale = c.scale;
    p.scale_motion = c.motion;
    if (c.fit) p.fit = ContentFit{};
    const RasterScales r = raster_scales(p);
    EXPECT_NEAR(r.raster, c.raster, 1e-5) << c.scale << " " << int(c.motion);
    EXPECT_EQ(r.another_frame, c.another) << c.scale;
    EXPECT_EQ(r.working, c.fit ? 1 : c.scale);
  }
}

TEST(IconPlace, TakesTheContentBoxOnlyOnWholePixelsNearScaleOne) {
  ContentPaint c;
  c.origin = {0, 0};
  c.far = {24, 24};
  c.frame_min = {2, 2};
  c.frame_max = {22, 22};
  c.layout_size = {12, 12};  // 24 device pixels at P = 2
  auto at = [&](float scale) {
    c.scale = scale;
    return icon_place(c, 2)->size;
  };
  EXPECT_FLOAT_EQ(at(1), 24);
  EXPECT_FLOAT_EQ(at(1.1f), 20);
  c.layout_size = {12.1f, 12.1f};
  EXPECT_FLOAT_EQ(at(1), 20);
  const auto p = icon_place(c, 2);
  EXPECT_EQ(p->position, (std::array<float, 2>{2, 2}));  // centred
  EXPECT_EQ(p->raster, 20u);
  c.frame_max = c.frame_min;
  EXPECT_FALSE(icon_place(c, 2));
}

TEST(ImageRecord, CapsRadiiUnlessTheElementFillsItsBox) {
  EXPECT_NEAR(image_snap_blend([] {
                ContentPaint c;
                c.scale = 1.02f;
                return c;
              }()),
              0.36f, 1e-5);
  EXPECT_FLOAT_EQ(image_snap_blend([] {
                    ContentPaint c;
                    c.scale = 1.04f;
                    return c;
                  }()),
                  0);
  const ImageFit fit{{0, 0, 40, 20}, {0, 0, 1, 1}};
  const ImageAtlasPlace place{{64, 128, 80, 40}, 3, true};
  const std::array<float, 4> radii{30, -30, 5, 30};
  const Instance capped = image_record(fit, place, 0, radii, 0.5f, kNoClip, {});
  EXPECT_EQ(capped.radii, (std::array<float, 4>{10, -30, 5, 10}));
  EXPECT_EQ(image_record(fit, place, 2, radii, 0.5f, kNoClip, {}).radii, radii);
  EXPECT_EQ(capped.params, (std::array<float, 4>{3, 7, 1, 1}));
  EXPECT_EQ(capped.fill, (std::array<float, 4>{0, 0, 0, 0.5f}));
  const Instance cropped =
      image_record({{0, 0, 40, 20}, {0.25f, 0, 0.75f, 0.5f}}, place, 1, {}, 1, kNoClip, {});
  EXPECT_EQ(cropped.uv, (std::array<float, 4>{84, 128, 40, 20}));
}

}  // namespace
}  // namespace quon::runtime::paint
