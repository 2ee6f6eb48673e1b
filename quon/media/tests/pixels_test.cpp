// Pixel sources, fitting images into boxes, and the image atlas's packing and eviction.
#include <gtest/gtest.h>

#include <memory>

#include "quon/element/live.h"
#include "quon/media/image_atlas.h"
#include "quon/media/pixels.h"

namespace quon::media {
namespace {

using A = PixelsAlign;

TEST(FitIn, PlacesAndCropsTheImageInItsBox) {
  struct Case {
    const char* name;
    PixelsFit fit;
    bool natural;
    A h, v;
    std::array<float, 4> box;
    std::pair<uint32_t, uint32_t> image;
    float snap;
    std::array<float, 4> rect, crop;
  };
  const Case cases[] = {
      {"contain",
       PixelsFit::Contain,
       false,
       A::Center,
       A::Center,
       {0, 0, 100, 50},
       {200, 200},
       0,
       {25, 0, 50, 50},
       {0, 0, 1, 1}},
      {"contain at the end",
       PixelsFit::Contain,
       false,
       A::End,
       A::Start,
       {0, 0, 100, 50},
       {200, 200},
       0,
       {50, 0, 50, 50},
       {0, 0, 1, 1}},
      {"cover",
       PixelsFit::Cover,
       false,
       A::Center,
       A::Center,
       {0, 0, 100, 50},
       {200, 200},
       0,
       {0, 0, 100, 50},
       {0, 0.25f, 1, 0.75f}},
      {"cover at the start",
       PixelsFit::Cover,
       false,
       A::Start,
       A::Start,
       {0, 0, 100, 50},
       {200, 200},
       0,
       {0, 0, 100, 50},
       {0, 0, 1, 0.5f}},
      {"natural",
       PixelsFit::Contain,
       true,
       A::Start,
       A::Start,
       {0, 0, 100, 100},
       {50, 300},
       0,
       {0, 0, 50, 100},
       {0, 0, 1, 1.0f / 3}},
      {"natural centred",
       PixelsFit::Cover,
       true,
       A::Center,
       A::End,
       {10, 10, 100, 100},
       {50, 300},
       0,
       {35, 10, 50, 100},
       {0, 2.0f / 3, 1, 1}},
      {"stretch",
       PixelsFit::Fill,
       false,
       A::End,
       A::End,
       {10, 20, 100, 100},
       {200, 100},
       1,
       {10, 20, 100, 100},
       {0, 0, 1, 1}},
      {"empty image",
       PixelsFit::Contain,
       false,
       A::Center,
       A::Center,
       {10, 20, 100, 100},
       {0, 100},
       0,
       {10, 20, 100, 100},
       {0, 0, 1, 1}},
      {"empty box",
       PixelsFit::Cover,
       false,
       A::Center,
       A::Center,
       {10, 20, 0, 100},
       {200, 100},
       0,
       {10, 20, 0, 100},
       {0, 0, 1, 1}},
      // 300 × 100 in 100 × 100 at x 0.3: 100 × 33.33 at y 33.33; snapped, 100 × 33 at y 34.
      {"snapped",
       PixelsFit::Contain,
       false,
       A::Center,
       A::Center,
       {0.3f, 0, 100, 100},
       {300, 100},
       1,
       {0.3f, 34, 100, 33},
       {0, 0, 1, 1}},
      {"half snapped",
       PixelsFit::Contain,
       false,
       A::Center,
       A::Center,
       {0.3f, 0, 100, 100},
       {300, 100},
       0.5f,
       {0.3f, 33.666666f, 100, 33.166666f},
       {0, 0, 1, 1}},
      // A box 1/256 away from whole pixels is not snapped at all.
      {"fractional box",
       PixelsFit::Contain,
       false,
       A::Center,
       A::Center,
       {0, 0, 100.00390625f, 100},
       {300, 100},
       1,
       {0, 33.332682f, 100.00390625f, 33.334635f},
       {0, 0, 1, 1}},
      {"natural snapped",
       PixelsFit::Contain,
       true,
       A::Center,
       A::Center,
       {0, 0, 100, 100},
       {51, 51},
       1,
       {25, 25, 51, 51},
       {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fitted f = fit_in(c.fit, c.natural, c.h, c.v, c.box, c.image, c.snap);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(f.rect[k], c.rect[k], 1e-4f) << k;
      EXPECT_NEAR(f.crop[k], c.crop[k], 1e-6f) << k;
    }
  }
}

struct Woken {
  std::shared_ptr<element::live::Wake> wake;
  std::shared_ptr<int> count = std::make_shared<int>(0);
  explicit Woken(const Pixels& p) {
    auto n = count;
    wake = element::live::Wake::make([n] { ++*n; });
    p.source->subscribe(wake);
  }
};

TEST(Pixels, ChangesMoveTheVersionOnAndWakeTheViews) {
  const Pixels a = new_pixels(), b = new_pixels();
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(pixels_size(a), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(signature(a), (std::pair<uint64_t, uint64_t>{a.id, 0}));
  Woken woken(a);
  set(a, 3, 2, std::vector<uint8_t>(3 * 2 * 4, 7));
  EXPECT_EQ(pixels_size(a), (std::pair<uint32_t, uint32_t>{3, 2}));
  EXPECT_EQ(signature(a).second, 1u);
  EXPECT_EQ(*woken.count, 1);
  auto chain =
      std::make_shared<image::Decoded>(*image::build_mips(4, 2, std::vector<uint8_t>(32, 255)));
  set_decoded(a, chain);
  EXPECT_EQ(pixels_size(a), (std::pair<uint32_t, uint32_t>{4, 2}));
  EXPECT_EQ(signature(a).second, 2u);
  EXPECT_TRUE(a.frame->rgba.empty());
}

TEST(PixelsDeathTest, BytesThatDoNotFillTheSizeStop) {
  const Pixels p = new_pixels();
  EXPECT_DEATH(set(p, 3, 2, std::vector<uint8_t>(23)), "rgba must hold width \\* height pixels");
}

Pixels solid(uint32_t w, uint32_t h, uint8_t value = 255) {
  Pixels p = new_pixels();
  set(p, w, h, std::vector<uint8_t>(size_t{w} * h * 4, value));
  return p;
}

TEST(ImageAtlas, PicksTheDeepestMipStillAtLeastTheDrawnSize) {
  ImageAtlas atlas;
  const Pixels p = new_pixels();
  set_decoded(p, std::make_shared<image::Decoded>(*image::build_mips(
                     2048, 1536, std::vector<uint8_t>(size_t{2048} * 1536 * 4, 255))));
  struct Case {
    float w, h;
    std::array<uint32_t, 2> size;
  } cases[] = {{500, 400, {1024, 768}},
               {512, 384, {512, 384}},
               {0.5f, 0.5f, {1, 1}},
               {5000, 5000, {2048, 1536}}};
  for (const Case& c : cases) {
    const auto placed = atlas.place(p, c.w, c.h);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ((std::array<uint32_t, 2>{placed->texels[2], placed->texels[3]}), c.size) << c.w;
    EXPECT_TRUE(placed->from_decoded);
  }
  // The 1024 × 768 level shares a 1024 page; the full size has a page of its own.
  EXPECT_EQ(atlas.place(p, 500, 400)->page, 0u);
  EXPECT_EQ(atlas.pages()->pages.at(atlas.place(p, 5000, 5000)->page).width, 2048u);
  EXPECT_FALSE(atlas.place(new_pixels(), 10, 10));
  Pixels wide = new_pixels();
  set(wide, 9000, 10, std::vector<uint8_t>(9000 * 10 * 4));
  EXPECT_FALSE(atlas.place(wide, 10, 10));
}

TEST(ImageAtlas, ShelvesCloseWhenTheRowIsFull) {
  ImageAtlas atlas;
  const Pixels a = solid(600, 100), b = solid(600, 100), c = solid(600, 100), d = solid(200, 50);
  EXPECT_EQ(atlas.place(a, 600, 100)->texels, (std::array<uint32_t, 4>{0, 0, 600, 100}));
  EXPECT_EQ(atlas.place(b, 600, 100)->texels, (std::array<uint32_t, 4>{0, 100, 600, 100}));
  EXPECT_EQ(atlas.place(c, 600, 100)->texels, (std::array<uint32_t, 4>{0, 200, 600, 100}));
  EXPECT_EQ(atlas.place(d, 200, 50)->texels, (std::array<uint32_t, 4>{600, 200, 200, 50}));
  EXPECT_EQ(atlas.pages()->pages.size(), 1u);
}

TEST(ImageAtlas, CopiesOnlyOnNewVersionsAndWidensTheDirtyRows) {
  ImageAtlas atlas;
  const Pixels a = solid(10, 10, 1), b = solid(10, 20, 2);
  atlas.place(a, 10, 10);
  atlas.place(b, 10, 20);
  ImagePage& page = atlas.pages()->pages[0];
  EXPECT_EQ(std::tuple(page.dirty, page.dirty_top, page.dirty_bottom), std::tuple(true, 0u, 20u));
  page.dirty = false;  // uploaded
  page.pixels[0] = 99;
  atlas.place(a, 10, 10);
  EXPECT_FALSE(page.dirty);
  EXPECT_EQ(page.pixels[0], 99);  // the same version is not copied again
  set(a, 10, 10, std::vector<uint8_t>(400, 5));
  const auto placed = atlas.place(a, 10, 10);
  EXPECT_EQ(placed->texels, (std::array<uint32_t, 4>{0, 0, 10, 10}));
  EXPECT_EQ(std::tuple(page.dirty, page.dirty_top, page.dirty_bottom), std::tuple(true, 0u, 10u));
  EXPECT_EQ(page.pixels[0], 5);
}

TEST(ImageAtlas, FramesForgetWhatNoPaintUsed) {
  ImageAtlas atlas;
  std::vector<Pixels> fill;
  // Page 0 filled by ten 1024 × 100 images; the next goes on page 1.
  for (int i = 0; i < 10; ++i) {
    fill.push_back(solid(1024, 100));
    atlas.place(fill.back(), 1024, 100);
  }
  const Pixels second = solid(1024, 100), neighbour = solid(100, 100);
  EXPECT_EQ(atlas.place(second, 1024, 100)->page, 1u);
  EXPECT_EQ(atlas.place(neighbour, 100, 100)->page, 1u);
  atlas.end_frame();
  // Only `second` is painted: `neighbour` survives on its used page, page 0 keeps its slots.
  atlas.place(second, 1024, 100);
  atlas.end_frame();
  EXPECT_EQ(atlas.placements(), 12u);
  ImagePage& page0 = atlas.pages()->pages[0];
  page0.dirty = false;
  atlas.place(fill[0], 1024, 100);
  EXPECT_FALSE(page0.dirty);  // its slot was kept: nothing to copy
  atlas.end_frame();
  // Nothing on page 1 painted this frame: its slots go and the trailing page is dropped.
  EXPECT_EQ(atlas.placements(), 10u);
  EXPECT_EQ(atlas.pages()->pages.size(), 1u);
}

TEST(ImageAtlas, BigImagesGetTheirOwnPageAndReleaseIt) {
  ImageAtlas atlas;
  const Pixels small = solid(10, 10), big = solid(1500, 200), later = solid(1200, 300);
  atlas.place(small, 10, 10);
  const auto placed = atlas.place(big, 1500, 200);
  ASSERT_EQ(placed->page, 1u);
  EXPECT_EQ(std::pair(atlas.pages()->pages[1].width, atlas.pages()->pages[1].height),
            std::pair(1500u, 200u));
  atlas.place(later, 1200, 300);
  EXPECT_EQ(atlas.pages()->pages.size(), 3u);
  atlas.end_frame();
  // A frame without the big images: page 1 is released in place, page 2 trimmed away.
  atlas.place(small, 10, 10);
  atlas.place(later, 1200, 300);
  atlas.end_frame();
  ASSERT_EQ(atlas.pages()->pages.size(), 3u);
  EXPECT_TRUE(atlas.pages()->pages[1].pixels.empty());
  atlas.place(small, 10, 10);
  atlas.end_frame();
  EXPECT_EQ(atlas.pages()->pages.size(), 1u);
  // A released page takes the next image that needs a page, at that image's page size.
  atlas.place(small, 10, 10);
  atlas.place(big, 1500, 200);
  atlas.place(later, 1200, 300);
  atlas.end_frame();
  atlas.place(small, 10, 10);
  atlas.place(later, 1200, 300);
  atlas.end_frame();
  const Pixels other = solid(2000, 100);
  const auto reused = atlas.place(other, 2000, 100);
  EXPECT_EQ(reused->page, 1u);
  EXPECT_EQ(atlas.pages()->pages[1].width, 2000u);
}

TEST(ImageAtlas, RecyclesASmallPageUnusedForTwoFrames) {
  ImageAtlas atlas;
  std::vector<Pixels> first, second;
  for (int i = 0; i < 10; ++i) {
    first.push_back(solid(1024, 100));
    second.push_back(solid(1024, 100));
  }
  for (const Pixels& p : first)
    atlas.place(p, 1024, 100);
  atlas.end_frame();
  // Two frames that paint only the second set, which fills page 1; page 0 keeps its slots.
  for (int frame = 0; frame < 2; ++frame) {
    for (const Pixels& p : second)
      EXPECT_EQ(atlas.place(p, 1024, 100)->page, 1u);
    if (frame == 0) atlas.end_frame();
  }
  EXPECT_EQ(atlas.placements(), 20u);
  // Both pages are full: page 0, unused this frame and the last, is packed afresh.
  const Pixels next = solid(1024, 100);
  const auto placed = atlas.place(next, 1024, 100);
  EXPECT_EQ(placed->page, 0u);
  EXPECT_EQ(placed->texels, (std::array<uint32_t, 4>{0, 0, 1024, 100}));
  EXPECT_EQ(atlas.placements(), 11u);
  EXPECT_EQ(atlas.pages()->pages.size(), 2u);
}

}  // namespace
}  // namespace quon::media
