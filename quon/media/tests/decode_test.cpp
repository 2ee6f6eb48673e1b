// Image decoders against their oracles: ImageMagick for PNG, TIFF and JPEG, exiftool for
// orientation, png2icns for ICNS containers and a numpy chain for the mips; and their limits,
// checked in children whose address space is bounded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
      {"file:///tmp/a%00b.png", std::string("/tmp/a\0b.png", 12), ""},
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

TEST(DecodePath, UnreadablePathsFailWithThePathAndTheSystemsError) {
  base::testing::TempDir dir;
  const std::string folder = (dir / "pictures").string();
  std::filesystem::create_directory(folder);
  // A PNG the NUL would otherwise lead to, and hand to the SVG reader for the rest of the name.
  write_bytes(dir / "a b.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  const std::string cut = (dir / "a b.png").string() + std::string(1, '\0') + ".svg";
  const std::string escaped = (dir / "a b.png").string() + std::string(1, '\0') + "b.png";
  struct Case {
    ImageSource source;
    std::string error;
  };
  const Case cases[] = {
      {Path{0, folder}, folder + ": Is a directory"},
      {Url{0, "file://" + folder}, folder + ": Is a directory"},
      {Path{16, cut}, cut + ": Invalid argument"},
      {Url{0, "file://" + (dir / "a%20b.png").string() + "%00b.png"},
       escaped + ": Invalid argument"},
  };
  for (const Case& c : cases) {
    const auto r = decode(c.source);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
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

TEST_F(MagickTest, UnassociatedAlphaInTiffKeepsItsColour) {
  // Nearly transparent pixels are where premultiplying into 8 bits loses the colour.
  struct Case {
    const char* name;
    const char* make;
    int tolerance;  // ImageMagick takes 16-bit 3991 to 15, not to 3991 / 257 = 15.53 rounded
  } cases[] = {
      {"faint8.tif", "-size 2x1 xc:'rgba(200,100,50,0.011765)' -depth 8", 0},
      {"faint16.tif", "-size 2x1 xc:'rgba(200,100,50,0.011765)' -depth 16", 1},
      {"ramp8.tif", "-size 23x5 gradient:'rgba(200,100,50,0.01)-rgba(10,240,90,1)' -depth 8", 0},
      {"ramp16.tif", "-size 23x5 gradient:'rgba(200,100,50,0.01)-rgba(10,240,90,1)' -depth 16", 1},
      {"tiled.tif",
       "-size 21x9 gradient:'rgba(200,100,50,0.01)-rgba(10,240,90,1)' -depth 8 "
       "-define tiff:tile-geometry=16x16",
       0},
      {"gray16.tif",
       "-size 9x3 gradient:'rgba(200,200,200,0.01)-rgba(30,30,30,0.9)' -colorspace Gray -depth 16",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    ASSERT_EQ(std::system(("convert " + std::string(c.make) +
                           " -alpha on -define tiff:alpha=unassociated -compress zip '" +
                           path.string() + "'")
                              .c_str()),
              0);
    const auto raster = decode_raster(read_bytes(path));
    ASSERT_TRUE(raster.has_value()) << raster.error();
    const std::vector<uint8_t> want = magick_rgba(path);
    ASSERT_EQ(raster->rgba.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(int(raster->rgba[i]), int(want[i]), c.tolerance) << "byte " << i;
  }
  const auto faint = decode_raster(read_bytes(dir / "faint8.tif"));
  EXPECT_EQ(std::vector<uint8_t>(faint->rgba.begin(), faint->rgba.begin() + 4),
            (std::vector<uint8_t>{200, 100, 50, 3}));
}

// The bytes without the JPEG segment of the given marker (APP14 is Adobe's).
std::vector<uint8_t> without_segment(std::vector<uint8_t> jpeg, uint8_t marker) {
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    if (jpeg[at] != 0xFF) break;
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == marker) {
      jpeg.erase(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + 2 + length));
      continue;
    }
    if (jpeg[at + 1] == 0xDA) break;
    at += 2 + length;
  }
  return jpeg;
}

TEST_F(MagickTest, CmykJpegsAreDecodedWithAdobesInversion) {
  const auto path = dir / "cmyk.jpg";
  ASSERT_EQ(std::system(("convert -size 24x16 gradient:orange-navy -colorspace CMYK -quality 95 '" +
                         path.string() + "'")
                            .c_str()),
            0);
  const std::vector<uint8_t> bytes = read_bytes(path);
  const auto r = decode_raster(bytes);
  ASSERT_TRUE(r.has_value()) << r.error();
  const std::vector<uint8_t> want = magick_rgba(path);
  ASSERT_EQ(r->rgba.size(), want.size());
  // One step for the IDCT, as for RGB JPEGs, and one for rounding the ink product.
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_NEAR(int(r->rgba[i]), int(want[i]), 2) << i;
  // Without Adobe's segment the samples are plain ink: white paper stored inverted (all 255)
  // is then full ink of every colour, black.
  const auto white = dir / "white.jpg";
  ASSERT_EQ(std::system(("convert -size 8x8 xc:white -colorspace CMYK -quality 100 '" +
                         white.string() + "'")
                            .c_str()),
            0);
  const auto paper = decode_raster(read_bytes(white));
  ASSERT_TRUE(paper.has_value()) << paper.error();
  EXPECT_NEAR(paper->rgba[0], 255, 1);
  const auto ink = decode_raster(without_segment(read_bytes(white), 0xEE));
  ASSERT_TRUE(ink.has_value()) << ink.error();
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(ink->rgba[size_t(c)], 0, 1);
  EXPECT_EQ(ink->rgba[3], 255);
}

TEST_F(MagickTest, RasterLimitsRefuseWideImages) {
  const auto path = dir / "wide.png";
  ASSERT_EQ(std::system(("convert -size 9000x1 xc:red '" + path.string() + "'").c_str()), 0);
  const auto r = decode_raster(read_bytes(path));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("limit"), std::string::npos) << r.error();
}

// A little-endian TIFF of one uncompressed 8-bit RGB image stored as a single 16 by 16 tile;
// the pixels outside the image are the tile's padding.
std::vector<uint8_t> one_tile_tiff(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t entries = 11, bits_at = 8 + 2 + entries * 12 + 4, tile_at = bits_at + 6;
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    if (type == 3 && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  u16(entries);
  entry(256, 3, 1, w);            // ImageWidth
  entry(257, 3, 1, h);            // ImageLength
  entry(258, 3, 3, bits_at);      // BitsPerSample 8, 8, 8
  entry(259, 3, 1, 1);            // no compression
  entry(262, 3, 1, 2);            // RGB
  entry(277, 3, 1, 3);            // SamplesPerPixel
  entry(284, 3, 1, 1);            // contiguous
  entry(322, 3, 1, 16);           // TileWidth
  entry(323, 3, 1, 16);           // TileLength
  entry(324, 4, 1, tile_at);      // TileOffsets
  entry(325, 4, 1, 16 * 16 * 3);  // TileByteCounts
  u32(0);
  for (int i = 0; i < 3; ++i)
    u16(8);
  std::vector<uint8_t> tile(16 * 16 * 3);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(&tile[y * 16 * 3], &rgb[y * w * 3], w * 3);
  out.insert(out.end(), tile.begin(), tile.end());
  return out;
}

TEST(DecodeEncoded, AnUncompressedImageInOneTileIsRead) {
  const uint32_t w = 13, h = 7;
  std::vector<uint8_t> rgb, want;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t px[3] = {uint8_t(x * 19), uint8_t(y * 36), uint8_t((x + y) * 9)};
      rgb.insert(rgb.end(), px, px + 3);
      want.insert(want.end(), px, px + 3);
      want.push_back(255);
    }
  }
  const auto r = decode_raster(one_tile_tiff(w, h, rgb));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(std::pair(r->width, r->height), std::pair(w, h));
  EXPECT_EQ(r->rgba, want);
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

// Sanitizers reserve more address space than any bound these children set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

uint64_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  return 0;
}

