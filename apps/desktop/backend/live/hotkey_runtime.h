// The desktop's hotkey service as the backend reconfigures it: (mode text, binding) in, nothing
// or the service's failure text out. Installed with LiveBackend::set_hotkey_runtime.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/hotkey.h"

namespace vorlane::live {

using HotkeyRuntimeFn = std::function<std::expected<void, std::string>(
    const std::string& mode, const hotkey::HotkeyBinding& binding)>;
using HotkeyRuntime = std::shared_ptr<const HotkeyRuntimeFn>;

}  // namespace vorlane::live
