// The pages and dialogs the main window places (the home page is in home.h): the styles page with
// its translation pop-up, the dictionary page with its word dialog, the settings dialog and the
// first-run flow. These are their least forms: a keyed frame with the page's header and the
// model's main fields.
#pragma once

#include <optional>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/runtime/cx.h"

namespace vorlane::views {

namespace rules {
widgets::El view(const Rules& rules, AccountState account, float spinner);
// Nothing, or the click catcher and the anchored language list.
std::vector<widgets::El> translate_popup(const State& state);
}  // namespace rules

namespace dictionary {
widgets::El view(const Dictionary& dictionary, float spinner);
widgets::El dialog(const Dictionary& dictionary);
}  // namespace dictionary

namespace settings {
widgets::El overlay(const State& state);
}  // namespace settings

namespace onboarding {
widgets::El view(const State& state, quon::runtime::Cx& cx);
}  // namespace onboarding

}  // namespace vorlane::views
