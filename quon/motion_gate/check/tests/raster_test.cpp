// The raster grid against a brute-force reference (each draw's coverage counted on 16 × 16
// samples per device pixel, composited per cell), the OKLab cells against numpy, and the
// Part's edge cases by kind.
#include "quon/motion_gate/check/raster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quon/motion/value.h"
#include "quon/motion_gate/check/tests/oracle.h"

namespace quon::motion_gate::check::raster {
namespace raster_test {
namespace {

using display::Instance;
using Rgba = std::array<float, 4>;

Instance record(float kind, std::array<float, 4> rect, Rgba fill) {
  Instance in;
  in.params = {0, kind, 0, 1};
  in.rect = rect;
  in.fill = fill;
  in.clip = display::kNoClip;
  return in;
}

Instance layer(float opacity, std::array<float, 4> clip = display::kNoClip) {
  Instance in = record(display::kLayerBegin, {}, {0, 0, 0, opacity});
  in.clip = clip;
  return in;
}

Instance layer_end() {
  return record(display::kLayerEnd, {}, {});
}

// The brute-force reference: the draws of kinds 0 and 1, 8 and 9 written out again, each
// draw's coverage of a cell counted on a 16 × 16 grid of samples per device pixel.
class Reference {
 public:
  Reference(uint64_t cols, uint64_t rows, float scale)
      : cols_(cols), rows_(rows), cell_(12 * scale) {
    stack_.push_back(
        {std::vector<Rgba>(cols * rows), {-INFINITY, -INFINITY, INFINITY, INFINITY}, 1});
  }

  void add(const Instance& in) {
    const int kind = int(in.params[1]);
    if (kind == 8) {
      const auto& t = stack_.back().clip;
      stack_.push_back({std::vector<Rgba>(cols_ * rows_),
                        {std::max(t[0], in.clip[0]), std::max(t[1], in.clip[1]),
                         std::min(t[2], in.clip[2]), std::min(t[3], in.clip[3])},
                        std::clamp(in.fill[3], 0.0f, 1.0f)});
      return;
    }
    if (kind == 9) {
      if (stack_.size() > 1) pop();
      return;
    }
    const auto& t = stack_.back().clip;
    const std::array<float, 4> clip{std::max(t[0], in.clip[0]), std::max(t[1], in.clip[1]),
                                    std::min(t[2], in.clip[2]), std::min(t[3], in.clip[3])};
    const float x0 = in.rect[0], y0 = in.rect[1], x1 = x0 + in.rect[2], y1 = y0 + in.rect[3];
    if (kind == 0) {
      draw({x0, y0, x1, y1}, nullptr, 1, in.fill, clip);
      const float b = in.params[0];
      if (b > 0) {
        const std::array<float, 4> hole{x0 + b, y0 + b, x1 - b, y1 - b};
        draw({x0, y0, x1, y1}, &hole, 1, in.border, clip);
      }
    } else if (kind == 1) {
      const float r = std::max(in.params[2], 0.5f);
      for (float grow : {-r, 0.0f, r}) {
        const std::array<float, 4> box{x0 - grow, y0 - grow, x1 + grow, y1 + grow};
        if (in.uv[2] > 0) {
          const std::array<float, 4> hole{x0 + in.uv[0], y0 + in.uv[1], x0 + in.uv[0] + in.uv[2],
                                          y0 + in.uv[1] + in.uv[3]};
          draw(box, &hole, 1.0f / 3.0f, in.fill, clip);
        } else {
          draw(box, nullptr, 1.0f / 3.0f, in.fill, clip);
        }
      }
    }
  }

  // Linear RGB of each cell over black.
  std::vector<Rgba> finish() {
    while (stack_.size() > 1)
      pop();
    return stack_[0].cells;
  }

 private:
  struct Layer {
    std::vector<Rgba> cells;
    std::array<float, 4> clip;
    float opacity;
  };

  static bool inside(const std::array<float, 4>& r, float x, float y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
  }

