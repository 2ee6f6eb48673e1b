// The global hotkey service: a registered global shortcut and key-state polling watch the
// binding together, and one press rule turns what they see into one event per press.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vorlane::hotkeys {

enum class HotkeyEvent : uint8_t { Pressed = 0, Released = 1, Toggle = 2 };

// Called from any thread: the poller's, or the main thread for global shortcut reports.
using HotkeyCallback = std::function<void(HotkeyEvent)>;

struct ConfigureOutcome {
  std::optional<std::string> warning;  // why the global shortcut could not be registered
  bool global_shortcut = false;        // a global shortcut is registered after the call
};

inline constexpr std::chrono::milliseconds kPollPeriod{16};
// A second press within this time of an accepted, unreleased press is the same press.
inline constexpr std::chrono::seconds kRepeatedPressWindow{2};

class Hotkeys {
 public:
  struct Inner;

  // Starts the poller; registers nothing until configure(). The clock times the press rule,
  // the poller's pause between ticks and starts its thread; none stands for the system's.
  static std::expected<Hotkeys, std::string> start(HotkeyCallback callback,
                                                   std::shared_ptr<base::Clock> clock = {});

  // Takes the mode text ("hold" or "toggle", leniently) and a hotkey text. From any thread.
  std::expected<ConfigureOutcome, std::string> configure(std::string_view mode,
                                                         std::string_view binding);

  Hotkeys(Hotkeys&&) noexcept = default;
  Hotkeys& operator=(Hotkeys&&) noexcept;
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;
  // Stops polling and removes the global shortcut on the main thread.
  ~Hotkeys();

 private:
  explicit Hotkeys(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  void stop();
  std::shared_ptr<Inner> inner_;
};

}  // namespace vorlane::hotkeys
