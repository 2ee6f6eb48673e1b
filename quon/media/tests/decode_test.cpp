// Image decoders against their oracles: ImageMagick for PNG, TIFF and JPEG, exiftool for
// orientation, png2icns for ICNS containers and a numpy chain for the mips.
#include <gtest/gtest.h>

#include <sstream>

#include "base/testing/temp_dir.h"
#include "os/appkit/icon.h"
#include "os/appkit/sim.h"
#include "quon/media/image.h"
#include "quon/media/tests/oracle.h"

namespace quon::media::image {
namespace {

using quon::media::testing::have_program;
using quon::media::testing::magick_rgba;
using quon::media::testing::read_bytes;
using quon::media::testing::run;
using quon::media::testing::write_bytes;

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string hex(std::span<const uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t v : b) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

// The numpy chain of the same input, level by level as "w h hex".
std::vector<std::string> reference_chain(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  base::testing::TempDir dir;
  const auto input = dir / "in.txt";
  std::ofstream(input) << w << " " << h << "\n" << hex(rgba) << "\n";
  const std::string out =
      run("/usr/bin/python3 " VORLANE_SOURCE_DIR "/quon/media/tests/mip_reference.py < '" +
          input.string() + "'");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> pattern(uint32_t w, uint32_t h, bool transparent) {
  std::vector<uint8_t> out(size_t{w} * h * 4);
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint32_t k = uint32_t(i / 4);
    out[i] = uint8_t(k * 73 + 11);
    out[i + 1] = uint8_t(k * 151 + 200);
    out[i + 2] = uint8_t(k * 29 + 90);
    out[i + 3] = transparent ? 0 : uint8_t(k % 3 == 0 ? 255 : k * 97 + 30);
  }
  return out;
}

TEST(BuildMips, MatchesTheLinearLightReferenceWithinOneCode) {
  if (run("/usr/bin/python3 -c 'import numpy' && echo yes") != "yes\n")
    GTEST_SKIP() << "python3 with numpy is the oracle";
  struct Case {
    uint32_t w, h;
    bool transparent;
    std::vector<std::pair<uint32_t, uint32_t>> levels;
  };
  const Case cases[] = {
      {3, 1, false, {{3, 1}, {1, 1}}},         {5, 2, false, {{5, 2}, {2, 1}, {1, 1}}},
      {4, 4, false, {{4, 4}, {2, 2}, {1, 1}}}, {7, 6, false, {{7, 6}, {3, 3}, {1, 1}}},
      {4, 2, true, {{4, 2}, {2, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w << "x" << c.h << (c.transparent ? " transparent" : ""));
    const std::vector<uint8_t> input = pattern(c.w, c.h, c.transparent);
    const auto chain = build_mips(c.w, c.h, input);
    ASSERT_TRUE(chain.has_value()) << chain.error();
    const std::vector<std::string> ref = reference_chain(c.w, c.h, input);
    ASSERT_EQ(chain->mips.size(), c.levels.size());
    ASSERT_EQ(ref.size(), c.levels.size());
    for (size_t l = 0; l < c.levels.size(); ++l) {
      const Mip& m = chain->mips[l];
      EXPECT_EQ(std::pair(m.width, m.height), c.levels[l]);
      std::istringstream line(ref[l]);
      uint32_t rw, rh;
      std::string rhex;
      line >> rw >> rh >> rhex;
      const std::vector<uint8_t> want = unhex(rhex);
      ASSERT_EQ(m.rgba.size(), want.size());
      // float sums against float64 ones: one code apart at most, as the tables round exactly.
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(int(m.rgba[i]), int(want[i]), 1) << "level " << l << " byte " << i;
      if (c.transparent) {
        for (uint8_t b : m.rgba)
          EXPECT_EQ(b, 0);
      }
    }
  }
}

TEST(BuildMips, OpaquePixelsKeepTheirBytesAndBadInputFails) {
  const std::vector<uint8_t> opaque{10, 200, 30, 255, 0, 0, 0, 255};
  const auto chain = build_mips(2, 1, opaque);
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(chain->mips[0].rgba, opaque);
  const std::string bad = "RGBA image dimensions or byte length are invalid";
  EXPECT_EQ(build_mips(2, 1, std::vector<uint8_t>(7)).error(), bad);
  EXPECT_EQ(build_mips(0, 1, {}).error(), bad);
  EXPECT_EQ(build_mips(8193, 1, std::vector<uint8_t>(8193 * 4)).error(), bad);
}

TEST(SrgbTables, EncodeRoundsInTheEncodedDomain) {
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(linear_to_srgb(srgb_to_linear(uint8_t(k))), k);
  EXPECT_EQ(linear_to_srgb(0.5f), 188);  // 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354, * 255 = 187.5
  EXPECT_EQ(linear_to_srgb(-1), 0);
  EXPECT_EQ(linear_to_srgb(2), 255);
}

std::string svg(double w, double h) {
  std::ostringstream s;
  s << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h
    << "'><rect width='" << w << "' height='" << h << "' fill='#ff0000'/></svg>";
  return s.str();
}

TEST(RasterizeSvg, SizesFollowTheDrawing) {
  struct Case {
    double w, h;
    uint32_t size;
    uint32_t pw, ph;
  };
  const Case cases[] = {
      {100, 50, 0, 200, 100},   // natural: ceil(2 * 100)
      {3000, 10, 0, 4096, 14},  // natural size clamped to 4096
      {10, 40, 64, 16, 64},
      {80, 40, 40, 40, 20},
  };
  for (const Case& c : cases) {
    const auto r = rasterize_svg(bytes_of(svg(c.w, c.h)), c.size);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::pair(r->width, r->height), std::pair(c.pw, c.ph)) << c.w << "x" << c.h;
  }
  const auto red = rasterize_svg(bytes_of(svg(4, 4)), 0);
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(std::vector<uint8_t>(red->rgba.begin(), red->rgba.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_TRUE(rasterize_svg(bytes_of("<svg"), 0).error().starts_with("SVG: "));
  EXPECT_EQ(rasterize_svg(std::vector<uint8_t>(33'554'433, ' '), 0).error(), "SVG is too large");
}

TEST(DecodeEncoded, BlanksThenAnAngleBracketAreSvgAtNaturalSize) {
  const std::string text = " \n\t" + svg(100, 50);
  const auto chain = decode_encoded(bytes_of(text));
  ASSERT_TRUE(chain.has_value()) << chain.error();
  EXPECT_EQ(chain->mips[0].width, 200u);
  EXPECT_EQ(chain->mips[0].height, 100u);
  struct Sniff {
    std::string bytes;
    bool svg;
  } cases[] = {{"\x1f\x8b", true}, {"\xef\xbb\xbf <svg", true}, {"  x<svg", false}, {"   ", false},
               {"", false},        {"\x89PNG", false}};
  for (const Sniff& c : cases)
    EXPECT_EQ(sniff_svg(bytes_of(c.bytes)), c.svg) << c.bytes;
  EXPECT_EQ(decode_encoded(bytes_of("GIF89a")).error(), "the image format could not be determined");
}

TEST(FromUrl, FileUrlsBecomePathsAndOthersAreRefused) {
  const std::string web =
      ": only web fetches URLs; on native fetch the bytes and call ImageCache::load";
  struct Case {
    std::string url, path, error;
  } cases[] = {
      {"file:///tmp/a%20b.png", "/tmp/a b.png", ""},
      {"file://localhost/tmp/a%20b.png", "/tmp/a b.png", ""},
      {"FILE:///tmp/x", "/tmp/x", ""},
      {"/tmp/plain.png", "/tmp/plain.png", ""},
      {"C:\\pictures\\a.png", "C:\\pictures\\a.png", ""},
      {"file://server/tmp/a.png", "", "file://server/tmp/a.png" + web},
      {"https://example.com/a.png", "", "https://example.com/a.png" + web},
      {"file:///tmp/%zz.png", "", "file:///tmp/%zz.png: not a valid file URL"},
      {"file:///tmp/a%2", "", "file:///tmp/a%2: not a valid file URL"},
      {"file:///tmp/a%00b.png", "", "file:///tmp/a%00b.png: not a valid file URL"},
      {"file:///tmp/%ff.png", "", "file:///tmp/%ff.png: not a valid file URL"},
  };
  for (const Case& c : cases) {
    const auto r = from_url(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error();
      EXPECT_EQ(*r, c.path);
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(DecodePath, ReadsFilesAndUrlsAndTakesTheSvgExtensionAtItsWord) {
  base::testing::TempDir dir;
  const std::string drawing = svg(8, 4);
  write_bytes(dir / "a b.svg", {drawing.begin(), drawing.end()});
  const auto url = decode(Url{16, "file://" + (dir / "a%20b.svg").string()});
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->mips[0].width, 16u);
  EXPECT_EQ(url->mips[0].height, 8u);
  write_bytes(dir / "logo.SVG", {'G', 'I', 'F'});
  EXPECT_TRUE(decode(Path{16, (dir / "logo.SVG").string()}).error().starts_with("SVG: "));
  const std::string missing = (dir / "missing.png").string();
  EXPECT_EQ(decode(Path{0, missing}).error(), missing + ": No such file or directory");
}

TEST(AppIcon, TheSystemIconIsDrawnAtTheSizeAskedAndUnpremultiplied) {
  os::appkit::sim::reset();
  base::testing::TempDir dir;
  struct Case {
    uint32_t size;
    std::string error;
  } cases[] = {{0, "app icon size must be 1..=1024 pixels"},
               {1025, "app icon size must be 1..=1024 pixels"},
               {32, ""},
               {512, ""}};
  for (const Case& c : cases) {
    const auto r = decode(Icon{c.size, (dir / "notes.txt").string()});
    if (!c.error.empty()) {
      EXPECT_EQ(r.has_value() ? "" : r.error(), c.error) << c.size;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::pair(r->mips[0].width, r->mips[0].height), std::pair(c.size, c.size));
  }
  // The outline is half covered: straight alpha keeps the document's own colour there.
  const auto raster = app_icon_rgba((dir / "notes.txt").string(), 256);
  ASSERT_TRUE(raster.has_value());
  const auto page = os::appkit::icon_for_file((dir / "notes.txt").string());
  const uint8_t* edge = &raster->rgba[(size_t{100} * 256 + 32) * 4];
  EXPECT_EQ(edge[3], 128);
  EXPECT_NEAR(edge[0], int(page->rgb >> 16), 1);
  EXPECT_EQ(app_icon_rgba("\xff", 16).error(), "app icon path is not UTF-8");
  os::appkit::sim::fail_icons(true);
  EXPECT_EQ(app_icon_rgba("/tmp", 16).error(), "NSWorkspace returned no icon");
  os::appkit::sim::reset();
  os::appkit::sim::fail_bitmaps(true);
  EXPECT_EQ(app_icon_rgba("/tmp", 16).error(), "could not allocate an icon bitmap");
  os::appkit::sim::reset();
}

class MagickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("convert")) GTEST_SKIP() << "ImageMagick's convert is the oracle";
  }
  base::testing::TempDir dir;
};

TEST_F(MagickTest, PngAndTiffLevelZeroEqualItsDecode) {
  struct Case {
    const char* name;
    const char* make;  // convert arguments before the file name
  } cases[] = {
      {"rgb.png", "-size 37x23 gradient:red-blue -depth 8"},
      {"rgba.png", "-size 19x11 gradient:#ff000080-#00ff00ff -depth 8"},
      {"palette.png", "-size 9x7 pattern:checkerboard -colors 4 -type Palette"},
      {"gray.png", "-size 16x5 gradient:black-white -colorspace Gray -depth 8"},
      {"rgb.tif", "-size 31x17 gradient:yellow-navy -depth 8 -compress lzw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    ASSERT_EQ(std::system(("convert " + std::string(c.make) + " '" + path.string() + "'").c_str()),
              0);
    const auto raster = decode_raster(read_bytes(path));
    ASSERT_TRUE(raster.has_value()) << raster.error();
    const std::vector<uint8_t> want = magick_rgba(path);
    ASSERT_EQ(raster->rgba.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(int(raster->rgba[i]), int(want[i])) << "byte " << i;
    // Level 0 keeps opaque bytes and premultiplies the rest; the straight decode is the input.
    const auto chain = decode(Path{0, path.string()});
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->mips[0].rgba,
              build_mips(raster->width, raster->height, raster->rgba)->mips[0].rgba);
  }
}

TEST_F(MagickTest, JpegIsWithinOneStepAndOrientationSixTurnsIt) {
  const auto path = dir / "photo.jpg";
  ASSERT_EQ(
      std::system(
          ("convert -size 40x20 gradient:red-blue -quality 95 '" + path.string() + "'").c_str()),
      0);
  const auto plain = decode_raster(read_bytes(path));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const std::vector<uint8_t> want = magick_rgba(path);
  ASSERT_EQ(plain->rgba.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(int(plain->rgba[i]), int(want[i]), 1) << i;
  if (!have_program("exiftool")) GTEST_SKIP() << "exiftool writes the orientation";
  ASSERT_EQ(
      std::system(
          ("exiftool -q -overwrite_original -Orientation=6 -n '" + path.string() + "'").c_str()),
      0);
  const auto turned = decode_raster(read_bytes(path));
  ASSERT_TRUE(turned.has_value()) << turned.error();
  EXPECT_EQ(std::pair(turned->width, turned->height), std::pair(20u, 40u));
  const std::vector<uint8_t> oriented = magick_rgba(path, true);
  ASSERT_EQ(turned->rgba.size(), oriented.size());
  for (size_t i = 0; i < oriented.size(); ++i)
    ASSERT_NEAR(int(turned->rgba[i]), int(oriented[i]), 1) << i;
}

TEST_F(MagickTest, RasterLimitsRefuseWideImages) {
  const auto path = dir / "wide.png";
  ASSERT_EQ(std::system(("convert -size 9000x1 xc:red '" + path.string() + "'").c_str()), 0);
  const auto r = decode_raster(read_bytes(path));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("limit"), std::string::npos) << r.error();
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}

// An ICNS container of the given entries (type, data), laid out as the format has it.
std::vector<uint8_t> icns(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> body;
  for (const auto& [type, data] : entries) {
    body.insert(body.end(), type.begin(), type.end());
    put_be32(body, uint32_t(data.size() + 8));
    body.insert(body.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> out{'i', 'c', 'n', 's'};
  put_be32(out, uint32_t(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST_F(MagickTest, IcnsPicksItsLargestPngEntry) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  for (const auto& [type, size] : {std::pair{"icp4", 16}, {"ic09", 512}, {"ic08", 256}}) {
    const auto png = dir / ("icon" + std::to_string(size) + ".png");
    const std::string side = std::to_string(size);
    ASSERT_EQ(std::system(("convert -size " + side + "x" + side +
                           " xc:#3366cc 'PNG32:" + png.string() + "'")
                              .c_str()),
              0);
    entries.emplace_back(type, read_bytes(png));
  }
  const auto chain = decode_encoded(icns(entries));
  ASSERT_TRUE(chain.has_value()) << chain.error();
  EXPECT_EQ(chain->mips[0].width, 512u);
  EXPECT_EQ(chain->mips[0].height, 512u);
  const std::string none = "invalid ICNS container or no supported PNG representation";
  EXPECT_EQ(decode_encoded(icns({{"is32", {1, 2, 3, 4}}})).error(), none);
  std::vector<uint8_t> short_total = icns(entries);
  short_total.push_back(0);  // the declared length no longer matches the data
  EXPECT_EQ(decode_encoded(short_total).error(), none);
  // png2icns stores its 256- and 512-pixel entries as JPEG 2000 and the 16-pixel one as
  // packed ARGB, none of which is PNG.
  if (!have_program("png2icns")) return;
  std::string inputs;
  for (int size : {16, 512, 256})
    inputs += " '" + (dir / ("icon" + std::to_string(size) + ".png")).string() + "'";
  const auto made = dir / "made.icns";
  ASSERT_EQ(std::system(("png2icns '" + made.string() + "'" + inputs + " >/dev/null").c_str()), 0);
  EXPECT_EQ(decode_encoded(read_bytes(made)).error(), none);
}

}  // namespace
}  // namespace quon::media::image