  void draw(const std::array<float, 4>& box, const std::array<float, 4>* hole, float weight,
            const Rgba& color, const std::array<float, 4>& clip) {
    if (!(color[3] > 0.0001f)) return;
    const float step = 1.0f / 16;
    const int per_side = int(cell_ * 16);
    for (uint64_t row = 0; row < rows_; ++row) {
      for (uint64_t col = 0; col < cols_; ++col) {
        int hits = 0;
        for (int sy = 0; sy < per_side; ++sy) {
          const float y = cell_ * float(row) + (float(sy) + 0.5f) * step;
          if (y < box[1] || y >= box[3] || y < clip[1] || y >= clip[3]) continue;
          for (int sx = 0; sx < per_side; ++sx) {
            const float x = cell_ * float(col) + (float(sx) + 0.5f) * step;
            if (inside(box, x, y) && inside(clip, x, y) && !(hole && inside(*hole, x, y))) ++hits;
          }
        }
        const float coverage = float(hits) / float(per_side * per_side) * weight;
        if (!(coverage > 0)) continue;
        Rgba& c = stack_.back().cells[row * cols_ + col];
        const float keep = 1 - color[3] * coverage;
        for (size_t k = 0; k < 4; ++k)
          c[k] = color[k] * coverage + c[k] * keep;
      }
    }
  }

  void pop() {
    Layer top = std::move(stack_.back());
    stack_.pop_back();
    for (size_t i = 0; i < top.cells.size(); ++i) {
      Rgba& below = stack_.back().cells[i];
      const float keep = 1 - top.opacity * top.cells[i][3];
      for (size_t k = 0; k < 4; ++k)
        below[k] = top.cells[i][k] * top.opacity + below[k] * keep;
    }
  }

  uint64_t cols_, rows_;
  float cell_;
  std::vector<Layer> stack_;
};

// Random rectangles, borders, shadows (some with a cut-out), layers and clips, with every edge
// on the sixteenth of a device pixel so that the sample count is the exact area.
std::vector<Instance> random_list(std::mt19937& rng, float width_px, float height_px) {
  std::uniform_real_distribution<float> unit(0, 1);
  auto q = [](float v) { return std::round(v * 16) / 16; };
  // From a tenth of the extent before the edge to a tenth past the far one.
  auto coord = [&](float extent) { return q((unit(rng) * 1.2f - 0.1f) * extent); };
  auto length = [&](float extent) { return q(unit(rng) * extent); };
  auto color = [&] {
    const float a = 0.2f + 0.8f * unit(rng);
    return Rgba{unit(rng) * a, unit(rng) * a, unit(rng) * a, a};
  };
  std::vector<Instance> out;
  const int count = 4 + int(unit(rng) * 10);
  for (int i = 0; i < count; ++i) {
    const float pick = unit(rng);
    if (pick < 0.12f) {
      const std::array<float, 4> clip{coord(width_px), coord(height_px), coord(width_px) + 4,
                                      coord(height_px) + 4};
      out.push_back(layer(unit(rng) * 1.4f - 0.2f, unit(rng) < 0.5f ? display::kNoClip : clip));
      continue;
    }
    if (pick < 0.2f) {
      out.push_back(layer_end());
      continue;
    }
    const std::array<float, 4> rect{coord(width_px), coord(height_px), length(width_px),
                                    length(height_px)};
    Instance in = record(pick < 0.7f ? display::kRoundedRect : display::kShadow, rect, color());
    if (in.kind() == display::kRoundedRect && unit(rng) < 0.5f) {
      in.params[0] = length(8);
      in.border = color();
    }
    if (in.kind() == display::kShadow) {
      in.params[2] = length(6);
      if (unit(rng) < 0.5f)
        in.uv = {length(rect[2] / 2), length(rect[3] / 2), length(rect[2]), length(rect[3])};
    }
    if (unit(rng) < 0.3f) {
      in.clip = {coord(width_px), coord(height_px), coord(width_px), coord(height_px)};
    }
    out.push_back(in);
  }
  return out;
}

TEST(Raster, RandomListsMatchTheSupersampledReference) {
  std::mt19937 rng(98);
  for (int trial = 0; trial < 12; ++trial) {
    const float scale = trial % 2 ? 2.0f : 1.0f;
    const float width = trial % 2 ? 36 : 48, height = trial % 2 ? 24 : 36;  // points
    const auto list = random_list(rng, width * scale, height * scale);
    const Grid g = rasterize_with(list, {}, width, height, scale);
    Reference ref(g.cols, g.rows, scale);
    for (const Instance& in : list)
      ref.add(in);
    const auto want = ref.finish();
    ASSERT_EQ(g.cells.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const auto got = g.color(i);
      // The cells keep OKLab to ±0.5 / 8192 a lane; back in linear light that is at most
      // 3 × 1.6 × 0.5 / 8192 through the cube and 7.6 (the largest row sum of the inverse
      // matrix) times that: 2.3e-3.
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], std::clamp(want[i][k], 0.0f, 1.0f), 2.3e-3)
            << "trial " << trial << " cell " << i << " lane " << k;
    }
  }
}

TEST(Raster, CellsAreNumpysOklabInThirteenFractionalBits) {
  if (!testing::have_numpy()) GTEST_SKIP() << "python3 with numpy is the oracle";
  const Rgba colours[] = {{0.2f, 0.5f, 0.8f, 1}, {1, 1, 1, 1}, {0.9f, 0.05f, 0.3f, 1}};
  std::string args = "colors";
  for (const Rgba& c : colours)
    args += fmt::format(" {} {} {} 1", c[0], c[1], c[2]);
  const auto lines = testing::oracle(args);
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    const Grid g =
        rasterize_with(std::vector{record(0, {0, 0, 24, 24}, colours[i])}, {}, 12, 12, 2);
    ASSERT_EQ(g.cells.size(), 1u);
    for (size_t k = 0; k < 3; ++k) {
      // Rounded to the nearest of 1/8192 steps, from single-precision inputs.
      EXPECT_NEAR(g.cells[0][k], lines[2 * i][k] * 8192, 0.5 + 0.1) << i << " lane " << k;
    }
    // The inverse transform brings the colour back to the stored OKLab within 1/8192.
    const auto back = g.color(0);
    const auto lab = motion::value::linear_to_oklab(back[0], back[1], back[2]);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(lab[k], g.cells[0][k] / 8192.0f, 1.0f / 8192) << i << " lane " << k;
  }
}

