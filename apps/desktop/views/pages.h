// The pages and dialogs the main window places: the home page, the settings dialog and the
// first-run flow (the styles and dictionary pages have their own files). These are their least
// forms: a keyed frame with the page's header and the model's main fields.
#pragma once

#include <optional>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/runtime/cx.h"

namespace vorlane::views {

namespace home {
// `width`: the content width, when the main panel has been laid out.
widgets::El view(const Home& home, std::optional<float> width);
// One recent transcript keyed "home-row-{id}" with its copy button "home-copy-{id}", which
// copies the text as plain text and shows "Copiado!" on the row for 2 s.
widgets::El transcript_row(const Home::Row& row, bool copied);
}  // namespace home

namespace settings {
widgets::El overlay(const State& state);
}  // namespace settings

namespace onboarding {
widgets::El view(const State& state, quon::runtime::Cx& cx);
}  // namespace onboarding

}  // namespace vorlane::views
