// The HUD's icon: the artwork's frame, the rewrite into a gradient seen through a mask, the
// cache key checked with b3sum, and the cached raster against rsvg-convert's.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/desktop/hud/hud.h"
#include "base/testing/command_output.h"
#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "quon/media/pixels.h"

namespace vorlane::hud {
namespace icon_test {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(HudIcon, TheArtworkIsASquareOfBlackShapesWithOneDefs) {
  const std::string_view svg = icon_svg();
  for (const char* attribute :
       {"width=\"1080\"", "height=\"1080\"", "viewBox=\"0 0 810 809.999993\""})
    EXPECT_NE(svg.find(attribute), std::string_view::npos) << attribute;
  EXPECT_EQ(count(svg, "</defs>"), 1u);
  EXPECT_GT(count(svg, "fill=\"#000000\""), 0u);
  EXPECT_EQ(count(svg, "#ffffff"), 0u);
}

TEST(HudIcon, TheRewriteMasksTheAccentGradientWithTheShapesInWhite) {
  const std::string svg =
      "<svg a=\"1\"><defs><x/></defs><p fill=\"#000000\"/><g>#000000#000000"
      "</g></svg>\n<!-- </svg> -->tail</svg>";
  const std::string want =
      "<svg a=\"1\"><defs><x/>"
      "<linearGradient id=\"hud-accent\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" "
      "x2=\"0\" y2=\"810\"><stop offset=\"0\" stop-color=\"rgb(140,230,228)\" "
      "stop-opacity=\"0.96\"/><stop offset=\"1\" stop-color=\"rgb(95,185,191)\" "
      "stop-opacity=\"0.98\"/></linearGradient>"
      "<mask id=\"hud-mask\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"810\" "
      "height=\"810\"><p fill=\"#ffffff\"/><g>#ffffff#ffffff</g></svg>\n<!-- </svg> -->tail"
      "</mask></defs><rect x=\"0\" y=\"0\" width=\"810\" height=\"810\" fill=\"url(#hud-accent)\" "
      "mask=\"url(#hud-mask)\"/></svg>";
  EXPECT_EQ(icon_mask_svg(svg), want) << "up to the first </defs>, the body to the last </svg>";

  const std::string real = icon_mask_svg(icon_svg());
  EXPECT_EQ(count(real, "#000000"), 0u);
  EXPECT_EQ(count(real, "#ffffff"), count(icon_svg(), "#000000"));
  EXPECT_EQ(count(real, "</defs>"), 1u);
}

TEST(HudIconDeath, ArtworkWithoutDefsOrAClosingTagIsAProgrammingError) {
  EXPECT_DEATH(icon_mask_svg("<svg><g/></svg>"), "svg with <defs>");
  EXPECT_DEATH(icon_mask_svg("<svg><defs></defs><g/>"), "closed svg");
}

// PNG bytes decoded by libpng as straight RGBA8.
std::vector<uint8_t> read_png(const std::filesystem::path& path, uint32_t& w, uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return out;
}

double srgb_decode(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double srgb_encode(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class HudAssetsTest : public ::testing::Test {
 protected:
  base::testing::TempDir dir;
};

// The cache key is BLAKE3 over "quon-svg", a zero byte, the pixel size as four little-endian
// bytes and the text; b3sum computes it from the same bytes on disk.
TEST_F(HudAssetsTest, TheIconIsCachedUnderItsBlake3KeyAtFortyPixels) {
  if (!have("b3sum")) GTEST_SKIP() << "b3sum is the oracle";
  HudAssets assets([] {}, 2);
  ASSERT_TRUE(assets.icon.wait());
  EXPECT_EQ(*assets.icon.wait(), (std::pair<uint32_t, uint32_t>{40, 40}));
  const std::string text = icon_mask_svg(icon_svg());
  const std::filesystem::path keyed = dir.path() / "keyed";
  {
    std::ofstream out(keyed, std::ios::binary);
    out.write("quon-svg\0", 9);
    const char size[4] = {40, 0, 0, 0};
    out.write(size, 4);
    out.write(text.data(), std::streamsize(text.size()));
  }
  const std::string hash =
      base::testing::command_output("b3sum --no-names " + keyed.string()).substr(0, 64);
  std::string ours;
  char hex[3];
  for (uint8_t b : assets.icon.state()->key) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    ours += hex;
  }
  EXPECT_EQ(ours, hash);
}

// The cache keeps level 0 premultiplied in linear light and sRGB-encoded; rsvg-convert writes
// straight sRGB. Its pixels converted here in double precision and rounded must match within
// one step of 255: both start from the same cairo coverage, and each side rounds once.
TEST_F(HudAssetsTest, TheRasterisedIconAgreesWithRsvgConvert) {
  if (!have("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is the oracle";
  HudAssets assets([] {}, 2);
  ASSERT_TRUE(assets.icon.wait());
  const auto& result = assets.icon.state()->wait();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const quon::media::image::Decoded>>(result));
  const auto& mip =
      std::get<std::shared_ptr<const quon::media::image::Decoded>>(result)->mips.at(0);

  const std::filesystem::path svg = dir.path() / "icon.svg", png = dir.path() / "icon.png";
  std::ofstream(svg) << icon_mask_svg(icon_svg());
  ASSERT_EQ(
      std::system(("rsvg-convert -w 40 -h 40 -o " + png.string() + " " + svg.string()).c_str()), 0);
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> ref = read_png(png, w, h);
  ASSERT_EQ(w, 40u);
  ASSERT_EQ(h, 40u);
  ASSERT_EQ(mip.width, 40u);
  ASSERT_EQ(mip.height, 40u);

  int worst = 0;
  size_t covered = 0;
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    const uint8_t* r = &ref[p * 4];
    const uint8_t* o = &mip.rgba[p * 4];
    const double a = r[3] / 255.0;
    worst = std::max(worst, std::abs(int(o[3]) - int(r[3])));
    for (int c = 0; c < 3; ++c) {
      const int want = int(std::lround(255 * srgb_encode(a * srgb_decode(r[c] / 255.0))));
      worst = std::max(worst, std::abs(int(o[c]) - want));
    }
    if (r[3] > 200) ++covered;
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(covered, 150u) << "the shapes show through the mask";
}

TEST_F(HudAssetsTest, TheIconSlotShowsTheRasterisedIcon) {
  HudAssets assets([] {}, 2);
  HudState s;
  s.phase = Phase::Shown;
  const El root = view(s, &assets);
  ASSERT_EQ(root.children_.size(), 1u);
  const El& icon = root.children_[0].children_.at(1);
  ASSERT_EQ(*icon.key_, "hud-icon");
  ASSERT_EQ(icon.children_.size(), 1u);
  const El& picture = icon.children_[0];
  ASSERT_TRUE(picture.visual && picture.visual->pixels);
  EXPECT_EQ(picture.visual->pixels->id, assets.icon.pixels().id) << "the icon's own source";
  // The cache settles the result before it fills the source, which then wakes its views.
  EXPECT_TRUE(base::testing::eventually([&] {
    return quon::media::pixels_size(*picture.visual->pixels) ==
           std::pair<uint32_t, uint32_t>{40, 40};
  }));
}

}  // namespace icon_test
}  // namespace vorlane::hud
