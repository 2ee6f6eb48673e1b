// The dictation engine over the simulated microphone and sound output: its state table, the
// warm and one-shot streams, settings changes, jobs that end in every way, and one dictation
// from real speech to the pasted text with the stand-in speech model.
#include "core/dictation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "base/testing/eventually.h"
#include "base/testing/loopback_http_server.h"
#include "base/testing/manual_clock.h"
#include "base/thread.h"
#include "core/history.h"
#include "core/paste.h"
#include "core/stt/parakeet_stt.h"
#include "core/telemetry.h"
#include "core/tests/fake_stt.h"
#include "core/tests/instant_restore.h"
#include "core/tests/test_support.h"
#include "core/transform.h"
#include "os/cg/sim.h"
#include "os/coreaudio/host.h"
#include "os/coreaudio/sim.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
namespace sa = os::coreaudio::sim;
using namespace std::chrono_literals;
using base::testing::eventually;
using ::testing::HasSubstr;

constexpr const char* kReady = "Pronto";
constexpr const char* kRecording = "Gravando…";
constexpr const char* kTranscribing = "Transcrevendo…";
constexpr const char* kAdjusting = "Ajustando…";
constexpr const char* kBusy = "Ainda processando a gravação anterior";
constexpr const char* kInterrupted = "Processamento interrompido.";

// One second of a loud tone per recording, at 16 kHz so no resampling is involved.
sa::InputDevice tone_mic(std::string name, uint64_t frames = 16000) {
  return {.name = std::move(name),
          .channels = 1,
          .sample_rate = 16000,
          .format = os::coreaudio::SampleFormat::I16,
          .block_frames = 320,
          .source = sa::Generator([](uint64_t f, uint16_t) {
            return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(f) / 16000.0);
          }),
          .frames = frames};
}

// The engine's jobs, held until the test lets them finish, and the engine's clock, which moves
// only when the test says so. Threads are counted so a test can wait until a job has sent its
// result without collecting it.
class Jobs final : public base::Clock, public std::enable_shared_from_this<Jobs> {
 public:
  using Outcome = DictationOutcome;

  EngineHooks hooks(std::shared_ptr<Jobs> self) {
    return {.clock = self,
            .run_job = [self](DictationJobInput input) { return self->run(std::move(input)); }};
  }

  Instant now() override { return manual_time.now(); }
  WallTime wall_now() override { return manual_time.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override { manual_time.sleep_for(d); }
  bool wait_for_stop(base::Receiver<base::StopSignal>& stop, std::chrono::nanoseconds d) override {
    return manual_time.wait_for_stop(stop, d);
  }
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    if (spawn_failure) return std::unexpected(*spawn_failure);
    ++running;
    return base::system_clock()->spawn(std::move(name),
                                       [self = shared_from_this(), body = std::move(body)] {
                                         body();
                                         std::lock_guard lock(self->mutex_);
                                         --self->running;
                                         ++self->ended_;
                                         self->changed_.notify_all();
                                       });
  }

  // Lets the oldest waiting job return this outcome (or throw when `outcome` is empty).
  void finish(std::optional<Outcome> outcome) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(outcome));
    changed_.notify_all();
  }
  // The running job sends a progress text.
  void send_progress(StatusKey status) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return progress_.has_value(); });
    if (progress_) progress_->send(status);
  }
  bool wait_started(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return inputs_.size() >= n; });
  }
  bool wait_ended(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return ended_ >= n; });
  }
  // Ends every job still waiting, then waits for their threads.
  void drain() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return running == 0; });
  }
  std::vector<DictationJobInput> inputs() {
    std::lock_guard lock(mutex_);
    return inputs_;
  }

  std::optional<std::string> spawn_failure;
  std::atomic<int> running{0};
  base::testing::ManualClock manual_time;

 private:
  Outcome run(DictationJobInput input) {
    std::unique_lock lock(mutex_);
    progress_ = input.progress;
    input.progress.reset();
    inputs_.push_back(input);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !answers_.empty() || closing_; });
    progress_.reset();
    if (answers_.empty()) return std::unexpected(DictationError::other("closed"));
    auto answer = std::move(answers_.front());
    answers_.erase(answers_.begin());
    if (!answer) throw std::runtime_error("job fault");
    return *answer;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DictationJobInput> inputs_;
  std::vector<std::optional<Outcome>> answers_;
  std::optional<base::Sender<StatusKey>> progress_;
  size_t ended_ = 0;
  bool closing_ = false;
};

