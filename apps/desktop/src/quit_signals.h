// SIGINT and SIGTERM as a request to quit: the main loop ends as if Quit had been chosen, so the
// engine, a pending pasteboard restore and a model preload are waited for before the exit.
#pragma once

namespace vorlane::app {

// Installs the handlers. Each is good for one signal; a second one ends the process at once.
void install_quit_signals();

// The signal that asked to quit, or 0.
int quit_signal();

// A descriptor that becomes readable when a quit signal arrives (-1 before the handlers are
// installed, or when it could not be made), and the reading of what made it readable.
int quit_signal_fd();
void drain_quit_signal_fd();

}  // namespace vorlane::app
