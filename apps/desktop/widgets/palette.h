// The application's colours by role: light text on near-black surfaces and one cyan accent.
#pragma once

#include <cstdint>

#include "quon/element/color.h"

namespace vorlane::widgets::palette {

using quon::element::Color;

// Every colour is made once, on first use.
const Color& window();          // the main window's background
const Color& text();            // primary text, icons on dark buttons
const Color& text_muted();      // secondary text, descriptions, inactive icons
const Color& text_on_accent();  // text and icons on the primary button
const Color& control();         // secondary button fill; hover tint of quiet buttons and rows
const Color& popover();         // pop-up list background; navigation row fill
const Color& alert_fill();      // alert background
const Color& card();            // card and divided-list background
const Color& hairline();        // white at 8 %: 1-point borders and separators
const Color& accent();          // active icons, success
const Color& danger();          // error icon and texts
const Color& accent_top();      // top stop of the primary button gradient
const Color& accent_bottom();   // bottom stop of the primary button gradient
// The styles page's chosen row: its description, icon and fill.
const Color& style_selected_desc();
const Color& style_selected_icon();
const Color& style_selected_fill();

// The colour of byte components (sRGB) and a straight alpha, rounded to a byte as the hex colour
// "#rrggbbaa" writes it.
Color rgba(uint8_t r, uint8_t g, uint8_t b, float a);
// The first-run flow's light panel: the teal of chosen rows and granted permissions, and the
// near-black ink of the text and icons on it, at alpha `a`.
Color teal(float a = 1);
Color ink(float a = 1);

// The colour with its alpha replaced by `a`.
constexpr Color at(Color c, float a) {
  c.a = a;
  return c;
}

// White and black at alpha `a`.
constexpr Color white(float a) {
  return Color{1, 1, 1, a};
}
constexpr Color black(float a) {
  return Color{0, 0, 0, a};
}

}  // namespace vorlane::widgets::palette
