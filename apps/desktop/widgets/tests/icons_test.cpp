// The icon records drawn by the framework's icon rasteriser and by librsvg, a renderer nobody
// here wrote: the same markup must give the same coverage.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "apps/desktop/widgets/icons.h"
#include "quon/text/icon.h"
#include "quon/text/tests/icon_reference.h"

namespace vorlane::widgets {
namespace icons_test {

using quon::text::testing::rsvg_coverage;

// The framework draws an icon's shapes one at a time and keeps the larger coverage of each pixel
// (so that shapes of opposite winding never cancel); the reference does the same with librsvg,
// one document per shape.
std::vector<uint8_t> rsvg_by_shape(std::string_view svg, uint32_t size) {
  const size_t open_end = svg.find('>') + 1;
  const size_t close = svg.rfind("</svg>");
  const std::string_view root = svg.substr(0, open_end);
  std::vector<uint8_t> out(size_t{size} * size, 0);
  for (size_t at = svg.find('<', open_end); at < close; at = svg.find('<', at)) {
    const size_t end = svg.find("/>", at) + 2;
    const std::string one = std::string(root) + std::string(svg.substr(at, end - at)) + "</svg>";
    const std::vector<uint8_t> shape = rsvg_coverage(one, size);
    for (size_t i = 0; i < out.size() && i < shape.size(); ++i)
      out[i] = std::max(out[i], shape[i]);
    at = end;
  }
  return out;
}

class IconsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&lib_), 0); }
  void TearDown() override { FT_Done_FreeType(lib_); }
  FT_Library lib_ = nullptr;
};

TEST_F(IconsTest, TheTableHoldsTwentyFiveOutlineRecordsByName) {
  const std::vector<std::string> names{
      "book-open", "check",       "chevron-down", "circle-alert",
      "coffee",    "download",    "house",        "keyboard",
      "languages", "link-2",      "loader",       "lock",
      "mic",       "moon",        "pencil",       "plus",
      "quote",     "scroll-text", "settings",     "sliders-horizontal",
      "sparkles",  "trash-2",     "user-round",   "x",
      "zap"};
  std::vector<std::string> seen;
  for (const quon::text::Icon* icon : icons::all()) {
    seen.emplace_back(icon->name);
    SCOPED_TRACE(seen.back());
    for (const char* attribute :
         {"viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke=\"currentColor\"", "stroke-width=\"2\"",
          "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""})
      EXPECT_NE(icon->svg.find(attribute), std::string_view::npos) << attribute;
    // Outlines only: no shape of the record fills.
    EXPECT_EQ(icon->svg.find("fill=\"currentColor\""), std::string_view::npos);
  }
  EXPECT_EQ(seen, names);
  EXPECT_EQ(icons::VIEW_BOX, 24);
}

// Both rasterisers give the area coverage of the stroked outline; they differ in how finely they
// flatten curves (cairo to 0.1 pixel), in how they measure coverage (exact area in FreeType, a
// 17 × 15 sample grid in pixman) and in FreeType's 1/64-pixel grid for points and the stroke's
// radius. That moves an edge pixel's coverage by well under a quarter, and a thin stroke's ink,
// which hangs on its edge pixels, by a few percent at 14 pixels. A shape read differently (a lost
// segment or dot, a wrong arc flag, an element the framework ignores) differs by a whole stroke's
// coverage at its pixels, far beyond the per-pixel bound.
TEST_F(IconsTest, TheFrameworkDrawsEachIconAsLibrsvgDoes) {
  constexpr int kPixelTolerance = 64;     // of 255
  constexpr double kInkTolerance = 0.05;  // of librsvg's total coverage
  for (const quon::text::Icon* icon : icons::all())
    for (uint32_t size : {14u, 16u, 24u, 48u}) {
      SCOPED_TRACE(std::string(icon->name) + " at " + std::to_string(size));
      const std::vector<uint8_t> ours = quon::text::rasterize_icon(*icon, size, lib_);
      const std::vector<uint8_t> theirs = rsvg_by_shape(icon->svg, size);
      ASSERT_EQ(ours.size(), size_t{size} * size);
      quon::text::testing::expect_coverage_near(ours, theirs, kPixelTolerance, kInkTolerance);
    }
}

}  // namespace icons_test
}  // namespace vorlane::widgets