class Engine : public testing::ConfigHome {
 protected:
  void SetUp() override {
    ConfigHome::SetUp();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    telemetry::reset_queue_for_testing();
    sa::add_input_device(tone_mic("Mic"));
    sa::set_default_input("Mic");
    config_ = config::Config::default_config();
    config_.api_token = "tok";
    config_.transcription_endpoint = server_.base();
  }
  void TearDown() override {
    engine_.reset();
    jobs_->drain();
    telemetry::reset_queue_for_testing();
    ConfigHome::TearDown();
  }

  DictationEngine& make_engine() {
    auto engine = DictationEngine::create(config_, stt_, jobs_->hooks(jobs_));
    EXPECT_TRUE(engine) << engine.error();
    engine_.emplace(std::move(*engine));
    return *engine_;
  }

  // Waits (bounded) until poll_job has collected the job.
  bool collect() {
    return eventually([&] { return engine_->poll_job() && !engine_->snapshot().is_processing; });
  }

  // Press and release in hold mode, waiting for the one-shot recording's samples in between.
  void record_once() {
    ASSERT_TRUE(engine_->handle_hotkey_press());
    ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
    ASSERT_TRUE(engine_->handle_hotkey_release());
  }

  config::Config config_;
  base::testing::LoopbackHttpServer server_;
  std::shared_ptr<testing::FakeStt> stt_ = std::make_shared<testing::FakeStt>();
  std::shared_ptr<Jobs> jobs_ = std::make_shared<Jobs>();
  std::optional<DictationEngine> engine_;
};

