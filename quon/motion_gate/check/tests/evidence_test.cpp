// The evidence: dump lines, and the contact sheet decoded again with libpng.
#include "quon/motion_gate/check/evidence.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "quon/motion_gate/tests/recording_builder.h"

namespace quon::motion_gate::check::evidence {
namespace evidence_test {
namespace {

using recording_builder::Builder;
using recording_builder::snap;

Builder cards(uint64_t frames) {
  Builder b;
  const size_t card = b.track("app/card");
  const size_t other = b.track("app/other");
  for (uint64_t f = 0; f < frames; ++f) {
    paint::Paint p;
    p.fill = {1, 0, 0, 1};
    p.border = {0, 0, 1, 0.5f};
    p.z = 3;
    b.sample(card, f, snap(10, 20, 30.25f, 40, 0.5f), p);
    b.sample(other, f, snap(100, 100, 2, 50));
  }
  return b;
}

TEST(Dump, LinesByTrackAndFrameRange) {
  Builder b = cards(25);
  b.rec.instant[12] = true;
  b.rec.tracks[0].paints[12]->intent = 0x10;
  b.rec.tracks[0].paints[12]->instant = true;
  b.rec.tracks[0].paints[12]->fill.a = 0;
  const std::string all = dump(b.rec, "", 0, UINT64_MAX);
  EXPECT_NE(all.find("app/other\n"), std::string::npos);
  const std::string cut = dump(b.rec, "card", 10, 20);
  ASSERT_EQ(cut.substr(0, 9), "app/card\n");
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 11);
  const std::string line10 = cut.substr(9, cut.find('\n', 9) - 9);
  EXPECT_EQ(line10.substr(0, 90),
            "    10 [   10.0    20.0   30.2   40.0] vis [  10.0   20.0   30.2   40.0] op 0.500 "
            "sc 1.000");
  EXPECT_NE(line10.find(" 10000000 fill="), std::string::npos) << line10;
  EXPECT_NE(line10.find(" z=3"), std::string::npos);
  const size_t at12 = cut.find("\n    12 ");
  const std::string line12 = cut.substr(at12 + 1, cut.find('\n', at12 + 1) - at12 - 1);
  EXPECT_EQ(line12.find(" fill="), std::string::npos) << line12;
  EXPECT_NE(line12.find(" INSTANT"), std::string::npos);
  EXPECT_TRUE(line12.ends_with(" z=3 intent=0x10 instant")) << line12;
  EXPECT_EQ(dump(b.rec, "card", 30, 40), "app/card\n");
}

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Decoded decode(const Image& img) {
  // Round trip through a PNG file, read by libpng's simplified reader.
  const auto path = std::filesystem::temp_directory_path() /
                    ("evidence_test_" + std::to_string(::getpid()) + ".png");
  png_image w{};
  w.version = PNG_IMAGE_VERSION;
  w.width = img.width;
  w.height = img.height;
  w.format = PNG_FORMAT_RGB;
  EXPECT_TRUE(png_image_write_to_file(&w, path.c_str(), 0, img.rgb.data(), 0, nullptr));
  png_image r{};
  r.version = PNG_IMAGE_VERSION;
  Decoded d;
  EXPECT_TRUE(png_image_begin_read_from_file(&r, path.c_str()));
  r.format = PNG_FORMAT_RGB;
  d.width = r.width;
  d.height = r.height;
  d.rgb.resize(PNG_IMAGE_SIZE(r));
  EXPECT_TRUE(png_image_finish_read(&r, nullptr, d.rgb.data(), 0, nullptr));
  std::filesystem::remove(path);
  return d;
}

TEST(Sheet, SizesFramesMarkerOutlinesAndSwatches) {
  Builder b = cards(20);
  const Image img = sheet(b.rec, 12, "card");
  EXPECT_EQ(img.width, 1854u);  // 9 × (200 + 6)
  EXPECT_EQ(img.height, 178u);  // 150 + 4 + 2 × 12: fill and border rows
  const Decoded d = decode(img);
  ASSERT_EQ(d.width, 1854u);
  const auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &d.rgb[(size_t(y) * d.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Frame 12 is the fifth cell: its top row is the marker.
  EXPECT_EQ(at(4 * 206 + 50, 0), (std::array<int, 3>{255, 210, 80}));
  EXPECT_EQ(at(3 * 206 + 50, 0), (std::array<int, 3>{16, 18, 22}));
  // The card's outline, red at half opacity over the background, from (2.5, 5): once along its
  // top edge, twice at its corner.
  EXPECT_EQ(at(5, 5), (std::array<int, 3>{135, 44, 46}));
  EXPECT_EQ(at(2, 5), (std::array<int, 3>{195, 57, 58}));
  // The other element is 0.5 px wide: not outlined.
  EXPECT_EQ(at(25, 30), (std::array<int, 3>{16, 18, 22}));
  // The fill swatch: opaque red; the border swatch: half blue over black, then over white.
  EXPECT_EQ(at(1, 154), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(1, 166), (std::array<int, 3>{0, 0, 188}));
  EXPECT_EQ(at(6, 166), (std::array<int, 3>{188, 188, 255}));

  const Image grey = sheet(b.rec, 12, "");
  EXPECT_EQ(grey.height, 154u);
  EXPECT_EQ(sheet(b.rec, 2, "card").width, 7u * 206);
}

TEST(Sheet, PastTheEndShowsWhatRemainsAndNothingBeyond) {
  Builder b = cards(10);
  EXPECT_EQ(sheet(b.rec, 12, "").width, 2u * 206);
  const Image none = sheet(b.rec, 40, "");
  EXPECT_EQ(none.width, 0u);
  EXPECT_TRUE(none.rgb.empty());
}

}  // namespace
}  // namespace evidence_test
}  // namespace quon::motion_gate::check::evidence