struct Bounded {
  bool exited = false;  // the body returned and the child ended normally
  std::string result;   // what the body returned
  uint64_t growth = 0;  // how far the child's address space grew past its size at the start
};

// Runs the body in a child whose address space may grow by at most `budget` bytes. A forked
// child's peak starts at its size, so the peak afterwards measures the body alone.
template <class F>
Bounded in_bounded_child(uint64_t budget, F body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const uint64_t start = status_bytes("VmSize:");
    const rlimit limit{start + budget, start + budget};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string out;
    try {
      out = body();
    } catch (...) {
      ::_exit(3);  // escaped the decoder; the test's own code must not go on in the child
    }
    const uint64_t peak = status_bytes("VmPeak:");
    out = std::to_string(peak > start ? peak - start : 0) + "\n" + out;
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Bounded b;
  const size_t line = got.find('\n');
  b.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && line != std::string::npos;
  if (line != std::string::npos) {
    b.growth = std::stoull(got.substr(0, line));
    b.result = got.substr(line + 1);
  }
  return b;
}

std::string outcome(const Result<Decoded>& r) {
  if (!r) return r.error();
  return "ok " + std::to_string(r->mips[0].width) + "x" + std::to_string(r->mips[0].height);
}

uint32_t crc32(std::span<const uint8_t> b) {
  uint32_t c = 0xFFFFFFFF;
  for (uint8_t v : b) {
    c ^= v;
    for (int k = 0; k < 8; ++k)
      c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// A PNG chunk; `claimed` is the length written in its header when it lies about its data.
void png_chunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data,
               std::optional<uint32_t> claimed = std::nullopt) {
  put_be32(out, claimed.value_or(uint32_t(data.size())));
  std::vector<uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  if (!claimed) put_be32(out, crc32(typed));
}

std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  png_chunk(out, "IHDR", ihdr);
  return out;
}

