#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "quon/gpu/testing/golden.h"
#include "quon/render/offscreen.h"
#include "quon/window/desktop/composite.h"

namespace quon::window::desktop {
namespace {

std::filesystem::path dir() {
  auto d =
      std::filesystem::path(::testing::TempDir()) /
      ("backdrop_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::create_directories(d);
  return d;
}

// Pixel (x, y) of an image whose columns and rows can be told apart.
std::array<uint8_t, 4> pattern(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x % 251), static_cast<uint8_t>(y % 241),
          static_cast<uint8_t>((x / 251) * 16 + y / 241), 255};
}

std::filesystem::path write(const std::string& name, uint32_t w, uint32_t h,
                            std::array<uint8_t, 4> (*pixel)(uint32_t, uint32_t)) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto p = pixel(x, y);
      std::copy(p.begin(), p.end(), px.begin() + (size_t{y} * w + x) * 4);
    }
  auto path = dir() / name;
  EXPECT_TRUE(render::write_png(path, w, h, px));
  return path;
}

TEST(CoverCrop, KeepsTheCentreWithTheOutputsAspect) {
  struct Case {
    uint32_t iw, ih, ow, oh;
    Crop crop;
  } cases[] = {
      {3000, 1000, 1000, 1000, {1000, 0, 1000, 1000}},
      {1000, 3000, 1000, 1000, {0, 1000, 1000, 1000}},
      {1920, 1080, 1000, 1000, {420, 0, 1080, 1080}},
      {640, 400, 320, 200, {0, 0, 640, 400}},        // same aspect: not cropped
      {1001, 1000, 1000, 1000, {0, 0, 1000, 1000}},  // 1 pixel wider, halved in integers
      {1003, 1000, 1000, 1000, {1, 0, 1000, 1000}},
      {5, 1000, 1000, 1, {0, 499, 5, 1}},  // 5 / 1000 rounds to 0, clamped to 1
      {16384, 1, 1, 1, {8191, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cover_crop(c.iw, c.ih, c.ow, c.oh), c.crop) << c.iw << "x" << c.ih;
  }
}

TEST(Backdrop, AWideImageIsCroppedToItsMiddleWithoutResampling) {
  const auto path = write("wide.png", 3000, 1000, pattern);
  auto px = prepare_backdrop(path, 1000, 1000);
  ASSERT_TRUE(px) << px.error();
  ASSERT_EQ(px->size(), 1000u * 1000 * 4);
  for (uint32_t y : {0u, 1u, 500u, 999u}) {
    for (uint32_t x : {0u, 1u, 250u, 999u}) {
      const auto want = pattern(1000 + x, y);
      const uint8_t* got = &(*px)[(size_t{y} * 1000 + x) * 4];
      EXPECT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), want) << x << "," << y;
    }
  }
}

TEST(Backdrop, IsPremultipliedAndMadeOpaque) {
  const auto path = write("alpha.png", 4, 1, [](uint32_t x, uint32_t) {
    const std::array<uint8_t, 4> px[] = {
        {200, 100, 50, 128}, {255, 255, 255, 0}, {255, 255, 255, 255}, {1, 254, 255, 1}};
    return px[x];
  });
  auto got = prepare_backdrop(path, 4, 1);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<uint8_t>{100, 50, 25, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 1,
                                        255}));
}

TEST(Backdrop, SidesUpToTheLimitLoadAndLargerOnesAreRefused) {
  const auto ok = write("edge.png", 16384, 1, pattern);
  EXPECT_TRUE(prepare_backdrop(ok, 1, 1));
  const auto big = write("big.png", 1, 16385, pattern);
  auto r = prepare_backdrop(big, 1, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            big.string() + ": 1x16385 pixels; a backdrop is at most 16384 pixels a side");
}

TEST(Backdrop, UnreadableFilesReportThePathAndTheReason) {
  const auto missing = dir() / "missing.png";
  auto r = prepare_backdrop(missing, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), missing.string() + ": No such file or directory");

  const auto broken = dir() / "broken.png";
  std::ofstream(broken) << "not a picture";
  r = prepare_backdrop(broken, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(broken.string() + ": ")) << r.error();
  EXPECT_GT(r.error().size(), broken.string().size() + 2);

  const auto odd = dir() / "picture.xyz";
  std::ofstream(odd) << "data";
  r = prepare_backdrop(odd, 4, 4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), odd.string() + ": the image format could not be determined");
}

TEST(Backdrop, AnImageWithoutPixelsIsRefused) {
  // The decoder takes a header that states a side of 0; its picture once sized the output.
  for (const char* header : {"P6 0 4 255\n", "P6 4 0 255\n", "P5 > 3 255\n"}) {
    SCOPED_TRACE(header);
    const auto empty = dir() / "empty.ppm";
    std::ofstream(empty) << header << std::string(48, 'x');
    const std::string error = empty.string() + ": the image has no pixels";
    const auto size = backdrop_size(empty);
    ASSERT_FALSE(size) << size->first << "x" << size->second;
    EXPECT_EQ(size.error(), error);
    const auto pixels = prepare_backdrop(empty, 4, 4);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error(), error);
  }
}

TEST(Backdrop, OtherFormatsAreReadByTheirExtension) {
  std::vector<uint8_t> px(16 * 8 * 3, 0);
  for (size_t i = 0; i < px.size(); i += 3) {
    px[i] = 200;
    px[i + 1] = 40;
    px[i + 2] = 90;
  }
  const auto bmp = dir() / "flat.BMP";
  ASSERT_TRUE(stbi_write_bmp(bmp.c_str(), 16, 8, 3, px.data()));
  auto got = prepare_backdrop(bmp, 16, 8);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((std::vector<uint8_t>(got->begin(), got->begin() + 4)),
            (std::vector<uint8_t>{200, 40, 90, 255}));
}

TEST(Backdrop, IsResampledToTheOutputWithACatmullRomFilter) {
  // A flat image stays flat whatever the filter; a checker shows the interpolation.
  const auto flat = write("flat.png", 7, 5, [](uint32_t, uint32_t) {
    return std::array<uint8_t, 4>{90, 120, 200, 255};
  });
  auto f = prepare_backdrop(flat, 21, 15);
  ASSERT_TRUE(f) << f.error();
  for (size_t i = 0; i < f->size(); i += 4)
    ASSERT_EQ((std::vector<uint8_t>(f->begin() + i, f->begin() + i + 4)),
              (std::vector<uint8_t>{90, 120, 200, 255}));
  const auto checker = write("checker.png", 16, 10, [](uint32_t x, uint32_t y) {
    const bool on = (x / 2 + y / 2) % 2 == 0;
    return std::array<uint8_t, 4>{static_cast<uint8_t>(on ? 230 : 30), 90,
                                  static_cast<uint8_t>(x * 16), 255};
  });
  auto c = prepare_backdrop(checker, 96, 48);  // cropped to 16 x 8, scaled by 6
  ASSERT_TRUE(c) << c.error();
  gpu::testing::expect_golden(
      {96, 48, *c}, std::string(VORLANE_SOURCE_DIR) + "/quon/window/desktop/tests/goldens",
      "backdrop_resampled");
}

}  // namespace
}  // namespace quon::window::desktop
