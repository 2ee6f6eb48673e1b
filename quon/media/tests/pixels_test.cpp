// Fitting images into boxes, and the size and atlas entry of a pixel source.
#include <gtest/gtest.h>

#include <memory>

#include "quon/media/pixels.h"

namespace quon::media {
namespace {

struct FitCase {
  const char* name;
  uint8_t mode;
  uint32_t alignment;
  std::array<float, 4> box;
  std::pair<uint32_t, uint32_t> image;
  float snap;
  std::array<float, 4> rect, crop;
};

TEST(FitIn, PlacesAndCropsTheImageInItsBox) {
  const FitCase cases[] = {
      // A 200 × 100 image in a 100 × 100 box.
      {"contain centred",
       0,
       kAlignCentre,
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 45, 100, 50},
       {0, 0, 1, 1}},
      {"contain at the top",
       0,
       align(0, 1),
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 20, 100, 50},
       {0, 0, 1, 1}},
      {"contain at the bottom",
       0,
       align(0, 2),
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 70, 100, 50},
       {0, 0, 1, 1}},
      {"cover centred",
       1,
       kAlignCentre,
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 20, 100, 100},
       {0.25f, 0, 0.75f, 1}},
      {"cover at the left",
       1,
       align(1, 0),
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 20, 100, 100},
       {0, 0, 0.5f, 1}},
      {"cover at the right",
       1,
       align(2, 0),
       {10, 20, 100, 100},
       {200, 100},
       0,
       {10, 20, 100, 100},
       {0.5f, 0, 1, 1}},
      {"fill stretches",
       2,
       align(2, 2),
       {10, 20, 100, 100},
       {200, 100},
       1,
       {10, 20, 100, 100},
       {0, 0, 1, 1}},
      {"empty image",
       0,
       kAlignCentre,
       {10, 20, 100, 100},
       {0, 100},
       0,
       {10, 20, 100, 100},
       {0, 0, 1, 1}},
      {"empty box",
       1,
       kAlignCentre,
       {10, 20, 0, 100},
       {200, 100},
       0,
       {10, 20, 0, 100},
       {0, 0, 1, 1}},
      // 300 × 100 into 100 × 100 at x 0.3: 100 × 33.33 at y 33.33.
      {"snapped to whole pixels",
       0,
       kAlignCentre,
       {0.3f, 0, 100, 100},
       {300, 100},
       1,
       {0, 33, 100, 34},
       {0, 0, 1, 1}},
      {"half snapped",
       0,
       kAlignCentre,
       {0.3f, 0, 100, 100},
       {300, 100},
       0.5f,
       {0.15f, 33.166666f, 100, 33.666666f},
       {0, 0, 1, 1}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Fitted f = fit_in(c.mode, c.alignment, c.box, c.image, c.snap);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(f.rect[k], c.rect[k], 1e-4f) << k;
      EXPECT_NEAR(f.crop[k], c.crop[k], 1e-6f) << k;
    }
  }
}

TEST(PixelsEntry, FollowsTheFrameAndRefusesShortPixels) {
  Pixels none;
  EXPECT_EQ(pixels_size(none), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_FALSE(pixels_entry(none));

  Pixels p;
  p.frame = std::make_shared<quon::media::Frame>();
  EXPECT_FALSE(pixels_entry(p));  // no pixels yet
  p.frame->replace(3, 2, std::vector<uint8_t>(3 * 2 * 4, 7));
  EXPECT_EQ(pixels_size(p), (std::pair<uint32_t, uint32_t>{3, 2}));
  const auto first = pixels_entry(p);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 3u);
  EXPECT_EQ(first->height, 2u);
  EXPECT_EQ(first->pixels->at(5), 7);
  EXPECT_EQ(pixels_entry(p)->id, first->id);  // the same frame is the same image

  p.frame->replace(3, 2, std::vector<uint8_t>(3 * 2 * 4, 9));
  const auto second = pixels_entry(p);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);    // a new frame is a new image
  EXPECT_EQ(first->pixels->at(5), 7);  // and the old one's pixels stay as they were

  p.frame->replace(3, 2, std::vector<uint8_t>(3 * 2 * 4 - 1));
  EXPECT_FALSE(pixels_entry(p));
}

}  // namespace
}  // namespace quon::media
