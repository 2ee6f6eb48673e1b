// The least forms of the pages and dialogs.
#include "apps/desktop/views/pages.h"

#include <string>

#include "apps/desktop/views/rows.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/clipboard/content.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"

namespace vorlane::views {

namespace {

namespace el = quon::element::el;
namespace palette = widgets::palette;
using quon::element::Tx;
using widgets::El;

// A layer over the whole window that keeps the pointer off what lies under it.
El covering(std::string_view key) {
  return el::col().key(key).absolute(0, 0).w_full().h_full().bg(Color{0, 0, 0, 0.6f}).hit_test();
}

}  // namespace

namespace settings {

El overlay(const State& state) {
  static const std::vector<SectionItem> kSections = {
      {"set-general", "Geral", &widgets::icons::SLIDERS_HORIZONTAL, SettingsSection::General},
      {"set-audio", "Áudio", &widgets::icons::MIC, SettingsSection::Audio},
      {"set-shortcuts", "Atalhos", &widgets::icons::KEYBOARD, SettingsSection::Shortcuts},
      {"set-account", "Conta", &widgets::icons::USER_ROUND, SettingsSection::Account},
  };
  std::vector<El> sections;
  section_rows(sections, state.settings, kSections);
  El dialog = el::row()
                  .key("set-dialog")
                  .w(720)
                  .h(480)
                  .rounded(18)
                  .bg(palette::card())
                  .child(el::col().w(200).padding(12).gap(2).children(std::move(sections)));
  return widgets::flex::content_center(widgets::flex::items_center(covering("set-layer")))
      .child(std::move(dialog));
}

}  // namespace settings

}  // namespace vorlane::views
