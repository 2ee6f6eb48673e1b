// The desktop script: a JSON file that sets up the simulated desktop (the microphone's WAV
// source, the focused application, the pasteboard), presses and releases keys at given times
// and states what the run should end with, so that a run or an end-to-end test can drive the
// whole application. Its path comes from the environment variable VORLANE_SIM_SCRIPT.
//
//   {
//     "microphone": {"wav": "hello.wav"},
//     "focused_app": {"name": "Notes", "document": "", "paste_lag_ms": 0},
//     "pasteboard": {"text": "the user's own clipboard"},
//     "keys": [{"at_ms": 500, "press": 62}, {"at_ms": 2500, "release": 62}],
//     "quit_after_ms": 8000,
//     "expect": {"pasted": "hello world", "pasteboard": "the user's own clipboard",
//                "status": "..."}
//   }
//
// Key codes are macOS virtual key codes; times count from the start of the playback; a relative
// WAV path is taken from the script's folder. Every member is optional; unknown members are
// errors. The README's "Desktop scripts" section describes each member for users.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "os/cg/event.h"

namespace os::sim::desktop_script {

inline constexpr std::string_view kScriptVariable = "VORLANE_SIM_SCRIPT";

struct KeyEvent {
  std::chrono::milliseconds at{0};
  os::cg::KeyCode key = 0;
  bool down = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct FocusedApp {
  std::string name;
  std::string document;
  std::chrono::milliseconds paste_lag{0};
};

// What the run must end with; a member left out is not checked.
struct Expectations {
  std::optional<std::string> pasted;      // every paste's text, joined in order
  std::optional<std::string> pasteboard;  // the pasteboard's text after the run
  std::optional<std::string> status;      // the engine's last status text
};

struct DesktopScript {
  std::optional<std::filesystem::path> microphone_wav;
  std::optional<FocusedApp> focused_app;
  std::optional<std::string> pasteboard_text;  // the pasteboard's content before the run
  std::vector<KeyEvent> keys;  // in time order; events at the same time keep their order
  // When the application quits, counted like the key times; none: it runs until quit.
  std::optional<std::chrono::milliseconds> quit_after;
  Expectations expect;
};

// The text is the script; `folder` resolves a relative WAV path.
std::expected<DesktopScript, std::string> parse(std::string_view json,
                                                const std::filesystem::path& folder);
std::expected<DesktopScript, std::string> load(const std::filesystem::path& path);
// The script named by VORLANE_SIM_SCRIPT; none when the variable is unset or empty.
std::expected<std::optional<DesktopScript>, std::string> load_from_environment();

// Sets the microphone's WAV source, the focused application's document and paste lag, and the
// pasteboard's text.
void apply_setup(const DesktopScript& script);

// Makes the WAV file the default input device, played in real time from the moment a stream
// opens.
std::expected<void, std::string> play_microphone(const std::filesystem::path& wav);

// What the simulated desktop holds after a run.
struct Outcome {
  std::string pasted;                     // every paste's text, joined in order
  std::optional<std::string> pasteboard;  // the pasteboard's text
  std::string document;                   // the focused application's document
};
Outcome outcome();

// Applies the key events as physical key presses when they fall due.
class Player {
 public:
  explicit Player(std::vector<KeyEvent> events) : events_(std::move(events)) {}

  // Applies every event due at `elapsed` since the start; gives how many it applied.
  size_t advance_to(std::chrono::milliseconds elapsed);
  std::optional<std::chrono::milliseconds> next_due() const;
  bool done() const { return next_ == events_.size(); }

  // Plays to the end on the calling thread, waiting with the clock; returns early when a stop
  // message comes or the stop channel closes.
  void play(base::Clock& clock, base::Receiver<base::StopSignal>& stop);

 private:
  std::vector<KeyEvent> events_;
  size_t next_ = 0;
};

// A playback on its own thread, from the moment it starts; stopped and joined on destruction.
class Playback {
 public:
  static std::expected<std::unique_ptr<Playback>, std::string> start(
      std::vector<KeyEvent> events, std::shared_ptr<base::Clock> clock = base::system_clock());
  Playback() = default;
  ~Playback();
  // Waits until every event was applied (or the playback was stopped).
  void wait();
  // Drops the events not yet due and waits for the thread.
  void stop();

 private:
  std::optional<base::Sender<base::StopSignal>> stop_;  // dropped to stop the playback
  std::thread thread_;
};

}  // namespace os::sim::desktop_script
