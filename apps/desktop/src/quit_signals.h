// SIGINT and SIGTERM as a request to quit: the main loop ends as if Quit had been chosen, so the
// engine, a pending pasteboard restore and a model preload are waited for before the exit.
#pragma once

namespace vorlane::app {

// Installs the handlers. Each is good for one signal; a second one ends the process at once.
void install_quit_signals();

// The signal that asked to quit, or 0.
int quit_signal();

}  // namespace vorlane::app
