// The playground's seven icons drawn by the framework's icon rasteriser and by librsvg, a
// renderer nobody here wrote: the bodies inside their view boxes, with SVG's defaults for what
// a body leaves unsaid, must give the same coverage.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quon/playground/view.h"
#include "quon/text/tests/icon_reference.h"

namespace quon::playground {
namespace icons_test {
namespace {

using quon::text::testing::rsvg_coverage;

// The framework keeps the larger coverage of each pixel over the shapes, drawn one at a time;
// the reference does the same, one document per shape of the body, in the record's own view
// box and nothing else.
std::vector<uint8_t> reference(const view::IconRecord& icon, uint32_t size) {
  const std::string side = std::to_string(int(icon.view));
  const std::string root =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side + "\">";
  std::vector<uint8_t> out(size_t{size} * size, 0);
  const std::string_view body = icon.body;
  for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at)) {
    const size_t end = body.find("/>", at) + 2;
    const std::vector<uint8_t> shape =
        rsvg_coverage(root + std::string(body.substr(at, end - at)) + "</svg>", size);
    for (size_t i = 0; i < out.size() && i < shape.size(); ++i)
      out[i] = std::max(out[i], shape[i]);
    at = end;
  }
  return out;
}

// Both give the area coverage of the same outlines; they differ in curve flattening, in how
// coverage is measured (exact area in FreeType, a sample grid in pixman) and in FreeType's
// 1/64-pixel grid, which moves an edge pixel by well under a quarter and a thin stroke's ink by
// a few percent at small sizes. A shape read differently (a wrong view box, a fill that should
// be none, a stroke that should not be drawn) differs by a whole stroke at its pixels.
TEST(PlaygroundIcons, TheFrameworkDrawsEachIconAsLibrsvgDoes) {
  constexpr int kPixelTolerance = 64;     // of 255
  constexpr double kInkTolerance = 0.05;  // of librsvg's total coverage
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  std::vector<std::string> names;
  for (const view::IconRecord* icon : view::icons()) {
    names.emplace_back(icon->name);
    EXPECT_EQ(icon->icon.name, icon->name);
    for (uint32_t size : {16u, 24u, 48u}) {
      SCOPED_TRACE(std::string(icon->name) + " at " + std::to_string(size));
      const std::vector<uint8_t> ours = text::rasterize_icon(icon->icon, size, lib);
      const std::vector<uint8_t> theirs = reference(*icon, size);
      ASSERT_EQ(ours.size(), size_t{size} * size);
      quon::text::testing::expect_coverage_near(ours, theirs, kPixelTolerance, kInkTolerance);
    }
  }
  FT_Done_FreeType(lib);
  EXPECT_EQ(names,
            (std::vector<std::string>{"playground-chevron-down", "playground-chevron-left",
                                      "playground-chevron-right", "playground-sun",
                                      "playground-grid", "playground-moon", "playground-motion"}));
  EXPECT_EQ(view::GRID.view, 12);
  EXPECT_EQ(view::MOON.view, 16);
}

}  // namespace
}  // namespace icons_test
}  // namespace quon::playground
