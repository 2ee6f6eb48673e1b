// The quit-signal handlers: they only record the signal; the main loop polls it.
#include "apps/desktop/src/quit_signals.h"

#include <signal.h>

#include <atomic>

namespace vorlane::app {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free state");

void on_signal(int signal) {
  received.store(signal);
}

}  // namespace

void install_quit_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the other threads' reads and waits undisturbed; the handler resets so
  // that a second Ctrl+C still ends a shutdown that hangs.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int quit_signal() {
  return received.load();
}

}  // namespace vorlane::app