// A complete opaque red RGBA PNG, its data in one stored deflate block.
std::vector<uint8_t> small_png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x)
      raw.insert(raw.end(), {255, 0, 0, 255});
  }
  std::vector<uint8_t> z{0x78,
                         0x01,
                         0x01,
                         uint8_t(raw.size()),
                         uint8_t(raw.size() >> 8),
                         uint8_t(~raw.size()),
                         uint8_t(~raw.size() >> 8)};
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, b << 16 | a);
  std::vector<uint8_t> out = png_header(w, h);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

std::string base64(std::span<const uint8_t> b) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                       (i + 2 < b.size() ? b[i + 2] : 0);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += i + 1 < b.size() ? digits[v >> 6 & 63] : '=';
    out += i + 2 < b.size() ? digits[v & 63] : '=';
  }
  return out;
}

// A 100 by 100 drawing showing one image from a data URL written after `scheme`.
std::string svg_with_image(const std::string& type, std::span<const uint8_t> data,
                           const std::string& scheme = "data:") {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='100' height='100'><image width='100' height='100' xlink:href='" +
         scheme + type + ";base64," + base64(data) + "'/></svg>";
}

std::shared_ptr<const std::string> shared_text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

constexpr uint64_t kMiB = 1 << 20;

TEST(DecodeLimits, PngChunksStayWithinTheAllocationLimit) {
  if (kSanitized) GTEST_SKIP() << "address-space bounds and sanitizers do not mix";
  // 44 bytes: a 1 by 1 header, then a tEXt chunk claiming 2 GiB of which 3 bytes follow.
  std::vector<uint8_t> png = png_header(1, 1);
  png_chunk(png, "tEXt", {'a', 0, 'b'}, 0x7FFFFFFF);
  ASSERT_EQ(png.size(), 44u);
  // Room for the claim, so that only the limit keeps the decoder from taking it.
  const Bounded b = in_bounded_child(3ull << 30, [&] { return outcome(decode_encoded(png)); });
  ASSERT_TRUE(b.exited);
  EXPECT_TRUE(b.result.starts_with("PNG: ")) << b.result;
  EXPECT_LT(b.growth, kMaxBytes);  // the Part's 256 MiB of allocations
}

