// Painted values against oracles computed apart from the code (numpy's OKLab from the published
// matrices, Python's 64-bit arithmetic for the image hash), and the table's weights and texts.
#include "quon/motion_gate/check/paint.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quon/motion/value.h"
#include "quon/motion_gate/check/tests/oracle.h"

namespace quon::motion_gate::check::paint {
namespace paint_test {
namespace {

using testing::have_numpy;
using testing::oracle;

size_t row(std::string_view name) {
  for (size_t i = 0; i < PROPERTIES.size(); ++i)
    if (PROPERTIES[i].name == name) return i;
  ADD_FAILURE() << name;
  return 0;
}

float weight(std::string_view name, const Paint& p, float w, float h) {
  return PROPERTIES[row(name)].weight(p, {0, 0, w, h});
}

TEST(PaintLab, MatchesNumpysOklabAndToeForPrimariesAndATranslucentColour) {
  if (!have_numpy()) GTEST_SKIP() << "python3 with numpy is the oracle";
  const std::vector<Color> colors{
      {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.2f, 0.6f, 0.9f, 0.5f}};
  std::string args = "colors";
  for (const Color& c : colors)
    args += fmt::format(" {} {} {} {}", c.r, c.g, c.b, c.a);
  const auto lines = oracle(args);
  ASSERT_EQ(lines.size(), colors.size() * 2);
  for (size_t i = 0; i < colors.size(); ++i) {
    const Color& c = colors[i];
    // Single-precision matrix products and a cube root: a few units in the last place of
    // values up to 1 (OKLab), about nine times that once divided by 0.113 (the lanes).
    const auto ok = motion::value::linear_to_oklab(c.r, c.g, c.b);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(ok[k], lines[2 * i][k], 1e-5) << i << " lab " << k;
    const PaintVec v = lab(c);
    for (size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(v[k], lines[2 * i + 1][k], 1e-4) << i << " lane " << k;
  }
}

TEST(PaintLab, FullyTransparentColoursAreBlackOverBlackAndWhiteOverWhite) {
  for (const Color& c : {Color{0, 0, 0, 0}, Color{1, 0.3f, 0.7f, 0}}) {
    const PaintVec v = lab(c);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    EXPECT_NEAR(v[3], 1 / (0.08 * std::sqrt(2.0)), 1e-4);  // about 8.84
    EXPECT_NEAR(v[4], 0, 1e-5);
    EXPECT_NEAR(v[5], 0, 1e-5);
  }
  EXPECT_EQ(distance(lab({1, 0, 0, 0}), lab({0, 0, 1, 0})), 0);
}

TEST(PaintImage, TheHashMatchesPythonsWrappingArithmetic) {
  if (!have_numpy()) GTEST_SKIP() << "python3 with numpy is the oracle";
  const std::pair<uint64_t, uint64_t> sigs[] = {{7, 12345678901234567890ull}, {0, 0}, {~0ull, 3}};
  for (const auto& [p, q] : sigs) {
    const auto lines = oracle(fmt::format("image {} {}", p, q));
    ASSERT_EQ(lines.size(), 1u);
    const PaintVec v = image_vector(p, q);
    for (size_t k = 0; k < 6; ++k)
      EXPECT_FLOAT_EQ(v[k], float(lines[0][k])) << p << " " << q << " lane " << k;
  }
  Paint a, b;
  a.image = b.image = std::pair<uint64_t, uint64_t>{4, 9};
  const auto& image = PROPERTIES[row("image")];
  EXPECT_EQ(image.vector(a), image.vector(b));
  EXPECT_EQ(image.vector(Paint{}), PaintVec{});
  b.image = std::pair<uint64_t, uint64_t>{4, 10};
  EXPECT_GT(distance(image.vector(a), image.vector(b)), 0.3f);
}

TEST(PaintTable, RowsInTheirBitOrder) {
  const char* names[] = {"fill",        "border", "text-color",   "shadow", "gradient",
                         "outline",     "radius", "border-width", "blur",   "backdrop-blur",
                         "shadow-blur", "effect", "image"};
  for (size_t i = 0; i < PROPERTIES.size(); ++i)
    EXPECT_EQ(PROPERTIES[i].name, names[i]);
}

TEST(PaintTable, AreaWeightsStartAtSixteenSquarePoints) {
  Paint p;
  p.border_width = 0.5f;
  struct Case {
    const char* name;
    float w, h, want;
  };
  const Case cases[] = {
      {"fill", 3.9f, 4, 0},
      {"fill", 4, 4, 0.5f},
      {"fill", 40, 40, 1},
      {"gradient", 40, 40, 1},
      {"text-color", 40, 40, 0.795f},                        // curve(640)
      {"border", 100, 100, 1.107f},                          // width 0.5 counts as 1: 2400
      {"border", 100, 20, std::pow(1440 / 1600.0f, 0.25f)},  // 6 × min(240, 2000)
      {"shadow", 4, 4, 0},                                   // 8 square points
      {"fill", 250, 250, 2.5f},
      {"fill", NAN, 100, 0},
      {"effect", 4, 4, 1},
      {"effect", 3.9f, 4, 0},
      {"image", 4, 4, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(weight(c.name, p, c.w, c.h), c.want, 5e-4) << c.name << " " << c.w << "x" << c.h;
}

TEST(PaintTable, VisibilityWeightsUseStrictTests) {
  Paint p;
  p.radius = 12;
  EXPECT_EQ(weight("radius", p, 50, 50), 0) << "nothing shows the corner";
  p.fill.a = 0.02f;
  EXPECT_EQ(weight("radius", p, 50, 50), 0);
  p.fill.a = 0.021f;
  EXPECT_EQ(weight("radius", p, 50, 50), 1);
  Paint q;
  q.border.a = 1;
  EXPECT_EQ(weight("radius", q, 50, 50), 0) << "a border of width 0";
  q.border_width = 1;
  EXPECT_EQ(weight("radius", q, 50, 50), 1);
  EXPECT_EQ(weight("border-width", q, 50, 50), 1);
  q.border.a = 0.05f;
  EXPECT_EQ(weight("border-width", q, 50, 50), 0);
  Paint r;
  r.backdrop_blur = 1;
  EXPECT_EQ(weight("radius", r, 50, 50), 1);
  r.shadow.a = 0.05f;
  EXPECT_EQ(weight("shadow-blur", r, 50, 50), 0);
  r.shadow.a = 0.06f;
  EXPECT_EQ(weight("shadow-blur", r, 50, 50), 1);
}

TEST(PaintTable, ScalarAndEffectVectors) {
  Paint p;
  p.radius = 6;
  p.blur = 4;
  p.backdrop_blur = 8;
  p.shadow_blur = 12;
  EXPECT_EQ(PROPERTIES[row("radius")].vector(p)[0], 2);
  EXPECT_EQ(PROPERTIES[row("blur")].vector(p)[0], 2);
  EXPECT_EQ(PROPERTIES[row("backdrop-blur")].vector(p)[0], 2);
  EXPECT_EQ(PROPERTIES[row("shadow-blur")].vector(p)[0], 3);
  const auto& effect = PROPERTIES[row("effect")];
  EXPECT_EQ(effect.vector(p), PaintVec{});
  p.effect = std::array<float, 4>{};
  EXPECT_EQ(effect.vector(p), (PaintVec{0, 0, 0, 0, 0, 2}));
  p.effect = std::array<float, 4>{1, -2, 0.5f, 3};
  EXPECT_EQ(effect.vector(p), (PaintVec{2, -4, 1, 6, 0, 2}));
  p.gradient = {1, 0, 0, 1};
  p.gradient_end = {0, 0, 1, 1};
  const PaintVec mean = PROPERTIES[row("gradient")].vector(p);
  for (size_t k = 0; k < 6; ++k)
    EXPECT_FLOAT_EQ(mean[k], (lab(p.gradient)[k] + lab(p.gradient_end)[k]) * 0.5f);
}

TEST(PaintValue, TextsOfEachKindOfProperty) {
  Paint p;
  p.gradient = {1, 1, 1, 1};
  p.gradient_end = {0, 0, 0, 1};
  p.radius = 4.3f;
  p.z = 17;
  struct Case {
    const char* name;
    std::string want;
  };
  const Case plain[] = {{"gradient", "#ffffffff"}, {"fill", "#00000000"}, {"radius", "4.3"},
                        {"blur", "0.0"},           {"image", "none"},     {"effect", "none"},
                        {"z-order", "17"},         {"hover", ""},         {"nonsense", ""}};
  for (const Case& c : plain)
    EXPECT_EQ(value(p, c.name), c.want) << c.name;
  p.image = std::pair<uint64_t, uint64_t>{12, 3};
  p.effect = std::array<float, 4>{1, 0.126f, -2, 3.5f};
  EXPECT_EQ(value(p, "image"), "#12.3");
  EXPECT_EQ(value(p, "effect"), "[1.00 0.13 -2.00 3.50]");
}

TEST(PaintAtOnce, AllAndTheBlurCurve) {
  struct Case {
    bool all;
    std::optional<bool> blur;
    uint16_t want;
  };
  const Case cases[] = {{false, std::nullopt, 0},     {false, true, 0x0100}, {true, false, 0x047B},
                        {true, std::nullopt, 0x057B}, {true, true, 0x057B},  {false, false, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(at_once(c.all, c.blur), c.want) << c.all << " " << c.blur.value_or(2);
}

}  // namespace
}  // namespace paint_test
}  // namespace quon::motion_gate::check::paint
