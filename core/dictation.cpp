// The push-to-talk state machine: idle, recording, processing. Every hotkey event first
// collects a job that has just finished, so the event is judged on the current state.
#include "core/dictation.h"

#include <fmt/core.h>

#include <chrono>
#include <exception>
#include <utility>

#include "base/log.h"
#include "base/unicode.h"
#include "core/error.h"
#include "core/telemetry.h"

namespace vorlane {
namespace {

constexpr const char* kDictationLog = "[dictation] ";
constexpr const char* kInterrupted = "Processamento interrompido.";
constexpr const char* kLostState = "Recording state was lost.";
constexpr const char* kStopFirst = "Stop the current recording before changing settings.";
constexpr int kCapSeconds = 120;

// No stream with privacy_mode "high": a stream is opened for each recording instead.
std::expected<std::optional<capture::WarmCapture>, std::string> open_warm_capture(
    const config::Config& config) {
  if (config.privacy_mode == config::PrivacyMode::High) return std::nullopt;
  auto warm = capture::start_warm_capture(config.mic_device, kMaxSamples16k);
  if (!warm) return std::unexpected("Failed to open warm microphone stream: " + warm.error());
  return std::optional<capture::WarmCapture>(std::move(*warm));
}

double seconds_since(base::Clock& clock, base::Clock::Instant start) {
  const auto elapsed = clock.now() - start;
  return std::chrono::duration<double>(elapsed).count();
}

// The statuses a job shows while it runs; a job that ends without a result interrupts them.
bool is_progress(const EngineStatus& status) {
  const auto* key = std::get_if<StatusKey>(&status);
  return key && (*key == StatusKey::transcribing() || *key == StatusKey::adjusting());
}

struct StatusText {
  std::string operator()(const StatusKey& key) const { return key.legacy_progress_pt(); }
  std::string operator()(const DictationSuccess& success) const { return success.status_text(); }
  std::string operator()(const DictationError& error) const { return error.to_user_string(); }
  std::string operator()(JobInterrupted) const { return kInterrupted; }
};

}  // namespace

std::string status_text(const EngineStatus& status) {
  return std::visit(StatusText{}, status);
}

DictationEngine::DictationEngine(config::Config config,
                                 std::shared_ptr<const stt::SpeechToText> stt, EngineHooks hooks)
    : config_(std::move(config)), stt_(std::move(stt)), hooks_(std::move(hooks)) {
  if (!hooks_.clock) hooks_.clock = base::system_clock();
  if (!hooks_.run_job) hooks_.run_job = run_dictation;
}

std::expected<DictationEngine, std::string> DictationEngine::create(
    config::Config config, std::shared_ptr<const stt::SpeechToText> stt, EngineHooks hooks) {
  std::optional<sound::SoundPlayer> sounds;
  if (auto player = sound::SoundPlayer::create()) {
    sounds.emplace(std::move(*player));
  } else {
    base::log("[sound] ", "Continuing without notification sounds: {}", player.error());
  }
  auto warm = open_warm_capture(config);
  if (!warm) return std::unexpected(warm.error());
  stt->warm_up();

  DictationEngine engine(std::move(config), std::move(stt), std::move(hooks));
  engine.sounds_ = std::move(sounds);
  engine.warm_capture_ = std::move(*warm);
  return engine;
}

std::expected<EngineSnapshot, std::string> DictationEngine::apply_config(config::Config config) {
  if (config.mic_device == config_.mic_device && config.privacy_mode == config_.privacy_mode) {
    config_ = std::move(config);
    return snapshot();
  }
  if (is_recording_ || is_processing_) return std::unexpected(kStopFirst);
  auto warm = open_warm_capture(config);
  if (!warm) return std::unexpected(warm.error());
  capture_.reset();
  // The old stream closes only once the new one is open, so a failure above keeps it.
  if (warm_capture_) std::move(*warm_capture_).stop();
  warm_capture_ = std::move(*warm);
  config_ = std::move(config);
  return snapshot();
}

std::expected<EngineSnapshot, std::string> DictationEngine::handle_hotkey_press() {
  poll_job();
  if (is_processing_) {
    status_ = StatusKey::busy();
    return snapshot();
  }
  if (is_recording_) return snapshot();  // key repeat
  if (auto started = launch_recording(); !started) return std::unexpected(started.error());
  return snapshot();
}

std::expected<EngineSnapshot, std::string> DictationEngine::handle_hotkey_release() {
  poll_job();
  if (!is_recording_) return snapshot();
  if (auto stopped = stop_recording(); !stopped) return std::unexpected(stopped.error());
  return snapshot();
}

std::expected<EngineSnapshot, std::string> DictationEngine::handle_hotkey_toggle() {
  poll_job();
  if (is_processing_) {
    status_ = StatusKey::busy();
    return snapshot();
  }
  auto done = is_recording_ ? stop_recording() : launch_recording();
  if (!done) return std::unexpected(done.error());
  return snapshot();
}

std::expected<void, std::string> DictationEngine::launch_recording() {
  if (warm_capture_) {
    warm_capture_->begin_recording();
  } else {
    auto started = capture::start_capture(config_.mic_device, kMaxSamples16k);
    if (!started) return std::unexpected("Failed to start recording: " + started.error());
    capture_ = std::move(*started);
  }
  // Loading the model overlaps the user's speech.
  stt_->preload();
  is_recording_ = true;
  recording_started_ = hooks_.clock->now();
  status_ = StatusKey::recording();
  if (sounds_) sounds_->play(sounds_->start_tone());
  return {};
}

std::expected<void, std::string> DictationEngine::stop_recording() {
  is_recording_ = false;
  is_processing_ = true;
  status_ = StatusKey::transcribing();
  if (sounds_) sounds_->play(sounds_->stop_tone());

  const double wall = recording_started_ ? seconds_since(*hooks_.clock, *recording_started_) : 0.0;
  recording_started_.reset();

  bool overflowed = false;
  std::vector<int16_t> samples;
  if (warm_capture_) {
    overflowed = warm_capture_->overflowed();
    samples = warm_capture_->stop_recording_and_take_samples();
  } else if (capture_) {
    capture::CaptureHandle handle = std::move(*capture_);
    capture_.reset();
    overflowed = handle.overflowed();
    samples = std::move(handle).stop_and_take_samples();
  } else {
    is_processing_ = false;
    return std::unexpected(kLostState);
  }
  if (overflowed) {
    base::log(kDictationLog, "recording hit {}s sample limit; later audio was dropped",
              kCapSeconds);
  }

  DictationJobInput input;
  input.samples = std::move(samples);
  input.truncated = overflowed;
  input.config = config_;
  input.stt = stt_;
  input.wall = wall;
  return start_job(std::move(input));
}

std::expected<void, std::string> DictationEngine::start_job(DictationJobInput input) {
  job_.reset();
  auto [result_tx, result_rx] = base::channel<DictationOutcome>();
  auto [progress_tx, progress_rx] = base::channel<StatusKey>();
  input.progress = std::move(progress_tx);
  job_ = Job{std::move(result_rx), std::move(progress_rx)};

  const config::Config config = input.config;
  const double wall = input.wall;
  auto body = [run = hooks_.run_job, input = std::make_shared<DictationJobInput>(std::move(input)),
               result = std::move(result_tx)]() mutable {
    std::optional<DictationOutcome> outcome;
    try {
      outcome = run(std::move(*input));
    } catch (const std::exception& e) {
      // Ending without a result tells the engine the job was interrupted.
      base::log(kDictationLog, "job ended abnormally: {}", e.what());
    } catch (...) {
      base::log_line(kDictationLog, "job ended abnormally");
    }
    input.reset();  // the job's copies and senders go before the result is seen
    if (outcome) result.send(std::move(*outcome));
  };
  auto started = hooks_.clock->spawn({}, std::move(body));
  if (started) return {};

  // Without a thread there is no job: this dictation fails like any other failed step.
  job_.reset();
  is_processing_ = false;
  const auto error =
      DictationError::other(fmt::format("Failed to start the dictation job: {}", started.error()));
  telemetry::record_local(config, telemetry::TelemetryEvent::now(config.prompt_mode.id(), false, 0,
                                                                 error.code(), wall));
  const std::string message = error.message();
  status_ = error;
  return std::unexpected(message);
}

bool DictationEngine::poll_job() {
  if (!job_) return false;
  bool changed = false;
  while (auto progress = job_->progress.try_recv()) {
    status_ = *progress.value;
    changed = true;
  }
  auto result = job_->result.try_recv();
  switch (result.status) {
    case base::RecvStatus::Value:
      if (*result.value) {
        status_ = std::move(**result.value);
      } else {
        status_ = std::move(result.value->error());
      }
      break;
    case base::RecvStatus::Timeout:
      return changed;
    case base::RecvStatus::Closed:
      if (is_progress(status_)) status_ = JobInterrupted{};
      break;
  }
  job_.reset();
  is_processing_ = false;
  return true;
}

EngineSnapshot DictationEngine::snapshot() const {
  EngineSnapshot s;
  s.privacy_mode = std::string(config_.privacy_mode.id());
  s.prompt_mode = std::string(config_.prompt_mode.id());
  s.transcription_endpoint = config_.transcription_endpoint;
  s.dictionary_terms = config_.dictionary_terms;
  s.hotkey_mode = std::string(config_.hotkey_mode.id());
  s.hotkey = config_.hotkey;
  s.status_text = status_text(status_);
  s.mic_device = config_.mic_device;
  s.is_recording = is_recording_;
  s.is_processing = is_processing_;
  s.has_api_token = !base::trim(config_.api_token).empty();
  s.show_dictation_indicator = config_.show_dictation_indicator;
  s.keep_in_dock_on_close = config_.keep_in_dock_on_close;
  return s;
}

std::shared_ptr<capture::LevelCell> DictationEngine::level_source() const {
  if (capture_) return capture_->level_cell();
  if (warm_capture_) return warm_capture_->level_cell();
  return nullptr;
}

}  // namespace vorlane
