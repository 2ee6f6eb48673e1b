// The pages the main window places (the home, styles and dictionary pages and the settings
// dialog have their own files): the first-run flow. This is its least form: a keyed frame with
// the page's header and the model's main fields.
#pragma once

#include <optional>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/runtime/cx.h"

namespace vorlane::views {

namespace onboarding {
widgets::El view(const State& state, quon::runtime::Cx& cx);
}  // namespace onboarding

}  // namespace vorlane::views
