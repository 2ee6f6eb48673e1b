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

namespace rules {

El view(const Rules& model, AccountState, float spinner) {
  El page = el::col().key("styles").w_full().gap(24).child(
      widgets::page_header("Estilos", "Escolha como o texto ditado é escrito."));
  if (model.loading && !model.load_error)
    return std::move(page).child(widgets::status_line(widgets::icons::LOADER, "Carregando…",
                                                      palette::text_muted(), spinner));
  if (model.load_error) return std::move(page).child(widgets::alert(*model.load_error));
  return std::move(page).child(widgets::desc("Estilo atual: " + model.mode));
}

std::vector<El> translate_popup(const State& state) {
  std::vector<El> out;
  if (!state.rules.translate_open) return out;
  out.push_back(el::col()
                    .key("translate-catcher")
                    .absolute(0, 0)
                    .w_full()
                    .h_full()
                    .on_press([](State& s, Tx&) { s.rules.translate_open = false; }));
  return out;
}

}  // namespace rules

namespace dictionary {

El view(const Dictionary& model, float spinner) {
  El page =
      el::col()
          .key("dictionary")
          .w_full()
          .gap(24)
          .child(widgets::page_header("Dicionário", "Palavras que o ditado deve reconhecer."));
  if (model.loading && !model.notice)
    return std::move(page).child(widgets::status_line(widgets::icons::LOADER, "Carregando…",
                                                      palette::text_muted(), spinner));
  if (model.notice) page = std::move(page).child(widgets::alert(*model.notice));
  std::vector<El> words;
  if (model.loaded)
    for (const std::string& w : model.loaded->snapshot.dictionary_terms)
      words.push_back(widgets::desc(w));
  if (!words.empty()) page = std::move(page).child(widgets::divided(std::move(words)));
  return page;
}

El dialog(const Dictionary& model) {
  El card = el::col().key("dict-dialog").w(420).padding(24).gap(12).rounded(18).bg(palette::card());
  card = std::move(card).child(widgets::heading(model.edited ? "Editar palavra" : "Nova palavra",
                                                "O ditado passa a reconhecê-la."));
  if (model.error) card = std::move(card).child(widgets::alert(*model.error));
  return widgets::flex::content_center(widgets::flex::items_center(covering("dict-layer")))
      .child(std::move(card));
}

}  // namespace dictionary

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

namespace onboarding {

El view(const State& state, quon::runtime::Cx&) {
  static const std::vector<std::string> kWork = {"Tecnologia", "Saúde", "Educação", "Outra"};
  std::vector<El> options;
  work_option_rows(options, state.onboarding, kWork);
  return widgets::flex::content_center(
             widgets::flex::items_center(covering("onboarding").bg(palette::card())))
      .child(el::col()
                 .key("onb-card")
                 .gap(16)
                 .child(widgets::heading("Bem-vindo ao Vorlane", "Vamos preparar o ditado."))
                 .child(el::row().gap(8).children(std::move(options))));
}

}  // namespace onboarding

}  // namespace vorlane::views
