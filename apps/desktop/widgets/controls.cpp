// The switch row's and the drop-down field's element trees.
#include "apps/desktop/widgets/controls.h"

#include "apps/desktop/widgets/blocks.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::widgets::controls {

namespace {

namespace el = quon::element::el;
using quon::element::Color;

}  // namespace

El switch_track(std::string_view key, std::string_view title, bool on) {
  El track =
      flex::items_center(el::row().key(key).size(44, 20).px(2))
          .a11y_role("switch")
          .label(title)
          .a11y_toggled(on ? quon::element::A11yToggled::True : quon::element::A11yToggled::False);
  track = std::move(track)
              .rounded(10)
              .border(on ? palette::accent() : Color{0, 0, 0, 0}, 2)
              .bg(on ? palette::accent() : palette::white(0.09f))
              .cursor_pointer();
  El thumb = el::row()
                 .key(std::string(key) + "-thumb")
                 .size(24, 16)
                 .rounded(8)
                 .bg(on ? palette::text_on_accent() : palette::text());
  thumb.visual_mut().offset = {on ? 16.0f : 0.0f, 0};
  return std::move(track).child(std::move(thumb));
}

El switch_row(std::string_view title, std::string_view description, El track) {
  El row = el::row().w_full().px(14).py(12).gap(16);
  return flex::space_between(flex::items_center(std::move(row)))
      .child(label_block(title, desc(description)))
      .child(std::move(track));
}

El trigger(std::string_view key, const std::vector<std::string>& options, size_t selected,
           bool muted_first, bool open) {
  const std::string_view value =
      selected < options.size() ? std::string_view(options[selected]) : std::string_view();
  const Color ink = muted_first && selected == 0 ? palette::text_muted() : palette::text();
  El row = el::row().key(std::string(key) + "-trigger").w_full().h(36).px(12).gap(6);
  return flex::space_between(flex::items_center(std::move(row)))
      .a11y_role("combobox")
      .label(value)
      .a11y_expanded(open)
      .rounded(22)
      .bg(palette::white(0.05f))
      .hover_bg(palette::white(0.03f))
      .cursor_pointer()
      .child(el::text(value).font(flex::font(14, 400, 20)).color(ink))
      .child(el::icon(icons::CHEVRON_DOWN, 16).color(palette::text_muted()));
}

El open_list(std::string_view key, std::vector<std::string> options, size_t selected, OnPick pick,
             quon::element::el::handler_set::Action close) {
  El list = select_list(key, std::move(options), selected, std::nullopt, std::move(pick))
                .absolute(0, 40)
                .w_full();
  list.overlay = 1;
  quon::element::Handlers& h = list.handlers_mut();
  h.dismiss = std::move(close);
  h.dismiss_on_press = true;
  return list;
}

El field(std::string_view key, El trigger, std::optional<El> list) {
  return el::col().key(key).w_full().child(std::move(trigger)).children(std::move(list));
}

}  // namespace vorlane::widgets::controls
