// The option list's element tree and its rows' press handlers.
#include "apps/desktop/widgets/select_list.h"

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/keys.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"

namespace vorlane::widgets {

namespace {

namespace el = quon::element::el;

El option_row(std::string key, std::string_view label, bool chosen, size_t index,
              const OnPick& pick) {
  El row = el::row().key(key).w_full().h(36).px(12).gap(8);
  row = flex::space_between(flex::items_center(std::move(row)));
  row = std::move(row).rounded(18).hover_bg(palette::control()).cursor_pointer();
  // The pick handler is already over the uniform state view, so it goes into the slot as it is.
  row.handlers_mut().on_press = quon::element::el::handler_set::Action(
      [pick, index](States s, quon::element::Tx&) { pick(s, index); });
  row = keys::control(keys::member(std::move(row), "option", chosen).label(label));
  row = std::move(row).child(el::text(label).font(flex::font(14, 400, 20)).color(palette::text()));
  // The empty slot keeps the texts aligned whether chosen or not.
  return std::move(row).child(chosen ? el::icon(icons::CHECK, 14).color(palette::text())
                                     : el::row().w(14).h(14));
}

}  // namespace

void option_rows(std::vector<El>& out, std::string_view key,
                 const std::vector<std::string>& options, size_t selected, const OnPick& pick) {
  for (size_t i = 0; i < options.size(); ++i)
    out.push_back(option_row(std::string(key) + "-opt" + std::to_string(i), options[i],
                             i == selected, i, pick));
}

El select_list(std::string_view key, std::vector<std::string> options, size_t selected,
               std::optional<float> max_height, OnPick pick) {
  El list = keys::group(el::col(), "listbox")
                .key(std::string(key) + "-list")
                .padding(4)
                .rounded(22)
                .bg(palette::popover())
                .border(palette::at(palette::text(), 0.1f), 1)
                .shadow(Color{0, 0, 0, 0.4f}, 10, 24);
  std::vector<El> rows;
  rows.reserve(options.size());
  option_rows(rows, key, options, selected, pick);
  if (!max_height) return std::move(list).children(std::move(rows));
  return std::move(list)
      .max_h(*max_height)
      .child(el::col()
                 .key(std::string(key) + "-scroll")
                 .w_full()
                 .shrink()
                 .min_h(0)
                 .scroll()
                 .children(std::move(rows)));
}

}  // namespace vorlane::widgets
