// Colours: hex text both ways, OKLCH against published OKLab values, premultiplied OKLab
// lanes, the sRGB tables, and the blending scope.
#include "quon/element/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace quon {
namespace {

constexpr float kPi = 3.14159265358979f;

TEST(Color, HexParsingTable) {
  struct Case {
    std::string_view text;
    std::optional<std::array<int, 4>> bytes;  // sRGB bytes and alpha byte
  };
  const Case cases[] = {
      {"#abc", std::array{0xaa, 0xbb, 0xcc, 255}},
      {"#aabbcc", std::array{0xaa, 0xbb, 0xcc, 255}},
      {"#AABBCC", std::array{0xaa, 0xbb, 0xcc, 255}},
      {"#00000080", std::array{0, 0, 0, 128}},
      {"#ffffff00", std::array{255, 255, 255, 0}},
      {"abc", std::nullopt},
      {"#abcd", std::nullopt},
      {"#abcdefg", std::nullopt},
      {"#ggg", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#12345 ", std::nullopt},
      {"#\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},  // seven bytes, not ASCII
      {" #abc", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = color::hex(c.text);
    ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
    if (!got) continue;
    const auto& b = *c.bytes;
    EXPECT_EQ(got->r, color::srgb_to_linear(float(b[0]) / 255.0f)) << c.text;
    EXPECT_EQ(got->g, color::srgb_to_linear(float(b[1]) / 255.0f)) << c.text;
    EXPECT_EQ(got->b, color::srgb_to_linear(float(b[2]) / 255.0f)) << c.text;
    EXPECT_EQ(got->a, float(b[3]) / 255.0f) << c.text;
  }
}

TEST(Color, HexPrintingTable) {
  struct Case {
    Color c;
    std::string_view hex;
  };
  const Case cases[] = {
      {*color::hex("#3a5"), "#33aa55ff"},
      {*color::hex("#00000080"), "#00000080"},
      {{2.0f, -1.0f, 0.5f, 1.5f}, "#ff00bcff"},
      {{NAN, 0, 0, -0.2f}, "#00000000"},
      {{}, "#00000000"},
      {{1, 1, 1, 1}, "#ffffffff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.c.hex(), c.hex);
}

TEST(Color, EveryHexColourPrintsBackTheSame) {
  for (int v = 0; v < 256; ++v) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", v, 255 - v, (v * 7) & 255, v);
    ASSERT_EQ(color::hex(text)->hex(), text);
  }
}

// Linear sRGB primaries in OKLab as published with the colour space.
struct Reference {
  const char* name;
  Color linear;
  std::array<float, 3> lab;
};
const Reference kReferences[] = {
    {"white", {1, 1, 1, 1}, {1.0f, 0.0f, 0.0f}},
    {"red", {1, 0, 0, 1}, {0.6279554f, 0.2248631f, 0.1258463f}},
    {"green", {0, 1, 0, 1}, {0.8664396f, -0.2338876f, 0.1794985f}},
    {"blue", {0, 0, 1, 1}, {0.4520137f, -0.0324570f, -0.3115281f}},
};

TEST(Color, OklchOfPublishedValuesGivesThePrimaries) {
  for (const Reference& r : kReferences) {
    const float c = std::hypot(r.lab[1], r.lab[2]);
    const float h = std::atan2(r.lab[2], r.lab[1]) * 180.0f / kPi;
    const Color got = color::oklch(r.lab[0], c, h);
    EXPECT_NEAR(got.r, r.linear.r, 2e-4) << r.name;
    EXPECT_NEAR(got.g, r.linear.g, 2e-4) << r.name;
    EXPECT_NEAR(got.b, r.linear.b, 2e-4) << r.name;
    EXPECT_EQ(got.a, 1.0f) << r.name;
  }
  EXPECT_EQ(color::oklch(0, 0, 0), (Color{0, 0, 0, 1}));
  const Color white = color::oklch(1, 0, 0);
  EXPECT_NEAR(white.r, 1.0f, 1e-5);
  EXPECT_NEAR(white.g, 1.0f, 1e-5);
  EXPECT_NEAR(white.b, 1.0f, 1e-5);
}

TEST(Color, OklchClampsChannelsAndAlpha) {
  const Color vivid = color::oklcha(0.7f, 0.4f, 150, 3.0f);  // far outside sRGB
  for (float v : {vivid.r, vivid.g, vivid.b}) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_EQ(vivid.a, 1.0f);
  EXPECT_EQ(color::oklcha(0.5f, 0, 0, -1).a, 0.0f);
  EXPECT_EQ(color::oklcha(0.5f, 0, 0, 0.25f).a, 0.25f);
}

TEST(Color, LanesArePremultipliedOklab) {
  for (const Reference& r : kReferences) {
    Color c = r.linear;
    c.a = 0.5f;
    std::array<float, 4> lanes{};
    motion::write_lanes(linear(c), lanes);
    EXPECT_NEAR(lanes[0], r.lab[0] * 0.5f, 1e-4) << r.name;
    EXPECT_NEAR(lanes[1], r.lab[1] * 0.5f, 1e-4) << r.name;
    EXPECT_NEAR(lanes[2], r.lab[2] * 0.5f, 1e-4) << r.name;
    EXPECT_EQ(lanes[3], 0.5f);
    const motion::value::LinearRgba back = motion::read_lanes<motion::value::LinearRgba>(lanes);
    EXPECT_NEAR(back.r, c.r, 1e-5) << r.name;
    EXPECT_NEAR(back.g, c.g, 1e-5) << r.name;
    EXPECT_NEAR(back.b, c.b, 1e-5) << r.name;
    EXPECT_EQ(back.a, 0.5f);
  }
  const std::array<float, 4> transparent{0.5f, 0.1f, 0.1f, 0.0f};
  const motion::value::LinearRgba clear =
      motion::read_lanes<motion::value::LinearRgba>(transparent);
  EXPECT_EQ((std::array{clear.r, clear.g, clear.b, clear.a}), (std::array{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(ColorDeathTest, LanesNeedFour) {
  std::array<float, 3> short_lanes{};
  EXPECT_DEATH(motion::write_lanes(linear(Color{}), short_lanes),
               "range end index 4 out of range for slice of length 3");
  EXPECT_DEATH(motion::read_lanes<motion::value::LinearRgba>(short_lanes),
               "range end index 4 out of range for slice of length 3");
}

TEST(SrgbTables, EndpointsAndMonotonicity) {
  const auto& t = color::srgb_tables();
  EXPECT_EQ(t.decode[0], 0.0f);
  EXPECT_EQ(t.decode[255], 1.0f);
  EXPECT_EQ(t.thresholds[255], INFINITY);
  EXPECT_EQ(t.encode[0], 0);
  EXPECT_EQ(t.encode[4096], 255);
  for (int k = 1; k < 256; ++k) {
    EXPECT_LT(t.decode[k - 1], t.decode[k]) << k;
    EXPECT_LT(t.thresholds[k - 1], t.thresholds[k]) << k;
    EXPECT_LT(t.decode[k - 1], t.thresholds[k - 1]) << k;
    EXPECT_LT(t.thresholds[k - 1], t.decode[k]) << k;
  }
  for (int i = 1; i <= 4096; ++i)
    EXPECT_LE(t.encode[i - 1], t.encode[i]) << i;
}

TEST(SrgbTables, EncodeIsTheNearestCodeInDoublePrecision) {
  const auto& t = color::srgb_tables();
  int differ = 0;
  for (int i = 0; i <= 4096; ++i) {
    const double v = i / 4096.0;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    const double code = std::round(s * 255.0);
    if (int(code) != t.encode[i]) {
      ++differ;
      // Only where the value lies on a rounding boundary within float precision.
      EXPECT_NEAR(s * 255.0 - std::floor(s * 255.0), 0.5, 1e-4) << i;
    }
  }
  EXPECT_LE(differ, 2);
}

TEST(Theme, ScopesNestAndRestoreAndStayOnTheirThread) {
  EXPECT_TRUE(theme::blends_srgb());
  {
    theme::Scope outer(false);
    EXPECT_FALSE(theme::blends_srgb());
    {
      theme::Scope inner(true);
      EXPECT_TRUE(theme::blends_srgb());
      bool other = false;
      std::thread([&] {
        theme::Scope there(false);
        other = theme::blends_srgb();
      }).join();
      EXPECT_FALSE(other);
      EXPECT_TRUE(theme::blends_srgb());
    }
    EXPECT_FALSE(theme::blends_srgb());
  }
  EXPECT_TRUE(theme::blends_srgb());
}

TEST(Theme, TokensAreValidColoursThatDifferByAppearance) {
  const tok::Theme& light = tok::theme(false);
  const tok::Theme& dark = tok::theme(true);
  for (size_t i = 0; i < 16; ++i) {
    for (const Color& c : {light[i], dark[i]}) {
      for (float v : {c.r, c.g, c.b, c.a}) {
        EXPECT_GE(v, 0.0f) << i;
        EXPECT_LE(v, 1.0f) << i;
      }
    }
    EXPECT_NE(light[i], dark[i]) << i;
  }
  // The near-white tokens hold the float just below 1 in blue, as the table gives it.
  EXPECT_EQ(light[1].b, std::nextafter(1.0f, 0.0f));
  // The light background is a light grey and the dark one nearly black.
  EXPECT_EQ(light[0].hex(), "#f0f1f4ff");
  EXPECT_EQ(dark[0].hex(), "#121314ff");
}

}  // namespace
}  // namespace quon
