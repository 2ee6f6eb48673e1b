// The desktop application's entry: one instance per user, the application described to the
// framework with its heads-up display, and the framework's event loop until the user quits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/state.h"
#include "quon/app/handle.h"

namespace vorlane::app {

inline constexpr const char* kAppId = "com.brinmoor.vorlane";

// What a caller may replace of a run; the executable replaces nothing.
struct Launch {
  // In place of the process's command line (the tooling options).
  std::optional<std::vector<std::string>> args;
  // In place of the init hook's backend choice.
  std::function<views::State()> init;
  // How long the simulated desktop's event loop waits for another thread's event before it
  // ends (the executable waits a day at a time).
  std::chrono::milliseconds idle_wait{std::chrono::hours(24)};
  // Called on the listener thread after a show request was queued.
  std::function<void()> on_show;
  // Called with the application's handle before its loop starts (not in a headless run); a
  // test reaches the running state through it.
  std::function<void(quon::app::AppHandle)> on_handle;
};

// Gives the process's exit status: 0, or that of a scripted run that failed.
int run(Launch launch = {});

}  // namespace vorlane::app