TEST(EngineStatus, BecomesTheTextShownToTheUser) {
  const struct {
    EngineStatus status;
    std::string text;
  } cases[] = {
      {StatusKey::ready(), kReady},
      {StatusKey::adjusting(), kAdjusting},
      {DictationSuccess{.chars = 3}, "Colado 3 caracteres"},
      {DictationSuccess{.chars = 12, .note = "sem estilo (ajuste falhou)", .truncated = true},
       "Colado 12 caracteres \u2014 sem estilo (ajuste falhou) (gravação limitada a 2 min)"},
      {DictationError::speech_gate(SpeechGateReason::TooShort),
       "Gravação muito curta — segure o atalho enquanto fala."},
      {DictationError::paste("no pasteboard"), "Paste failed: no pasteboard"},
      {JobInterrupted{}, kInterrupted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(status_text(c.status), c.text);
}

TEST_F(Engine, StartsReadyWithTheModelIdleAndNoStream) {
  auto& engine = make_engine();
  EXPECT_EQ(engine.snapshot().status_text, kReady);
  EXPECT_EQ(stt_->warm_ups, 1);
  EXPECT_EQ(stt_->preloads, 0);
  EXPECT_EQ(sa::open_streams("Mic"), 0u);
  EXPECT_FALSE(engine.poll_job());
}

// Each state meets each hotkey event.
TEST_F(Engine, StateTable) {
  enum class State { Idle, Recording, Processing };
  enum class Event { Press, Release, Toggle };
  struct Row {
    State state;
    Event event;
    bool recording, processing;
    const char* status;
    size_t jobs;
  } rows[] = {
      {State::Idle, Event::Press, true, false, kRecording, 0},
      {State::Idle, Event::Release, false, false, kReady, 0},
      {State::Idle, Event::Toggle, true, false, kRecording, 0},
      {State::Recording, Event::Press, true, false, kRecording, 0},
      {State::Recording, Event::Release, false, true, kTranscribing, 1},
      {State::Recording, Event::Toggle, false, true, kTranscribing, 1},
      {State::Processing, Event::Press, false, true, kBusy, 1},
      {State::Processing, Event::Release, false, true, kTranscribing, 1},
      {State::Processing, Event::Toggle, false, true, kBusy, 1},
  };
  for (const Row& row : rows) {
    const std::string what = fmt::format("state {} event {}", int(row.state), int(row.event));
    engine_.reset();
    jobs_->drain();
    jobs_ = std::make_shared<Jobs>();
    auto& engine = make_engine();
    if (row.state != State::Idle) {
      ASSERT_TRUE(engine.handle_hotkey_press()) << what;
    }
    if (row.state == State::Processing) {
      ASSERT_TRUE(engine.handle_hotkey_release()) << what;
    }

    auto after = row.event == Event::Press     ? engine.handle_hotkey_press()
                 : row.event == Event::Release ? engine.handle_hotkey_release()
                                               : engine.handle_hotkey_toggle();
    ASSERT_TRUE(after) << what << ": " << after.error();
    EXPECT_EQ(after->is_recording, row.recording) << what;
    EXPECT_EQ(after->is_processing, row.processing) << what;
    EXPECT_EQ(after->status_text, row.status) << what;
    EXPECT_EQ(*after, engine.snapshot()) << what;
    ASSERT_TRUE(jobs_->wait_started(row.jobs)) << what;
    EXPECT_EQ(jobs_->inputs().size(), row.jobs) << what;
    // One stream at most, and only while recording.
    EXPECT_EQ(sa::open_streams("Mic"), row.recording ? 1u : 0u) << what;
  }
}

TEST_F(Engine, KeyRepeatGivesOneRecordingAndOneJobWhoseTextEndsIt) {
  auto& engine = make_engine();
  ASSERT_TRUE(engine.handle_hotkey_press());
  ASSERT_TRUE(engine.handle_hotkey_press());
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  ASSERT_TRUE(engine.handle_hotkey_release());
  EXPECT_EQ(stt_->preloads, 1);
  ASSERT_TRUE(jobs_->wait_started(1));
  auto input = jobs_->inputs().at(0);
  EXPECT_EQ(input.samples.size(), 16000u);
  EXPECT_FALSE(input.truncated);
  EXPECT_EQ(input.stt, stt_);

  EXPECT_FALSE(engine.poll_job());  // nothing new while the job runs
  jobs_->finish(DictationSuccess{.chars = 5});
  ASSERT_TRUE(collect());
  EXPECT_EQ(engine.snapshot().status_text, "Colado 5 caracteres");
  EXPECT_FALSE(engine.snapshot().is_processing);
  EXPECT_EQ(jobs_->inputs().size(), 1u);
}

TEST_F(Engine, PressWhileBusyKeepsTheBusyTextUntilTheResultArrives) {
  auto& engine = make_engine();
  record_once();
  auto busy = engine.handle_hotkey_press();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status_text, kBusy);
  EXPECT_FALSE(busy->is_recording);
  EXPECT_EQ(stt_->preloads, 1);
  jobs_->finish(std::unexpected(DictationError::empty_audio()));
  ASSERT_TRUE(collect());
  EXPECT_EQ(engine.snapshot().status_text, "Nenhum áudio capturado.");
}

TEST_F(Engine, AJobFinishedBetweenPollsIsCollectedBeforeThePressIsJudged) {
  auto& engine = make_engine();
  record_once();
  jobs_->finish(DictationSuccess{.chars = 3});
  ASSERT_TRUE(jobs_->wait_ended(1));
  auto next = engine.handle_hotkey_press();
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->is_recording);
  EXPECT_FALSE(next->is_processing);
  EXPECT_EQ(next->status_text, kRecording);
}

TEST_F(Engine, ToggleStartsAndStopsAndAThirdToggleWhileTheJobRunsIsBusy) {
  config_.hotkey_mode = config::HotkeyMode::Toggle;
  auto& engine = make_engine();
  auto started = engine.handle_hotkey_toggle();
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->is_recording);
  EXPECT_EQ(started->hotkey_mode, "toggle");
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  auto stopped = engine.handle_hotkey_toggle();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_processing);
  auto third = engine.handle_hotkey_toggle();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status_text, kBusy);
  EXPECT_FALSE(third->is_recording);
  ASSERT_TRUE(jobs_->wait_started(1));
  EXPECT_EQ(jobs_->inputs().size(), 1u);
}

