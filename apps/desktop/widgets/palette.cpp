// The palette's values: OKLCH through the framework's constructor, the fixed hex literals parsed
// once.
#include "apps/desktop/widgets/palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/fatal.h"

namespace vorlane::widgets::palette {

namespace {

using quon::element::color::oklch;
using quon::element::color::oklcha;

// The literals are the program's own; one that does not parse is a programming error.
Color parsed(std::string_view hex) {
  const auto c = quon::element::color::hex(hex);
  if (!c) base::fatal("valid hex");
  return *c;
}

struct Colors {
  Color window = oklch(0.14f, 0.004f, 240);
  Color text = oklch(0.97f, 0.004f, 240);
  Color text_muted = oklch(0.7f, 0.01f, 240);
  Color text_on_accent = oklch(0.18f, 0.03f, 190);
  Color control = oklch(0.22f, 0.004f, 240);
  Color popover = oklch(0.2f, 0.004f, 240);
  Color alert_fill = oklch(0.18f, 0.004f, 240);
  Color card = oklch(0.155f, 0.004f, 240);
  Color hairline = oklcha(1, 0, 0, 0.08f);
  Color accent = oklch(0.704f, 0.14f, 182.503f);
  Color danger = oklch(0.704f, 0.191f, 22.216f);
  Color accent_top = parsed("#8ce6e4f0");
  Color accent_bottom = parsed("#5fb9bff5");
  Color style_selected_desc = parsed("#d2fbfbe6");
  Color style_selected_icon = parsed("#8ce6e4");
  Color style_selected_fill = parsed("#6fd0d424");
};

const Colors& colors() {
  static const Colors made;
  return made;
}

}  // namespace

const Color& window() {
  return colors().window;
}
const Color& text() {
  return colors().text;
}
const Color& text_muted() {
  return colors().text_muted;
}
const Color& text_on_accent() {
  return colors().text_on_accent;
}
const Color& control() {
  return colors().control;
}
const Color& popover() {
  return colors().popover;
}
const Color& alert_fill() {
  return colors().alert_fill;
}
const Color& card() {
  return colors().card;
}
const Color& hairline() {
  return colors().hairline;
}
const Color& accent() {
  return colors().accent;
}
const Color& danger() {
  return colors().danger;
}
const Color& accent_top() {
  return colors().accent_top;
}
const Color& accent_bottom() {
  return colors().accent_bottom;
}
const Color& style_selected_desc() {
  return colors().style_selected_desc;
}
const Color& style_selected_icon() {
  return colors().style_selected_icon;
}
const Color& style_selected_fill() {
  return colors().style_selected_fill;
}

Color rgba(uint8_t r, uint8_t g, uint8_t b, float a) {
  // As an eight-digit hex colour: the alpha becomes a byte.
  const float clamped = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
  const auto alpha = unsigned(std::lround(clamped * 255.0f));
  return quon::element::color::hex(fmt::format("#{:02x}{:02x}{:02x}{:02x}", r, g, b, alpha))
      .value_or(Color{});
}
Color teal(float a) {
  return rgba(72, 168, 172, a);
}
Color ink(float a) {
  return rgba(9, 9, 11, a);
}

}  // namespace vorlane::widgets::palette
