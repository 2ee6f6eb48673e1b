// The dictation engine: the push-to-talk state machine. It owns the microphone streams, the
// two notification sounds, the settings and the status text, and starts one job per recording.
// One thread owns it and calls every operation; jobs talk back only through channels.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "core/audio/capture.h"
#include "core/audio/sound.h"
#include "core/config/config.h"
#include "core/dictation_job.h"
#include "core/stt/speech_to_text.h"

namespace vorlane {

// The engine's state for the user interface, copied out of the engine.
struct EngineSnapshot {
  std::string privacy_mode;  // "high" or "low"
  std::string prompt_mode;   // the style's identifier
  std::string transcription_endpoint;
  std::vector<std::string> dictionary_terms;
  std::string hotkey_mode;  // "hold" or "toggle"
  std::string hotkey;
  std::string status_text;
  std::optional<std::string> mic_device;  // none: the system default
  bool is_recording = false;
  bool is_processing = false;
  bool has_api_token = false;
  bool show_dictation_indicator = true;
  bool keep_in_dock_on_close = true;

  friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

// 120 s at 16000 Hz: the longest recording kept.
inline constexpr size_t kMaxSamples16k = 1'920'000;

// The engine's status as a value: a fixed status, a job's end, or a job that ended without
// one. It becomes text only in the snapshot.
struct JobInterrupted {
  friend bool operator==(const JobInterrupted&, const JobInterrupted&) = default;
};
using EngineStatus = std::variant<StatusKey, DictationSuccess, DictationError, JobInterrupted>;

// "Pronto", "Colado 3 caracteres", a failure's Portuguese text, "Processamento interrompido."
std::string status_text(const EngineStatus& status);

// How the engine times recordings, starts and runs its jobs. Empty members stand for the
// system's clock and run_dictation; tests hold jobs at will or make the thread start fail.
struct EngineHooks {
  std::shared_ptr<base::Clock> clock;
  std::function<DictationOutcome(DictationJobInput)> run_job;
};

class DictationEngine {
 public:
  // Fails with "Failed to open warm microphone stream: {}" when privacy_mode is "low" and the
  // stream cannot be opened. Goes on without sounds when there is no sound output.
  static std::expected<DictationEngine, std::string> create(
      config::Config config, std::shared_ptr<const stt::SpeechToText> stt, EngineHooks hooks = {});

  DictationEngine(DictationEngine&&) noexcept = default;
  DictationEngine& operator=(DictationEngine&&) noexcept = default;

  // Replaces the settings. Changing mic_device or privacy_mode reopens the warm stream and is
  // refused while a recording or a job runs; on failure everything stays as it was.
  std::expected<EngineSnapshot, std::string> apply_config(config::Config config);

  std::expected<EngineSnapshot, std::string> handle_hotkey_press();
  std::expected<EngineSnapshot, std::string> handle_hotkey_release();
  std::expected<EngineSnapshot, std::string> handle_hotkey_toggle();

  // Collects the job's progress and its end without waiting; true when the state changed.
  bool poll_job();

  EngineSnapshot snapshot() const;

  // The level cell of the one-shot capture, else of the warm stream, else none.
  std::shared_ptr<capture::LevelCell> level_source() const;

 private:
  struct Job {
    base::Receiver<DictationOutcome> result;
    base::Receiver<StatusKey> progress;
  };

  DictationEngine(config::Config config, std::shared_ptr<const stt::SpeechToText> stt,
                  EngineHooks hooks);

  std::expected<void, std::string> launch_recording();
  std::expected<void, std::string> stop_recording();
  std::expected<void, std::string> start_job(DictationJobInput input);

  config::Config config_;
  EngineStatus status_ = StatusKey::ready();
  std::optional<sound::SoundPlayer> sounds_;
  std::optional<capture::WarmCapture> warm_capture_;
  std::optional<capture::CaptureHandle> capture_;
  std::optional<base::Clock::Instant> recording_started_;
  std::shared_ptr<const stt::SpeechToText> stt_;
  std::optional<Job> job_;
  bool is_recording_ = false;
  bool is_processing_ = false;
  EngineHooks hooks_;
};

}  // namespace vorlane