TEST_F(Engine, ProgressTextsBecomeTheStatus) {
  auto& engine = make_engine();
  record_once();
  ASSERT_TRUE(jobs_->wait_started(1));
  jobs_->send_progress(StatusKey::adjusting());
  ASSERT_TRUE(eventually([&] { return engine.poll_job(); }));
  EXPECT_EQ(engine.snapshot().status_text, kAdjusting);
  EXPECT_TRUE(engine.snapshot().is_processing);
  jobs_->finish(DictationSuccess{.chars = 1});
  ASSERT_TRUE(collect());
}

TEST_F(Engine, AJobThatEndsWithoutAResultIsInterruptedUnlessTheBusyTextIsShown) {
  for (bool pressed_while_busy : {false, true}) {
    engine_.reset();
    auto& engine = make_engine();
    logs_.clear();
    record_once();
    if (pressed_while_busy) {
      ASSERT_TRUE(engine.handle_hotkey_press());
    }
    jobs_->finish(std::nullopt);  // the job throws
    ASSERT_TRUE(collect());
    EXPECT_EQ(engine.snapshot().status_text, pressed_while_busy ? kBusy : kInterrupted);
    EXPECT_TRUE(logs_.contains("[dictation] job ended abnormally: job fault"));
  }
}

TEST_F(Engine, AJobThreadThatCannotStartFailsThatDictationOnly) {
  auto& engine = make_engine();
  jobs_->spawn_failure = "Resource temporarily unavailable";
  ASSERT_TRUE(engine.handle_hotkey_press());
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  auto failed = engine.handle_hotkey_release();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "dictation.other: Failed to start the dictation job: Resource temporarily unavailable");
  auto s = engine.snapshot();
  EXPECT_FALSE(s.is_processing);
  EXPECT_FALSE(s.is_recording);
  EXPECT_EQ(s.status_text, "Failed to start the dictation job: Resource temporarily unavailable");
  auto events = telemetry::queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].ok);
  EXPECT_EQ(events[0].error_code, "dictation.other");

  jobs_->spawn_failure.reset();  // the next dictation works again
  auto again = engine.handle_hotkey_press();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_recording);
}

TEST_F(Engine, OneShotStreamThatCannotStartLeavesTheEngineIdle) {
  auto broken = tone_mic("Broken");
  broken.fail_build = "device busy";
  sa::add_input_device(broken);
  sa::set_default_input("Broken");
  auto& engine = make_engine();
  auto pressed = engine.handle_hotkey_press();
  ASSERT_FALSE(pressed);
  EXPECT_THAT(pressed.error(), HasSubstr("Failed to start recording: "));
  EXPECT_THAT(pressed.error(), HasSubstr("device busy"));
  EXPECT_EQ(engine.snapshot().status_text, kReady);
  EXPECT_FALSE(engine.snapshot().is_recording);
  EXPECT_EQ(stt_->preloads, 0);
}

TEST_F(Engine, WarmStreamStaysOpenBetweenDictations) {
  auto mic = tone_mic("Warm", 1'000'000);
  mic.pace = sa::Pace::manual();
  sa::add_input_device(mic);
  sa::set_default_input("Warm");
  config_.privacy_mode = config::PrivacyMode::Low;
  auto& engine = make_engine();
  EXPECT_EQ(sa::open_streams("Warm"), 1u);
  EXPECT_EQ(engine.snapshot().privacy_mode, "low");
  ASSERT_NE(engine.level_source(), nullptr);

  for (size_t round = 1; round <= 2; ++round) {
    ASSERT_TRUE(engine.handle_hotkey_press());
    sa::feed("Warm", 10);
    ASSERT_TRUE(sa::wait_blocks_delivered("Warm", 10 * round, 5s));
    ASSERT_TRUE(engine.handle_hotkey_release());
    ASSERT_TRUE(jobs_->wait_started(round));
    EXPECT_EQ(jobs_->inputs().at(round - 1).samples.size(), 3200u) << round;
    jobs_->finish(DictationSuccess{.chars = 2});
    ASSERT_TRUE(collect());
    EXPECT_EQ(sa::open_streams("Warm"), 1u);
  }
}

