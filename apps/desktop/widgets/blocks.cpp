// The page building blocks' element trees.
#include "apps/desktop/widgets/blocks.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::widgets {

namespace {

namespace el = quon::element::el;
using flex::font;

El text(std::string_view s, const quon::text::Font& f, Color c) {
  return el::text(s).font(f).color(c);
}

}  // namespace

float spinner_angle(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return float(2 * std::numbers::pi * (seconds - std::floor(seconds)));
}

El label_block(std::string_view title, El description) {
  return el::col()
      .grow(1)
      .min_w(0)
      .child(text(title, font(14, 500, 20), palette::text()))
      .child(el::row().h(2))
      .child(std::move(description));
}

El page_header(std::string_view title, std::string_view subtitle) {
  return el::col()
      .grow(1)
      .min_w(0)
      .child(text(title, font(18, 600, 28, -0.45f), palette::text()))
      .child(el::row().h(2))
      .child(text(subtitle, font(14, 400, 19.25f), palette::text_muted()).wrap());
}

El heading(std::string_view title, std::string_view subtitle) {
  return el::col()
      .gap(4)
      .child(text(title, font(14, 600, 20, -0.35f), palette::text()))
      .child(text(subtitle, font(12, 400, 16.5f), palette::text_muted()));
}

El desc(std::string_view s) {
  return text(s, font(12, 400, 16.5f), palette::text_muted()).wrap();
}

El status_line(const Icon& icon, std::string_view s, Color colour, std::optional<float> spinner) {
  El glyph = el::icon(spinner ? icons::LOADER : icon, 16).color(colour);
  if (spinner) glyph.visual_mut().icon->turn = std::isfinite(*spinner) ? *spinner : 0.0f;
  return flex::items_center(el::row().gap(12))
      .child(std::move(glyph))
      .child(text(s, font(14, 400, 20), colour));
}

El alert(std::string_view message) {
  return el::row()
      .w_full()
      .px(16)
      .py(12)
      .gap(10)
      .rounded(18)
      .border(palette::hairline(), 1)
      .bg(palette::alert_fill())
      .child(el::col().pt(2).child(el::icon(icons::CIRCLE_ALERT, 16).color(palette::danger())))
      .child(
          el::col()
              .grow(1)
              .min_w(0)
              .gap(2)
              .child(text("Erro", font(14, 500, 20), palette::danger()))
              .child(
                  text(message, font(14, 400, 20), palette::at(palette::danger(), 0.9f)).wrap()));
}

El card(std::vector<El> children) {
  return el::col()
      .w_full()
      .gap(12)
      .px(14)
      .py(12)
      .rounded(14)
      .bg(palette::card())
      .children(std::move(children));
}

El divider(Color colour) {
  return el::row().h(1).w_full().bg(colour);
}

El divided(std::vector<El> items) {
  // The hairline's alpha 0.08 at 0.7 of its strength.
  const Color separator = palette::white(0.056f);
  El list = el::col().w_full().rounded(14).bg(palette::card());
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list = std::move(list).child(divider(separator));
    list = std::move(list).child(std::move(items[i]));
  }
  return list;
}

}  // namespace vorlane::widgets