TEST(Raster, EmptyListsAndViewportsGiveBlackGrids) {
  const Grid g = rasterize_with({}, {}, 100, 50, 2);
  EXPECT_EQ(g.cols, 9u);
  EXPECT_EQ(g.rows, 5u);
  EXPECT_EQ(g.cells, (std::vector<std::array<int16_t, 3>>(45, {0, 0, 0})));
  const Grid tiny = rasterize_with({}, {}, 0, 0, 2);
  EXPECT_EQ(tiny.cols, 1u);
  EXPECT_EQ(tiny.rows, 1u);
  EXPECT_EQ(tiny.cells.size(), 1u);
}

const Rgba kRed{1, 0, 0, 1};
const Rgba kBlue{0, 0, 0.5f, 0.5f};

Grid one_cell(std::vector<Instance> list, std::vector<Icon> icons = {}) {
  return rasterize_with(list, icons, 12, 12, 1);
}

// Linear red of the one cell.
float red(const Grid& g) {
  return g.color(0)[0];
}

TEST(Raster, ScopesCompositeTheirLayerAndStrayEndsAreIgnored) {
  const Instance a = record(0, {0, 0, 12, 12}, kRed);
  const Instance b = record(0, {0, 0, 12, 12}, kBlue);
  EXPECT_EQ(one_cell({layer_end(), a}).cells, one_cell({a}).cells);
  // Scopes left open are composited at the end, innermost first.
  EXPECT_EQ(one_cell({layer(0.5f), a, layer(0.5f), b}).cells,
            one_cell({layer(0.5f), a, layer(0.5f), b, layer_end(), layer_end()}).cells);
  EXPECT_NEAR(red(one_cell({layer(0.5f), a, layer_end()})), 0.5f, 2.3e-3);
  // Opacities outside 0..1 are clamped.
  EXPECT_EQ(one_cell({layer(-1), a, layer_end()}).cells, one_cell({}).cells);
  EXPECT_EQ(one_cell({layer(3), a, layer_end()}).cells, one_cell({a}).cells);
  // A layer's clip cuts what is drawn inside it.
  EXPECT_NEAR(red(one_cell({layer(1, {0, 0, 6, 12}), a, layer_end()})), 0.5f, 2.3e-3);
}

TEST(Raster, DrawsThatCoverNothingLeaveTheGridUnchanged) {
  Instance outside = record(0, {0, 0, 12, 12}, kRed);
  outside.clip = {20, 20, 30, 30};
  Instance faint = record(0, {0, 0, 12, 12}, {0.0001f, 0, 0, 0.0001f});
  Instance weightless = record(display::kGradientStop, {0, 0, 12, 12}, kRed);
  weightless.border = kRed;
  weightless.params[0] = weightless.params[3] = 0.5f;
  for (const Instance& in : {outside, faint, weightless})
    EXPECT_EQ(one_cell({in}).cells, one_cell({}).cells) << in.params[1];
}

TEST(Raster, ABorderFrameAddsNothingToACellItsCutOutCovers) {
  // 36 px square with a 12 px border at scale 1: the centre cell is all cut-out.
  Instance ring = record(0, {0, 0, 36, 36}, {});
  ring.params[0] = 12;
  ring.border = kRed;
  const Grid g = rasterize_with(std::vector{ring}, {}, 36, 36, 1);
  ASSERT_EQ(g.cells.size(), 9u);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_NEAR(g.color(i)[0], i == 4 ? 0.0f : 1.0f, 2.3e-3) << i;
}

