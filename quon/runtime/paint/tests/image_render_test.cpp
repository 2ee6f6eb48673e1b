// Images painted by the paint build, placed through the image store and drawn by the
// renderer on the built-in backend; the records' crops, corners and mips, and the settle step
// freeing what a frame stopped drawing.
#include <gtest/gtest.h>

#include <memory>

#include "quon/media/image_atlas.h"
#include "quon/media/pixels.h"
#include "quon/render/testing/fixture.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/image.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/tests/paper.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::paint {
namespace {

// A w × h picture that shows its orientation and crop: blue left half, orange right half, a
// white diagonal from the top-left corner, and a transparent notch in the top-right corner.
Pixels picture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      const bool left = x < w / 2;
      p[0] = left ? 40 : 240;
      p[1] = left ? 90 : 140;
      p[2] = left ? 220 : 30;
      p[3] = 255;
      if (std::abs(int(x) * int(h) - int(y) * int(w)) < int(w + h)) p[0] = p[1] = p[2] = 255;
      if (x >= w - w / 4 && y < h / 4) p[3] = 0;
    }
  }
  Pixels out = media::new_pixels();
  media::set(out, w, h, std::move(px));
  return out;
}

// The same picture as a decoded mip chain, the way the image cache hands it over.
Pixels decoded(const Pixels& p) {
  const auto [w, h] = media::pixels_size(p);
  auto chain = media::image::build_mips(w, h, p.frame->rgba);
  Pixels out = media::new_pixels();
  media::set_decoded(out, std::make_shared<const media::image::Decoded>(std::move(*chain)));
  return out;
}

class ImagePaint : public testing::TableTest {
 protected:
  ImagePaint() { settle::own(rt).image_atlas = store; }
  uint32_t image(uint32_t root, quon::motion::Rect r, const Pixels& p, Fit fit, float radius,
                 Color fill = {0, 0, 0, 0}) {
    const uint32_t i = placed(root, r, fill, radius);
    VisualCold& v = rt.nodes[i].visual.make_mut();
    v.pixels = p;
    v.fit = fit;
    return i;
  }
  std::vector<Instance> images() const {
    std::vector<Instance> out;
    for (const Instance& in : rt.paint_state.paint)
      if (in.params[1] == float(kImage)) out.push_back(in);
    return out;
  }
  std::shared_ptr<media::ImageAtlas> store = std::make_shared<media::ImageAtlas>();
  render::testing::RenderContext gpu;
};

TEST_F(ImagePaint, FittedImagesDrawnThroughTheRenderer) {
  const uint32_t root = placed(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});
  const Pixels pic = picture(128, 64);
  image(root, {14, 14, 84, 60}, pic, Fit::Fill, 10);
  image(root, {110, 14, 76, 60}, pic, Fit::Contain, 30, {0.2f, 0.2f, 0.25f, 1});
  image(root, {14, 86, 60, 60}, pic, Fit::Cover, 8);
  image(root, {110, 86, 32, 16}, decoded(picture(512, 256)), Fit::Fill, 0);
  rt.scene.present();
  PaintBuild(rt).run();

  const auto recs = images();
  ASSERT_EQ(recs.size(), 4u);
  // Filled: the whole image over the box, its corners as given.
  EXPECT_EQ(recs[0].rect, (std::array<float, 4>{28, 28, 168, 120}));
  EXPECT_EQ(recs[0].uv[2], 128);
  EXPECT_EQ(recs[0].radii[0], 20);
  // Contained: 152 × 76 px centred in 152 × 120, the corner radius capped at half of 76.
  EXPECT_EQ(recs[1].rect, (std::array<float, 4>{220, 50, 152, 76}));
  EXPECT_EQ(recs[1].radii[0], 38);
  // Covered: the middle half of the image's width.
  EXPECT_EQ(recs[2].rect, (std::array<float, 4>{28, 172, 120, 120}));
  EXPECT_EQ(recs[2].uv[2], 64);
  EXPECT_EQ(recs[2].uv[3], 64);
  // A decoded chain drawn at 64 × 32 px: from the mip of that size, premultiplied texels.
  EXPECT_EQ(recs[3].uv[2], 64);
  EXPECT_EQ(recs[3].uv[3], 32);
  EXPECT_EQ(recs[3].params[2], 1);

  gpu.images = *store->pages();
  const auto shot = gpu.render(rt.paint_state.paint, 400, 300, kPaper);
  gpu::testing::expect_golden(shot,
                              std::string(VORLANE_SOURCE_DIR) + "/quon/runtime/paint/tests/goldens",
                              "images_rendered");
}

TEST_F(ImagePaint, NothingIsDrawnWithoutAPlace) {
  const uint32_t root = placed(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});
  Pixels empty = media::new_pixels();
  image(root, {0, 0, 50, 50}, empty, Fit::Fill, 0);
  image(root, {50, 0, 50, 50}, picture(8, 8), Fit::Fill, 0, {1, 0, 0, 1});
  settle::own(rt).image_atlas.reset();  // a runtime without an atlas draws its images as nothing
  rt.scene.present();
  PaintBuild(rt).run();
  EXPECT_TRUE(images().empty());
  EXPECT_FALSE(rt.paint_state.paint.empty());  // the fill is still drawn
}

TEST_F(ImagePaint, TheSettleStepKeepsPageZeroAndCopiesNewVersionsInPlace) {
  const uint32_t root = placed(std::nullopt, {0, 0, 200, 150}, {0, 0, 0, 0});
  const uint32_t a = image(root, {0, 0, 50, 50}, picture(16, 16), Fit::Fill, 0);
  image(root, {50, 0, 50, 50}, picture(16, 16), Fit::Fill, 0);
  rt.time_scale = 1;
  settle::run(rt, false, 1.0 / 60);
  ASSERT_EQ(images().size(), 2u);
  EXPECT_EQ(store->placements(), 2u);

  // An image no longer drawn keeps its slot on the small page 0.
  rt.nodes[a].visual.make_mut().pixels.reset();
  settle::run(rt, false, 1.0 / 60);
  EXPECT_EQ(images().size(), 1u);
  EXPECT_EQ(store->placements(), 2u);

  // A new version of the source is copied over its own slot.
  const auto before = images();
  media::set(*rt.nodes[a + 1].visual->pixels, 16, 16, std::vector<uint8_t>(16 * 16 * 4, 200));
  settle::run(rt, false, 1.0 / 60);
  EXPECT_EQ(store->placements(), 2u);
  const auto rec = images();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].uv, before[0].uv);
  const auto& page = store->pages()->pages.at(size_t(rec[0].params[0]));
  EXPECT_EQ(page.pixels[(size_t(rec[0].uv[1]) * page.width + size_t(rec[0].uv[0])) * 4], 200);
}

}  // namespace
}  // namespace quon::runtime::paint