TEST(DecodeLimits, SvgCanvasesAndTheirImagesStayWithinTheLimits) {
  if (kSanitized) GTEST_SKIP() << "address-space bounds and sanitizers do not mix";
  // The header of a 20000 by 20000 PNG: an image loader takes 1.6 GB for it before any data.
  std::vector<uint8_t> huge = png_header(20000, 20000);
  png_chunk(huge, "IDAT", {0x78, 0x01, 0, 0, 0, 0});
  png_chunk(huge, "IEND", {});
  const std::string embedded = svg_with_image("image/png", huge);
  const std::string refused =
      "SVG: an embedded image exceeds the decoder limits (8192 pixels a side, 256 MiB)";
  const std::string nested = embedded.substr(embedded.find('<'));
  struct Case {
    const char* name;
    ImageSource source;
    std::string want;
  };
  base::testing::TempDir dir;
  const std::string square = svg(100, 100);
  write_bytes(dir / "square.svg", {square.begin(), square.end()});
  const std::vector<uint8_t> small = small_png(4, 4);
  const Case cases[] = {
      {"asked 12000", Svg{12000, shared_text(square)}, "ok 4096x4096"},
      {"asked 30000", Svg{30000, shared_text(square)}, "ok 4096x4096"},
      {"file asked 30000", Path{30000, (dir / "square.svg").string()}, "ok 4096x4096"},
      {"embedded 20000", Svg{64, shared_text(embedded)}, refused},
      {"embedded behind a character reference",
       Svg{64, shared_text(svg_with_image("image/png", huge, "&#100;ata:"))}, refused},
      {"embedded in an embedded drawing",
       Svg{64, shared_text(svg_with_image("image/svg+xml",
                                          std::vector<uint8_t>(embedded.begin(), embedded.end())))},
       refused},
      {"embedded 4 by 4", Svg{64, shared_text(svg_with_image("image/png", small))}, "ok 64x64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 4096-pixel canvas with its copy and chain needs about 300 MiB; the faults took 1 GiB
    // and more.
    const Bounded b = in_bounded_child(1ull << 30, [&] { return outcome(decode(c.source)); });
    ASSERT_TRUE(b.exited) << "the decode did not return";
    EXPECT_EQ(b.result, c.want);
  }
  // The small image is drawn, not dropped.
  const auto drawn = decode(Svg{64, shared_text(svg_with_image("image/png", small))});
  ASSERT_TRUE(drawn.has_value()) << drawn.error();
  EXPECT_EQ(std::vector<uint8_t>(drawn->mips[0].rgba.begin(), drawn->mips[0].rgba.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(DecodeLimits, RunningOutOfMemoryIsADecodeFailure) {
  if (kSanitized) GTEST_SKIP() << "address-space bounds and sanitizers do not mix";
  const auto square = shared_text(svg(100, 100));
  auto rgba = std::make_shared<const std::vector<uint8_t>>(size_t{2048} * 2048 * 4, uint8_t(90));
  struct Case {
    const char* name;
    ImageSource source;
    std::vector<std::string> failures;  // the only messages allowed besides success
  };
  // Where the memory runs out depends on what the process had mapped before the child was
  // forked: in the SVG rasteriser (an empty drawing) or in the decoder's own pixel buffer.
  const Case cases[] = {
      {"SVG at 4096", Svg{4096, square}, {"empty SVG", kLimitsMessage}},
      {"RGBA 2048 by 2048", Rgba{2048, 2048, rgba}, {kLimitsMessage}},
  };
  for (const Case& c : cases) {
    for (uint64_t budget : {24 * kMiB, 48 * kMiB, 72 * kMiB, 96 * kMiB, 128 * kMiB, 160 * kMiB}) {
      SCOPED_TRACE(::testing::Message() << c.name << " within " << budget / kMiB << " MiB");
      const Bounded b = in_bounded_child(budget, [&] { return outcome(decode(c.source)); });
      ASSERT_TRUE(b.exited) << "the decode did not return";
      if (!b.result.starts_with("ok ")) {
        EXPECT_THAT(c.failures, ::testing::Contains(b.result));
      }
    }
  }
}

}  // namespace
}  // namespace quon::media::image
