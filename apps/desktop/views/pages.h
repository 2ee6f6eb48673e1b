// The pages and dialogs the main window places (the home, styles and dictionary pages have their
// own files): the settings dialog and the first-run flow. These are their least forms: a keyed
// frame with the page's header and the model's main fields.
#pragma once

#include <optional>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/runtime/cx.h"

namespace vorlane::views {

namespace settings {
widgets::El overlay(const State& state);
}  // namespace settings

namespace onboarding {
widgets::El view(const State& state, quon::runtime::Cx& cx);
}  // namespace onboarding

}  // namespace vorlane::views
