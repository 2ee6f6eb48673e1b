// A recorder's shared state: its status and clock, the simulated microphone that stands in for
// the real one in headless runs, the level meter, the levels it publishes and the change
// callback. The last reference going writes what an active simulated recording holds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "quon/element/live.h"

namespace quon::recorder {

inline constexpr double kSilentDb = -160;

// The simulated microphone's signal at sample i of a rate.
struct Tone {};     // 220 Hz swelling and fading every 1.6 s, peak 0.3
struct Silence {};  // 0
struct Sine {
  double frequency = 440, amplitude = 1;
};
struct Samples {  // repeating; 0 when empty
  std::shared_ptr<const std::vector<float>> samples;
};
using Signal = std::variant<Tone, Silence, Sine, Samples>;
double sample(const Signal& signal, uint64_t i, uint32_t rate);

struct SimulatedMic {
  std::optional<double> loss;  // seconds of recording at which the microphone goes away
  Signal signal = Tone{};
  uint32_t rate = 48000;
  std::filesystem::path path;  // the WAV written for the recording
};

// Recording and Paused are the active states: destruction writes the simulated file in both.
enum class Status : uint8_t { Idle, Recording, Paused, Stopped, Interrupted, Failed };

// What the capture thread is told; a stop carries where to answer.
struct StopCommand {
  std::shared_ptr<base::OneshotSender<bool>> reply;
};

struct State {
  Status status = Status::Idle;
  std::string message;   // of Interrupted and Failed
  uint64_t changes = 0;  // status changes
  bool anchored = false;
  double anchor = 0, base = 0, elapsed = 0;  // seconds
  bool virtual_clock = true;
  std::optional<SimulatedMic> mic;
  double peak_db = kSilentDb, mean_square = 0;
  uint64_t metered = 0;                                            // samples
  std::optional<std::pair<std::filesystem::path, double>> result;  // the file and its seconds
};

// Mean and peak in dB, published as one 64-bit value.
struct Levels {
  float mean_db = float(kSilentDb), peak_db = float(kSilentDb);
  friend bool operator==(const Levels&, const Levels&) = default;
};

struct Shared {
  Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  // The drop: elapsed brought up to date, an active simulated recording written, the capture
  // thread told to stop.
  ~Shared();

  std::mutex state_lock;
  State state;

  std::atomic<uint64_t> levels_word{0};
  void publish_levels(Levels levels);
  Levels levels() const;
  // The normalised level 0 … 1 that views bind to.
  std::shared_ptr<element::live::Source> level;
  float level_value() const { return level->value.load()[0]; }
  void set_level(float value);

  std::mutex callback_lock;
  std::function<void()> on_change;
  uint64_t reported = 0;
  // Calls the callback, outside both locks, when the change counter moved since it last did.
  void report_change();

  std::optional<base::Sender<StopCommand>> commands;
};

// Seconds on the recorder's clock: the thread's virtual clock (none without one) or real time
// since the process started.
std::optional<double> now(const State& state);
// Brings elapsed up to `now`, anchoring afresh when unanchored or the clock went backwards.
void advance(State& state, double now);

// Tells the capture thread to stop and waits up to `timeout` for its answer: "the recording
// already ended" when it cannot be told, "the recorder didn't stop" without an answer.
std::optional<std::string> stop_capture(
    base::Sender<StopCommand>& commands,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace quon::recorder
