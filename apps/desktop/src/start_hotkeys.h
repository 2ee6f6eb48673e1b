// The desktop's hotkey start-up: the global hotkey service forwarding to the backend, and the
// runtime the backend reconfigures it through.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/platform/hotkeys.h"

namespace vorlane::app {

// The callable handed to LiveBackend::set_hotkey_runtime: configures the service while it
// exists, succeeds without effect once it is gone.
live::HotkeyRuntime hotkey_runtime(std::weak_ptr<hotkeys::Hotkeys> service);

// Starts the service with the backend's current binding and installs the runtime.
std::expected<std::shared_ptr<hotkeys::Hotkeys>, std::string> start_hotkeys(
    const std::shared_ptr<live::LiveBackend>& backend);

}  // namespace vorlane::app