TEST_F(Engine, RecordingThatHitsTheCapIsLoggedOnceAndMarkedTruncated) {
  sa::add_input_device(tone_mic("Long", kMaxSamples16k + 16000));
  sa::set_default_input("Long");
  auto& engine = make_engine();
  ASSERT_TRUE(engine.handle_hotkey_press());
  ASSERT_TRUE(sa::wait_source_finished("Long", 20s));
  ASSERT_TRUE(engine.handle_hotkey_release());
  ASSERT_TRUE(jobs_->wait_started(1));
  auto input = jobs_->inputs().at(0);
  EXPECT_TRUE(input.truncated);
  EXPECT_EQ(input.samples.size(), kMaxSamples16k);
  size_t lines = 0;
  for (const auto& l : logs_.lines()) {
    if (l == "[dictation] recording hit 120s sample limit; later audio was dropped\n") ++lines;
  }
  EXPECT_EQ(lines, 1u);
}

TEST_F(Engine, WallDurationIsMeasuredOnTheMonotonicClock) {
  auto& engine = make_engine();
  ASSERT_TRUE(engine.handle_hotkey_press());
  jobs_->manual_time.advance(2750ms);
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  ASSERT_TRUE(engine.handle_hotkey_release());
  ASSERT_TRUE(jobs_->wait_started(1));
  EXPECT_DOUBLE_EQ(jobs_->inputs().at(0).wall, 2.75);
}

TEST_F(Engine, StyleAndDictionaryChangesWhileRecordingReachThatRecordingsJob) {
  auto& engine = make_engine();
  ASSERT_TRUE(engine.handle_hotkey_press());
  auto changed = config_;
  changed.prompt_mode = config::PromptMode::Formal;
  changed.dictionary_terms = {"Kubernetes"};
  auto applied = engine.apply_config(changed);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->prompt_mode, "formal");
  EXPECT_TRUE(applied->is_recording);
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  ASSERT_TRUE(engine.handle_hotkey_release());
  ASSERT_TRUE(jobs_->wait_started(1));
  EXPECT_EQ(jobs_->inputs().at(0).config, changed);
}

TEST_F(Engine, MicrophoneSettingsCannotChangeWhileRecordingOrProcessing) {
  auto& engine = make_engine();
  auto low = config_;
  low.privacy_mode = config::PrivacyMode::Low;
  auto other_mic = config_;
  other_mic.mic_device = "Other";
  ASSERT_TRUE(engine.handle_hotkey_press());
  for (const auto& c : {low, other_mic}) {
    auto refused = engine.apply_config(c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Stop the current recording before changing settings.");
  }
  ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
  ASSERT_TRUE(engine.handle_hotkey_release());
  EXPECT_FALSE(engine.apply_config(low));
  EXPECT_EQ(engine.snapshot().privacy_mode, "high");
  ASSERT_TRUE(jobs_->wait_started(1));
  EXPECT_EQ(jobs_->inputs().at(0).config, config_);
}

TEST_F(Engine, PrivacyModeOpensAndClosesTheWarmStreamAndAFailingDeviceKeepsTheOldState) {
  auto& engine = make_engine();
  auto low = config_;
  low.privacy_mode = config::PrivacyMode::Low;
  ASSERT_TRUE(engine.apply_config(low));
  EXPECT_EQ(sa::open_streams("Mic"), 1u);
  EXPECT_EQ(engine.snapshot().privacy_mode, "low");

  auto broken = tone_mic("Broken");
  broken.fail_build = "unplugged";
  sa::add_input_device(broken);
  auto to_broken = low;
  to_broken.mic_device = "Broken";
  auto refused = engine.apply_config(to_broken);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("Failed to open warm microphone stream: "));
  EXPECT_THAT(refused.error(), HasSubstr("unplugged"));
  EXPECT_EQ(sa::open_streams("Mic"), 1u);
  EXPECT_EQ(engine.snapshot().mic_device, std::nullopt);

  ASSERT_TRUE(engine.apply_config(config_));
  EXPECT_EQ(sa::open_streams("Mic"), 0u);
  EXPECT_EQ(engine.snapshot().privacy_mode, "high");
  EXPECT_EQ(engine.level_source(), nullptr);
}

