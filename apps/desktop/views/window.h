// The main window's view: the sidebar (wordmark, page rows, message, account button, settings
// entry), the rounded content panel with the current page, the title-bar drag strip and the
// modal layers.
#pragma once

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/runtime/cx.h"

namespace vorlane::views {

widgets::El window_view(const State& state, quon::runtime::Cx& cx);

// The sidebar's account button keyed "cta", by the account state and the pairing flag.
widgets::El account_button(const State& state, float spinner);

}  // namespace vorlane::views
