// The settings dialog: a modal sheet over the main window with its section sidebar, the body of
// the chosen section (general and updates, audio, shortcuts, account), the footer's cancel and
// save buttons, the close button and, while a list is open, the press catcher that closes it.
#pragma once

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"

namespace vorlane::views::settings {

widgets::El overlay(const State& state);

// The closing steps: the capture cancelled, the lists closed, the dialog closed and the
// dictation hotkeys resumed. Nothing when the dialog is closed.
void close(State& state);
// Escape with the dialog as the modal element: an open list closes, else a running capture
// stops, else the dialog closes.
void dismiss(State& state);

}  // namespace vorlane::views::settings
