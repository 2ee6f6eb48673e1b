// The row builders and their press handlers.
#include "apps/desktop/views/rows.h"

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/keys.h"
#include "apps/desktop/widgets/nav.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"

namespace vorlane::views {

namespace {

namespace el = quon::element::el;
namespace flex = widgets::flex;
namespace palette = widgets::palette;
using quon::element::Tx;

// The choice rows of the first-run questions: height 34, pill-shaped.
El question_row(std::string key, bool chosen) {
  El row = flex::items_center(el::row().key(key).h(34).px(15)).rounded(17);
  if (chosen) return std::move(row).bg(palette::teal());
  return std::move(row).bg(palette::card()).hover_bg(palette::at(palette::control(), 0.6f));
}

El question_label(std::string_view label, bool chosen) {
  return el::text(label)
      .font(flex::font(14, 500, 20))
      .color(chosen ? palette::ink() : palette::text_muted());
}

}  // namespace

namespace onboarding {

// The question's choices are a radio group: the arrow keys choose as they move.
El work_option_row(std::string key, std::string_view label, bool chosen, size_t index) {
  El row = question_row(std::move(key), chosen).cursor_pointer().on_press([index](State& s, Tx&) {
    s.onboarding.choose_work(index);
  });
  return widgets::keys::control(widgets::keys::member(std::move(row), "radio", chosen))
      .child(question_label(label, chosen));
}

El role_option_row(std::string key, std::string_view label, bool chosen, size_t index) {
  El row = question_row(std::move(key), chosen).cursor_pointer().on_press([index](State& s, Tx&) {
    s.onboarding.choose_role(index);
  });
  return widgets::keys::control(widgets::keys::member(std::move(row), "radio", chosen))
      .child(question_label(label, chosen));
}

void work_option_rows(std::vector<El>& out, const Onboarding& model,
                      const std::vector<std::string>& labels) {
  for (size_t i = 0; i < labels.size(); ++i)
    out.push_back(work_option_row("onb-work-" + std::to_string(i), labels[i], model.work == i, i));
}

void role_option_rows(std::vector<El>& out, const Onboarding& model,
                      const std::vector<std::string>& labels) {
  for (size_t i = 0; i < labels.size(); ++i)
    out.push_back(role_option_row("onb-role-" + std::to_string(i), labels[i], model.role == i, i));
}

void mic_option_rows(std::vector<El>& out, const Onboarding& model, std::vector<Device> devices,
                     size_t& index) {
  for (Device& d : devices) {
    const bool chosen = model.mic_device == d.name;
    El row = el::row().key("onb-mic-opt" + std::to_string(index)).w_full().h(36).px(14).gap(8);
    row = flex::content_center(flex::items_center(std::move(row)));
    row = std::move(row)
              .bg(chosen ? palette::white(0.15f) : Color{})
              .hover_bg(palette::white(0.1f))
              .cursor_pointer()
              .on_press([name = std::move(d.name)](State& s, Tx&) {
                const Services services = s.services;
                s.onboarding.select_mic(name, services);
              });
    row = widgets::keys::control(widgets::keys::member(std::move(row), "option", chosen));
    El label = el::text(d.label)
                   .font(flex::font(14, 400, 20))
                   .color(chosen ? palette::white(1) : palette::white(0.85f))
                   .truncate();
    out.push_back(std::move(row)
                      .child(el::col().grow(1).min_w(0).child(std::move(label)))
                      .child(chosen
                                 ? el::icon(widgets::icons::CHECK, 14).color(palette::white(0.9f))
                                 : el::row().w(14).h(14)));
    ++index;
  }
}

}  // namespace onboarding

namespace sidebar {

void nav_rows(std::vector<El>& out, const State& state, const std::vector<PageItem>& items) {
  for (const PageItem& item : items) {
    const View page = item.page;
    const bool current = state.view == page;
    // The pages are tabs: the arrow keys show the page they move to.
    out.push_back(
        widgets::keys::member(widgets::nav_item(item.key, item.label, *item.icon, current,
                                                [page](State& s, Tx&) { s.select_view(page); }),
                              "tab", current));
  }
}

}  // namespace sidebar

namespace settings {

El section_row(const SectionItem& item, bool current) {
  const Color ink = current ? palette::text() : palette::text_muted();
  El row = flex::items_center(el::row().key(item.key).w_full().px(10).py(8).gap(10)).rounded(14);
  if (current) row = std::move(row).bg(palette::control());
  const SettingsSection section = item.section;
  row = std::move(row)
            .hover_bg(palette::at(palette::control(), 0.6f))
            .cursor_pointer()
            .on_press([section](State& s, Tx&) {
              s.settings.reset_transient();
              s.settings.section = section;
            });
  return widgets::keys::control(widgets::keys::member(std::move(row), "tab", current))
      .child(el::icon(*item.icon, 14).color(ink))
      .child(el::text(item.label).font(flex::font(14, 500, 20)).color(ink));
}

void section_rows(std::vector<El>& out, const Settings& model,
                  const std::vector<SectionItem>& items) {
  for (const SectionItem& item : items)
    out.push_back(section_row(item, model.section == item.section));
}

}  // namespace settings

}  // namespace vorlane::views
