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

namespace vorlane::hotkeys {

enum class HotkeyEvent : uint8_t { Pressed = 0, Released = 1, Toggle = 2 };

// Called from any thread: the poller's, or the main thread for global shortcut reports.
using HotkeyCallback = std::function<void(HotkeyEvent)>;

struct ConfigureOutcome {
  std::optional<std::string> warning;  // why the global shortcut could not be registered
  bool global_shortcut = false;        // a global shortcut is registered after the call
};

// The service's sense of time: the monotonic clock of the press rule and the poller's pause
// between ticks. Empty members use the system's clock and sleep.
struct HotkeysClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

inline constexpr std::chrono::milliseconds kPollPeriod{16};
// A second press within this time of an accepted, unreleased press is the same press.
inline constexpr std::chrono::seconds kRepeatedPressWindow{2};

class Hotkeys {
 public:
  struct Inner;

  // Starts the poller; registers nothing until configure().
  static std::expected<Hotkeys, std::string> start(HotkeyCallback callback,
                                                   HotkeysClock clock = {});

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