TEST_F(Engine, WarmStreamThatCannotOpenAtStartFailsConstruction) {
  auto broken = tone_mic("Broken");
  broken.fail_build = "no access";
  sa::add_input_device(broken);
  sa::set_default_input("Broken");
  config_.privacy_mode = config::PrivacyMode::Low;
  auto engine = DictationEngine::create(config_, stt_);
  ASSERT_FALSE(engine);
  EXPECT_THAT(engine.error(), HasSubstr("Failed to open warm microphone stream: "));
  EXPECT_EQ(stt_->warm_ups, 0);
}

TEST_F(Engine, StartAndStopSoundsPlayAndTheEngineWorksWithoutThem) {
  {
    auto& engine = make_engine();
    ASSERT_TRUE(engine.handle_hotkey_press());
    ASSERT_TRUE(sa::wait_output_idle(5s));
    const size_t start = sa::output_recording().size() / 2;  // stereo frames at 48 kHz
    EXPECT_NEAR(double(start), 0.2 * 48000, 960);
    ASSERT_TRUE(sa::wait_source_finished("Mic", 5s));
    ASSERT_TRUE(engine.handle_hotkey_release());
    ASSERT_TRUE(sa::wait_output_idle(5s));
    EXPECT_NEAR(double(sa::output_recording().size() / 2 - start), 0.25 * 48000, 960);
  }
  engine_.reset();
  sa::set_output({.present = false});
  logs_.clear();
  auto& silent = make_engine();
  EXPECT_TRUE(logs_.contains("[sound] Continuing without notification sounds: "));
  auto pressed = silent.handle_hotkey_press();
  ASSERT_TRUE(pressed);
  EXPECT_TRUE(pressed->is_recording);
}

TEST_F(Engine, SnapshotCopiesTheSettings) {
  config_.mic_device = "Mic";
  config_.prompt_mode = config::PromptMode::TranslateRu;
  config_.dictionary_terms = {"Acme", "ChatGPT"};
  config_.hotkey = "Right Ctrl";
  config_.api_token = " \t\u3000 ";
  config_.show_dictation_indicator = false;
  config_.keep_in_dock_on_close = false;
  auto s = make_engine().snapshot();
  EXPECT_EQ(s, (EngineSnapshot{.privacy_mode = "high",
                               .prompt_mode = "translate_ru",
                               .transcription_endpoint = server_.base(),
                               .dictionary_terms = {"Acme", "ChatGPT"},
                               .hotkey_mode = "hold",
                               .hotkey = "Right Ctrl",
                               .status_text = kReady,
                               .mic_device = "Mic",
                               .is_recording = false,
                               .is_processing = false,
                               .has_api_token = false,
                               .show_dictation_indicator = false,
                               .keep_in_dock_on_close = false}));
}

// Real speech through the simulated microphone, the real job, the stand-in model, the
// history, the statistics queue, the style service on loopback and the simulated paste.
class EndToEnd : public testing::ConfigHome {
 protected:
  void SetUp() override {
    ConfigHome::SetUp();
    os::coreaudio::select_host(os::coreaudio::HostKind::Simulated);
    telemetry::reset_queue_for_testing();
    paste::set_restore_clock(testing::instant_restore_clock());
    // No idle connection kept: the loopback server then stops at once.
    transform::set_client_options_for_testing(http::ClientOptions{2s, 5s, 0s, 0});
    sa::add_input_device({.name = "Mic",
                          .channels = 1,
                          .sample_rate = 16000,
                          .format = os::coreaudio::SampleFormat::I16,
                          .block_frames = 320,
                          .source = sa::WavSource{kSpeech}});
    sa::set_default_input("Mic");
    config_ = config::Config::default_config();
    config_.api_token = "tok";
    config_.transcription_endpoint = server_.base();
  }
  void TearDown() override {
    EXPECT_TRUE(paste::wait_for_restore(5s));
    paste::set_restore_clock(nullptr);
    transform::set_client_options_for_testing(std::nullopt);
    telemetry::reset_queue_for_testing();
    ConfigHome::TearDown();
  }

