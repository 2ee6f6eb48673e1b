// The pages and dialogs the main window places (the home, styles and dictionary pages have their
// own files): the settings dialog (the first-run flow's is in onboarding.h). This is its least
// form: a keyed frame with the page's header and the model's main fields.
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

}  // namespace vorlane::views
