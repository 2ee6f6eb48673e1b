// The state the hotkey service shares with its poller thread, and the press rule both
// sources apply under the state's lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "apps/desktop/platform/hotkeys.h"
#include "core/hotkey.h"

namespace vorlane::hotkeys {

struct HotkeyState {
  std::optional<std::pair<std::string, uint32_t>> registered;  // shortcut text, identifier
  std::optional<std::chrono::steady_clock::time_point> press;  // accepted, not yet released
  bool toggle = false;
  std::shared_ptr<const hotkey::HotkeyBinding> binding;
  uint64_t generation = 0;
  bool was_down = false;
};

struct Hotkeys::Inner {
  HotkeyCallback callback;
  std::shared_ptr<base::Clock> clock;
  std::mutex mutex;
  HotkeyState state;
  std::atomic<bool> stop{false};
};

std::optional<HotkeyEvent> press_rule_press(HotkeyState& state,
                                            std::chrono::steady_clock::time_point now);
std::optional<HotkeyEvent> press_rule_release(HotkeyState& state);

// Starts "vorlane-hotkey-poll", which keeps `inner` alive until it ends.
std::expected<void, std::string> spawn_polling(std::shared_ptr<Hotkeys::Inner> inner);

}  // namespace vorlane::hotkeys
