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
