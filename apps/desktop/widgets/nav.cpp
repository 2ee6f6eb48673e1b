// The navigation row's and the round icon button's element trees.
#include "apps/desktop/widgets/nav.h"

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/text_builders.h"

namespace vorlane::widgets::nav {

namespace {

namespace el = quon::element::el;

}  // namespace

El item(std::string_view key, std::string_view label, const Icon& icon, bool active) {
  El row = flex::items_center(el::row().key(key).w_full().h(36).px(12).gap(12)).rounded(14);
  if (active) row = std::move(row).bg(palette::popover());
  return std::move(row)
      .hover_bg(palette::at(palette::popover(), 0.7f))
      .cursor_pointer()
      .child(el::icon(icon, 16).color(active ? palette::accent() : palette::text_muted()))
      .child(el::text(label).font(flex::font(14, 500, 20)).color(palette::text()));
}

El round_button(std::string_view key, const Icon& icon, Color fill, Color icon_colour, float size,
                float icon_size) {
  El row = flex::content_center(flex::items_center(el::row().key(key).size(size, size)));
  return std::move(row)
      .rounded(size / 2)
      .bg(fill)
      .hover_bg(palette::white(0.04f))
      .cursor_pointer()
      .child(el::icon(icon, icon_size).color(icon_colour));
}

}  // namespace vorlane::widgets::nav
