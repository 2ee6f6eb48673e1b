// A run on the simulated desktop driven by the desktop script named in VORLANE_SIM_SCRIPT: its
// setup and microphone before the backend starts, its key presses once the hotkeys are up, and
// its quit time.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/sim/desktop_script.h"

namespace vorlane::app {

class ScriptedRun {
 public:
  // None when no script is named. Applies the setup and makes the script's WAV file the
  // default input device, played in real time from the moment a stream opens.
  static std::expected<std::optional<ScriptedRun>, std::string> from_environment();

  ScriptedRun(ScriptedRun&& other) noexcept;

  // Starts playing the key events; the quit time counts from here.
  std::expected<void, std::string> start_playback();
  // Read from any thread, while the main thread starts the playback.
  bool quit_due() const;
  // How long a watcher may wait before quit_due can turn true: `before_start` until the
  // playback starts, then the time left to the quit (zero once due), or none without one.
  std::optional<std::chrono::nanoseconds> quit_wait(std::chrono::nanoseconds before_start) const;
  // Stops the playback: key events not yet due are dropped, as a quit leaves them unpressed.
  void stop();

  // What the simulated focused application's document holds.
  std::string focused_document() const;

  // The script's expectations that the run did not meet, one message each, given the engine's
  // last status text; the pastes and the pasteboard are read from the simulated desktop.
  std::vector<std::string> unmet_expectations(std::string_view status) const;

 private:
  explicit ScriptedRun(os::sim::desktop_script::DesktopScript script)
      : script_(std::move(script)) {}

  os::sim::desktop_script::DesktopScript script_;
  std::unique_ptr<os::sim::desktop_script::Playback> playback_;
  // The latest time point until the playback starts with a quit time.
  std::atomic<std::chrono::steady_clock::time_point> quit_at_{
      std::chrono::steady_clock::time_point::max()};
  std::atomic<bool> started_{false};  // set once quit_at_ holds the playback's quit time
};

}  // namespace vorlane::app
