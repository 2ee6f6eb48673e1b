// Cropping frames, resolving --crop against a window's elements, and the contact strip's grid.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"
#include "quon/tooling/crop.h"
#include "quon/tooling/strip.h"

namespace quon::tooling {
namespace {

using crop::PixelRect;
using element::ElementInfo;

// A frame whose pixel (x, y) is (x, y, 7, 255), so every cut shows where it came from.
std::vector<uint8_t> coords(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t{y} * w + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 7;
      p[3] = 255;
    }
  return f;
}

std::array<uint8_t, 4> at(const std::vector<uint8_t>& img, uint32_t w, uint32_t x, uint32_t y) {
  const uint8_t* p = &img[(size_t{y} * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Crop, CopiesTheRectanglesRows) {
  const auto frame = coords(10, 6);
  const auto cut = crop::crop(frame, 10, {3, 2, 4, 3});
  ASSERT_EQ(cut.size(), 4u * 3 * 4);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(at(cut, 4, x, y), (std::array<uint8_t, 4>{uint8_t(3 + x), uint8_t(2 + y), 7, 255}));
}

TEST(PixelRect, ScalesOutwardsAndClipsToTheFrame) {
  struct Case {
    motion::Rect points;
    std::optional<PixelRect> expected;
  };
  const Case cases[] = {
      {{10, 5, 20, 10}, PixelRect{20, 10, 40, 20}},
      {{0.3f, 0.3f, 1, 1}, PixelRect{0, 0, 3, 3}},     // floor and ceil at scale 2
      {{90, 40, 30, 30}, PixelRect{180, 80, 20, 20}},  // half outside: its visible part
      {{-10, -10, 15, 15}, PixelRect{0, 0, 10, 10}},
      {{150, 10, 10, 10}, std::nullopt},  // wholly outside
      {{10, 10, 0, 10}, std::nullopt},    // empty
  };
  for (const Case& c : cases)
    EXPECT_EQ(crop::pixel_rect(c.points, 200, 100, 2), c.expected) << c.points.x;
}

ElementInfo record(std::string path, std::optional<std::string> key, motion::Rect rect,
                   bool exiting = false) {
  ElementInfo r;
  r.path = std::move(path);
  r.key = std::move(key);
  r.rect = rect;
  r.exiting = exiting;
  return r;
}

// --crop KEY goes with --snap.
std::vector<std::string> with_snap(std::vector<std::string> args) {
  args.insert(args.end(), {"--snap", "s.png"});
  return args;
}

TEST(Resolve, TheCropKeyOrThePlaygroundsStage) {
  const std::vector<ElementInfo> elements = {
      record("root", "root", {0, 0, 100, 50}),
      record("root/old", "card", {0, 0, 10, 10}, true),  // leaving: never picked
      record("root/card", "card", {10, 10, 20, 10}),
      record("root/playground-stage-3", "playground-stage-3", {50, 0, 50, 50}),
      record("root/playground-stage-3/inner", "inner", {60, 10, 5, 5}),
      record("root/gone", "gone", {500, 500, 5, 5}),
  };
  struct Case {
    std::vector<std::string> args;
    std::optional<PixelRect> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--crop", "card"}, PixelRect{20, 20, 40, 20}},
      {{"--crop", "root/card"}, PixelRect{20, 20, 40, 20}},
      {{"--playground"}, PixelRect{100, 0, 100, 100}},
      {{"--playground", "--crop", "inner"}, PixelRect{120, 20, 10, 10}},
      {{"--playground", "--whole-window"}, std::nullopt},
      {{"--playground", "--whole-window", "--crop", "card"}, PixelRect{20, 20, 40, 20}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crop::resolve(elements, Args::parse_from(with_snap(c.args)), 200, 100, 2), c.expected)
        << ::testing::PrintToString(c.args);

  // Without a stage, --playground searches the whole window.
  const std::vector<ElementInfo> plain(elements.begin(), elements.begin() + 3);
  EXPECT_EQ(crop::resolve(plain, Args::parse_from(with_snap({"--playground", "--crop", "card"})),
                          200, 100, 2),
            (PixelRect{20, 20, 40, 20}));
}

TEST(ResolveDeathTest, ACropThatCannotBeHonouredStopsTheRun) {
  const std::vector<ElementInfo> elements = {
      record("root", "root", {0, 0, 100, 50}),
      record("root/card", "card", {10, 10, 20, 10}),
      record("root/playground-stage-0", "playground-stage-0", {50, 0, 50, 50}),
      record("root/playground-stage-0/gone", "gone", {500, 500, 5, 5}),
  };
  const auto run = [&](std::vector<std::string> a) {
    (void)crop::resolve(elements, Args::parse_from(with_snap(a)), 200, 100, 2);
  };
  EXPECT_EXIT(run({"--crop", "nothing"}), ::testing::ExitedWithCode(2),
              "^--crop nothing: no element has that key or path\n$");
  EXPECT_EXIT(run({"--crop", "gone"}), ::testing::ExitedWithCode(2),
              "^--crop gone: the element is empty or outside the frame\n$");
  EXPECT_EXIT(run({"--playground", "--crop", "card"}), ::testing::ExitedWithCode(2),
              "^--crop card: no element on the playground's stage has that key or path; "
              "--whole-window searches the whole window\n$");
  EXPECT_EXIT(run({"--playground", "--crop", "gone"}), ::testing::ExitedWithCode(2),
              "^--crop gone: the element is empty or outside the frame\n$");
}

TEST(StripGeometry, TilesAndGrids) {
  // 4 points at scale 2 is an 8-pixel gap; 1.5 × 4 truncates to 6.
  EXPECT_EQ(strip::gap(2), 8u);
  EXPECT_EQ(strip::gap(1.7f), 6u);
  const auto crops =
      strip::pixel_crops(std::vector<std::array<float, 4>>{{0, 0, 50, 20}, {10.25f, 0, 30, 10}}, 2);
  EXPECT_EQ(crops, (std::vector<PixelRect>{{0, 0, 100, 40}, {21, 0, 60, 20}}));
  const auto tile = strip::tile_size(640, 480, crops, 8);
  EXPECT_EQ(tile, (std::pair<uint32_t, uint32_t>{100, 68}));
  EXPECT_EQ(strip::tile_size(640, 480, {}, 8), (std::pair<uint32_t, uint32_t>{640, 480}));
  EXPECT_EQ(strip::strip_size({200, 128}, 5, 10, 8),
            (std::pair<uint32_t, uint32_t>{200 * 5 + 8 * 4, 128}));
  EXPECT_EQ(strip::strip_size({200, 128}, 5, 2, 8),
            (std::pair<uint32_t, uint32_t>{200 * 2 + 8, 128 * 3 + 8 * 2}));
}

TEST(StripTile, CropsStackLeftAlignedOverGrey) {
  // Crops 100 and 60 wide, 40 and 20 high at scale 2: 200 × 128 (80 + 8 + 40).
  const auto frame = coords(250, 120);
  const auto rects =
      strip::pixel_crops(std::vector<std::array<float, 4>>{{0, 0, 100, 40}, {10, 10, 60, 20}}, 2);
  ASSERT_EQ(strip::tile_size(250, 120, rects, strip::gap(2)),
            (std::pair<uint32_t, uint32_t>{200, 128}));
  const auto t = strip::tile(frame, 250, 120, rects, strip::gap(2));
  ASSERT_EQ(t.size(), 200u * 128 * 4);
  const std::array<uint8_t, 4> grey = strip::kBackground;
  EXPECT_EQ(at(t, 200, 5, 6), (std::array<uint8_t, 4>{5, 6, 7, 255}));     // first crop
  EXPECT_EQ(at(t, 200, 100, 82), grey);                                    // in the gap
  EXPECT_EQ(at(t, 200, 0, 88), (std::array<uint8_t, 4>{20, 20, 7, 255}));  // second, at column 0
  EXPECT_EQ(at(t, 200, 119, 107), (std::array<uint8_t, 4>{139, 39, 7, 255}));
  EXPECT_EQ(at(t, 200, 120, 100), grey);  // right of the narrower crop
  // No crops: the frame itself.
  EXPECT_EQ(strip::tile(frame, 250, 120, {}, 8), frame);
}

TEST(StripTileDeathTest, ACropOutsideTheFrameStops) {
  const auto frame = coords(10, 10);
  const std::vector<PixelRect> rects = {{5, 5, 6, 2}};
  EXPECT_EXIT((void)strip::tile(frame, 10, 10, rects, 8), ::testing::ExitedWithCode(2),
              "^--crop outside the frame\n$");
}

TEST(WriteStrip, FiveTilesInTwoColumnsLeaveTheLastRowGrey) {
  const base::testing::TempDir dir;
  std::vector<strip::Tile> tiles;
  for (uint8_t k = 0; k < 5; ++k)
    tiles.push_back(strip::Tile(3 * 2 * 4, k));  // tile k: every byte k
  strip::write_strip(dir / "s" / "strip.png", tiles, 3, 2, {}, 1, 2);
  // libpng, not our encoder, reads it back.
  const auto image = gpu::testing::read_png((dir / "s" / "strip.png").string());
  ASSERT_TRUE(image);
  const uint32_t w = image->width;
  const auto& px = image->rgba;
  ASSERT_EQ(w, 3u * 2 + 1);
  ASSERT_EQ(image->height, 2u * 3 + 2);
  const std::array<uint8_t, 4> grey = strip::kBackground;
  EXPECT_EQ(at(px, w, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(at(px, w, 4, 1), (std::array<uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(at(px, w, 3, 0), grey);  // the gap between columns
  EXPECT_EQ(at(px, w, 0, 3), (std::array<uint8_t, 4>{2, 2, 2, 2}));
  EXPECT_EQ(at(px, w, 2, 7), (std::array<uint8_t, 4>{4, 4, 4, 4}));
  EXPECT_EQ(at(px, w, 5, 7), grey);  // beside the lone last tile

  strip::write_strip(dir / "none.png", {}, 3, 2, {}, 1, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
}

}  // namespace
}  // namespace quon::tooling
