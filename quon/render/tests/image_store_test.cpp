// The image store behind the runtime's atlas: mip choice, packing, the texels it writes, and
// placements freed when a frame did not use them.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "quon/render/image_store.h"

namespace quon::render {
namespace {

using media::ImageEntry;

// An image whose texel (x, y) is (x, y, id, 255), so any texel shows where it came from.
ImageEntry image(uint64_t id, uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(id);
      p[3] = 255;
    }
  }
  return {id, w, h, std::make_shared<const std::vector<uint8_t>>(std::move(px))};
}

TEST(ChooseMip, TheSmallestHalvingThatStillCoversTheDrawing) {
  struct Case {
    uint32_t w, h;
    float width, height;
    uint32_t mip;
  } const cases[] = {
      {256, 256, 256, 256, 0}, {256, 256, 300, 300, 0}, {256, 256, 128, 128, 1},
      {256, 256, 127, 127, 1}, {256, 256, 100, 130, 0}, {256, 256, 64, 10, 2},
      {256, 64, 8, 8, 3},      {256, 256, 0, 0, 8},     {4096, 16, 4096, 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.width << "x" << c.height);
    EXPECT_EQ(choose_mip(c.w, c.h, c.width, c.height, ImageStore::kPageSize), c.mip);
  }
}

TEST(MipPixels, AveragesWeightedByAlpha) {
  // One opaque red texel beside three transparent ones: the colour stays red, alpha a quarter.
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 9, 9, 9, 0};
  EXPECT_EQ(mip_pixels(px, 2, 2, 1), (std::vector<uint8_t>{255, 0, 0, 64}));
  // Odd widths repeat the last column.
  const std::vector<uint8_t> row = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255};
  EXPECT_EQ(mip_pixels(row, 3, 1, 1), (std::vector<uint8_t>{50, 50, 50, 255}));
}

TEST(ImageStore, WritesTheTexelsWherePlacementSaysAndMarksTheRows) {
  ImageStore store;
  const auto a = store.place(image(1, 40, 30), 40, 30);
  const auto b = store.place(image(2, 20, 50), 20, 50);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->texels[2], 40u);
  EXPECT_EQ(b->texels[3], 50u);
  EXPECT_FALSE(a->premultiplied);
  const auto& page = *store.pages()->pages.at(a->page);
  for (const auto* p : {&*a, &*b}) {
    const uint8_t id = p == &*a ? 1 : 2;
    for (uint32_t y : {0u, p->texels[3] - 1}) {
      for (uint32_t x : {0u, p->texels[2] - 1}) {
        const uint8_t* t =
            &page.pixels[(size_t{p->texels[1] + y} * page.width + p->texels[0] + x) * 4];
        EXPECT_EQ(t[0], x);
        EXPECT_EQ(t[1], y);
        EXPECT_EQ(t[2], id);
      }
    }
  }
  // The two do not overlap.
  const auto& ta = a->texels;
  const auto& tb = b->texels;
  EXPECT_TRUE(a->page != b->page || ta[0] + ta[2] <= tb[0] || tb[0] + tb[2] <= ta[0] ||
              ta[1] + ta[3] <= tb[1] || tb[1] + tb[3] <= ta[1]);
  EXPECT_TRUE(page.dirty);
}

TEST(ImageStore, KeepsWhatAFrameUsedAndFreesTheRest) {
  ImageStore store;
  const ImageEntry kept = image(1, 64, 64), dropped = image(2, 64, 64);
  const auto k = store.place(kept, 64, 64);
  ASSERT_TRUE(store.place(dropped, 64, 64));
  store.end_frame();
  EXPECT_EQ(store.placements(), 2u);  // both were used in the frame that ends

  EXPECT_EQ(store.place(kept, 64, 64), k);  // placed again: the same texels
  store.end_frame();
  EXPECT_EQ(store.placements(), 1u);

  // The freed room is given to the next image, and the kept one stays where it is.
  const auto next = store.place(image(3, 64, 64), 64, 64);
  ASSERT_TRUE(next);
  EXPECT_NE(next->texels, k->texels);
  EXPECT_EQ(store.place(kept, 64, 64), k);
  store.end_frame();
  store.end_frame();
  EXPECT_EQ(store.placements(), 0u);
}

TEST(ImageStore, SizesDrawnSmallerUseTheirOwnMip) {
  ImageStore store;
  const ImageEntry big = image(1, 200, 100);
  const auto full = store.place(big, 200, 100);
  const auto quarter = store.place(big, 50, 25);
  ASSERT_TRUE(full && quarter);
  EXPECT_EQ(quarter->texels[2], 50u);
  EXPECT_EQ(quarter->texels[3], 25u);
  EXPECT_EQ(store.placements(), 2u);
}

TEST(ImageStore, FillsPagesAndThenRefuses) {
  ImageStore store;
  std::set<uint64_t> pages;
  // Each page holds exactly one image a page large; one more than the pages is refused.
  for (uint64_t i = 0; i < ImageStore::kMaxPages; ++i) {
    const auto p = store.place(image(i + 1, ImageStore::kPageSize, ImageStore::kPageSize),
                               ImageStore::kPageSize, ImageStore::kPageSize);
    ASSERT_TRUE(p) << i;
    pages.insert(p->page);
  }
  EXPECT_EQ(pages.size(), ImageStore::kMaxPages);
  EXPECT_FALSE(store.place(image(99, 8, 8), 8, 8));
  store.end_frame();
  EXPECT_FALSE(store.place(image(99, 8, 8), 8, 8));  // every page was used in that frame
  store.end_frame();                                 // now nothing was used: all freed
  EXPECT_TRUE(store.place(image(99, 8, 8), 8, 8));
}

TEST(ImageStore, RefusesBrokenEntries) {
  ImageStore store;
  ImageEntry empty = image(1, 4, 4);
  empty.width = 0;
  ImageEntry short_pixels = image(2, 4, 4);
  short_pixels.height = 5;
  ImageEntry no_pixels = image(3, 4, 4);
  no_pixels.pixels.reset();
  for (const ImageEntry& e : {empty, short_pixels, no_pixels})
    EXPECT_FALSE(store.place(e, 4, 4)) << e.id;
  EXPECT_FALSE(store.place(image(4, 4, 4), std::numeric_limits<float>::quiet_NaN(), 4));
  EXPECT_EQ(store.placements(), 0u);
}

}  // namespace
}  // namespace quon::render