TEST(Raster, EachKindCountsWithItsWeight) {
  const Rgba white{1, 1, 1, 1};
  Instance glyph = record(display::kGlyph, {0, 0, 12, 12}, white);
  Instance icon = glyph;
  icon.uv = {3, 5, 4, 4};
  icon.params[2] = 1;
  Instance image = record(display::kImage, {0, 0, 12, 12}, {0, 0, 0, 0.8f});
  Instance top_down = record(display::kGradient, {0, 0, 12, 24}, {0, 0, 0, 1});
  top_down.uv = white;
  Instance stroke = record(display::kStroke, {}, white);
  stroke.radii = {0, 0, 24, 24};
  stroke.params[0] = 1;
  Instance stop = record(display::kGradientStop, {0, 0, 12, 12}, {1, 0, 0, 1});
  stop.border = {0, 0, 1, 1};
  stop.params[0] = 0.25f;
  stop.params[3] = 2.75f;  // t1 of an open boundary: weight 0.5
  Instance dashed = record(display::kDashedBorder, {0, 0, 36, 36}, white);
  dashed.border = white;
  dashed.params[0] = 12;
  Instance triangle = record(display::kTriangle, {}, white);
  triangle.radii = {0, 0, 12, 0};
  triangle.uv = {0, 12, 0, 0};
  struct Case {
    const char* name;
    Instance in;
    std::vector<Icon> icons;
    uint64_t cell;
    float want;  // linear red of the cell
  };
  const float diagonal = 2 * (2 + std::sqrt(2.0f) * 24) / (26 * 26);
  const Case cases[] = {
      {"glyph at 35 %", glyph, {}, 0, 0.35f},
      {"a glyph that is no icon is not inset", icon, {}, 0, 0.35f},
      {"icon inset by a quarter", icon, {icon_key(3, 5, 1)}, 0, 0.35f * 0.25f},
      {"image as grey", image, {}, 0, 0.4f},
      {"gradient at the row centre", top_down, {}, 0, 0.25f},
      {"gradient, second row", top_down, {}, 1, 0.75f},
      {"stroke by its share of the box", stroke, {}, 0, diagonal},
      {"stop segment", stop, {}, 0, 0.5f * 0.5f},
      {"triangle at half", triangle, {}, 0, 0.5f},
      {"dashed frame at half, centre cut out", dashed, {}, 4, 0},
      {"dashed frame at half", dashed, {}, 0, 0.5f},
  };
  for (const Case& c : cases) {
    const float w = c.in.kind() == display::kDashedBorder ? 36 : 12;
    const Grid g = rasterize_with(std::vector{c.in}, c.icons, w, 24, 1);
    EXPECT_NEAR(g.color(c.cell)[0], c.want, 2.3e-3) << c.name;
  }
}

TEST(Raster, CellLanesSaturate) {
  const Grid bright = one_cell({record(0, {0, 0, 12, 12}, {1000, 1000, 1000, 1})});
  EXPECT_EQ(bright.cells[0][0], 32767);
  const Grid blue = one_cell({record(0, {0, 0, 12, 12}, {0, 0, 10000, 1})});
  EXPECT_EQ(blue.cells[0][0], 32767);
  EXPECT_EQ(blue.cells[0][2], -32767);
}

TEST(Raster, BadScalesAndCoordinatesCoverNothing) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Instance full = record(0, {0, 0, 48, 48}, kRed);
  for (float scale : {0.0f, -1.0f, kNan, kInf}) {
    const Grid g = rasterize_with(std::vector{full}, {}, 24, 24, scale);
    EXPECT_EQ(g.cells, (std::vector<std::array<int16_t, 3>>(4, {0, 0, 0}))) << scale;
  }
  for (float bad : {kNan, kInf, -kInf}) {
    for (size_t lane = 0; lane < 4; ++lane) {
      Instance in = full;
      in.rect[lane] = bad;
      EXPECT_EQ(rasterize_with(std::vector{in}, {}, 24, 24, 1).cells,
                (std::vector<std::array<int16_t, 3>>(4, {0, 0, 0})))
          << bad << " in lane " << lane;
    }
  }
  const Grid g = one_cell({full});
  EXPECT_EQ(g.color(1), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(g.color(~uint64_t(0)), (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace raster_test
}  // namespace quon::motion_gate::check::raster