  // One hold-mode dictation; the final status text.
  std::string dictate() {
    auto engine = DictationEngine::create(config_, stt_);
    if (!engine) return "create failed: " + engine.error();
    if (!engine->handle_hotkey_press()) return "press failed";
    if (!sa::wait_source_finished("Mic", 10s)) return "microphone did not finish";
    if (!engine->handle_hotkey_release()) return "release failed";
    (void)eventually(
        [&] {
          engine->poll_job();
          return !engine->snapshot().is_processing;
        },
        30s);
    return engine->snapshot().status_text;
  }

  static inline const fs::path kSpeech =
      fs::path(VORLANE_SOURCE_DIR) / "core" / "tests" / "stt" / "fixtures" / "speech.wav";
  testing::ScopedEnv model_dir_{
      "VORLANE_PARAKEET_MODEL_DIR",
      (fs::path(VORLANE_BINARY_DIR) / "standin_model" / "normal").string()};
  config::Config config_;
  base::testing::LoopbackHttpServer server_;
  std::shared_ptr<stt::ParakeetStt> stt_ = stt::ParakeetStt::create();
};

constexpr const char* kStandinText = "hello world, it costs 10.";

TEST_F(EndToEnd, SpokenWordsArePastedRecordedAndCounted) {
  EXPECT_EQ(dictate(), "Colado 25 caracteres");
  EXPECT_EQ(os::cg::sim::focused_app::document(), kStandinText);
  auto history = history::list_recent(10);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->at(0).text, kStandinText);
  EXPECT_EQ(history->at(0).prompt_mode, "fast");
  EXPECT_NEAR(history->at(0).duration_secs, 2.8, 0.05);
  auto events = telemetry::queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].ok);
  EXPECT_EQ(events[0].mode, "fast");
  EXPECT_EQ(events[0].words, 5u);
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(EndToEnd, FormalStyleRewritesThroughTheServiceWhichCarriesTheStatistics) {
  config_.prompt_mode = config::PromptMode::Formal;
  server_.respond(200, R"({"text":"Olá mundo, custa dez."})");
  EXPECT_EQ(dictate(), "Colado 21 caracteres");
  EXPECT_EQ(os::cg::sim::focused_app::document(), "Olá mundo, custa dez.");
  auto history = history::list_recent(10);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->at(0).text, "Olá mundo, custa dez.");
  EXPECT_EQ(history->at(0).prompt_mode, "formal");
  auto requests = server_.received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/transform");
  auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["text"], kStandinText);
  EXPECT_EQ(body["promptMode"], "formal");
  EXPECT_FALSE(body.contains("dictionaryTerms"));
  EXPECT_EQ(body["telemetry"]["words"], 5);
  EXPECT_TRUE(body["telemetry"]["ok"]);
  EXPECT_TRUE(telemetry::queued_events().empty());
}

TEST_F(EndToEnd, SilenceThroughTheMicrophoneEndsWithTheGateTextAndAFailureEvent) {
  sa::add_input_device({.name = "Quiet",
                        .channels = 1,
                        .sample_rate = 16000,
                        .format = os::coreaudio::SampleFormat::I16,
                        .block_frames = 320,
                        .source = sa::Generator([](uint64_t, uint16_t) { return 0.0; }),
                        .frames = 16000});
  sa::set_default_input("Quiet");
  auto engine = DictationEngine::create(config_, stt_);
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->handle_hotkey_press());
  ASSERT_TRUE(sa::wait_source_finished("Quiet", 10s));
  ASSERT_TRUE(engine->handle_hotkey_release());
  EXPECT_TRUE(eventually([&] {
    engine->poll_job();
    return !engine->snapshot().is_processing;
  }));
  EXPECT_EQ(engine->snapshot().status_text,
            "Nenhuma fala detectada — tente falar mais perto do microfone.");
  EXPECT_TRUE(os::cg::sim::focused_app::document().empty());
  EXPECT_TRUE(history::list_recent(10)->empty());
  auto events = telemetry::queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].error_code, "speech_gate.near_silence");
  // The press started loading the model; the process must not end under the loading thread.
  EXPECT_TRUE(eventually([&] { return stt_->is_model_loaded(); }));
}

}  // namespace
}  // namespace vorlane
