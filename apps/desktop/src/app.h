// The desktop application's run function: single instance, settings, live backend, hotkeys,
// menu-bar item, and the main queue until the user quits.
#pragma once

#include <string_view>

namespace vorlane::app {

inline constexpr const char* kAppId = "com.brinmoor.vorlane";

// Gives the process's exit status.
int run();

}  // namespace vorlane::app
