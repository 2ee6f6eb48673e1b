// The palette against the sRGB equivalents its table gives for reference, computed elsewhere from
// the same OKLCH values, the alpha rule and the byte colours' rounding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apps/desktop/widgets/palette.h"

namespace vorlane::widgets {
namespace palette_test {

int channel(const std::string& hex, size_t i) {
  return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16);
}

TEST(Palette, EachEntryIsItsTablesSrgbColour) {
  // The table's values are rounded to whole sRGB steps, as Color::hex rounds; one step apart
  // is the two roundings of a value near a half.
  struct Case {
    const char* name;
    const Color& colour;
    const char* srgb;  // #rrggbbaa
  };
  const Case cases[] = {
      {"window", palette::window(), "#08090bff"},
      {"text", palette::text(), "#f3f5f7ff"},
      {"text_muted", palette::text_muted(), "#999fa4ff"},
      {"text_on_accent", palette::text_on_accent(), "#011614ff"},
      {"control", palette::control(), "#191b1cff"},
      {"popover", palette::popover(), "#141618ff"},
      {"alert_fill", palette::alert_fill(), "#101213ff"},
      {"card", palette::card(), "#0b0c0eff"},
      {"hairline", palette::hairline(), "#ffffff14"},
      {"accent", palette::accent(), "#00bba7ff"},
      {"danger", palette::danger(), "#ff6467ff"},
      {"accent_top", palette::accent_top(), "#8ce6e4f0"},
      {"accent_bottom", palette::accent_bottom(), "#5fb9bff5"},
      {"style_selected_desc", palette::style_selected_desc(), "#d2fbfbe6"},
      {"style_selected_icon", palette::style_selected_icon(), "#8ce6e4ff"},
      {"style_selected_fill", palette::style_selected_fill(), "#6fd0d424"},
      {"teal", palette::teal(), "#48a8acff"},
      {"ink", palette::ink(), "#09090bff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = c.colour.hex();
    ASSERT_EQ(got.size(), 9u) << got;
    for (size_t i = 0; i < 4; ++i)
      EXPECT_LE(std::abs(channel(got, i) - channel(c.srgb, i)), 1) << got << " vs " << c.srgb;
  }
  EXPECT_FLOAT_EQ(palette::hairline().a, 0.08f);
  EXPECT_EQ(&palette::text(), &palette::text()) << "made once";
}

TEST(Palette, AColourAtAnAlphaKeepsItsChannels) {
  const Color c = palette::at(palette::accent(), 0.15f);
  EXPECT_EQ(c.r, palette::accent().r);
  EXPECT_EQ(c.g, palette::accent().g);
  EXPECT_EQ(c.b, palette::accent().b);
  EXPECT_EQ(c.a, 0.15f);
  EXPECT_EQ(palette::at(palette::hairline(), 1).a, 1) << "replaced, not multiplied";
  EXPECT_EQ(palette::white(0.06f), (Color{1, 1, 1, 0.06f}));
  EXPECT_EQ(palette::black(0.4f), (Color{0, 0, 0, 0.4f}));
}

TEST(Palette, ByteColoursRoundTheirAlphaToAByteAndClampIt) {
  // 0.85 × 255 = 216.75 → 217; the straight sRGB bytes decode as the hex colour does.
  EXPECT_FLOAT_EQ(palette::rgba(9, 9, 11, 0.85f).a, 217.0f / 255.0f);
  EXPECT_EQ(palette::rgba(9, 9, 11, 1.5f), *quon::element::color::hex("#09090bff"));
  EXPECT_EQ(palette::rgba(72, 168, 172, -1).a, 0);
  EXPECT_EQ(palette::ink(0.85f), palette::rgba(9, 9, 11, 0.85f));
  EXPECT_EQ(palette::teal(0.18f), palette::rgba(72, 168, 172, 0.18f));
}

}  // namespace palette_test
}  // namespace vorlane::widgets
