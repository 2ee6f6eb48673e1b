// The in-memory backend with fixed sample data: the user interface runs without microphone,
// model, settings file, account or network. Nothing is recorded; nothing touches the disk.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "apps/desktop/backend/api.h"
#include "apps/desktop/backend/subscribers.h"

namespace vorlane::mock {

inline constexpr uint64_t kSimulatedModelBytes = 670'479'157;
inline constexpr int kSimulatedDownloadSteps = 32;
inline constexpr std::chrono::milliseconds kSimulatedDownloadPause{100};
inline constexpr std::string_view kMockEmail = "dev@vorlane.com";

struct MockOptions {
  // The pause between simulated download steps; none: a real sleep.
  std::function<void(std::chrono::milliseconds)> sleep = {};
  // The clock of the synthetic meter level, in milliseconds; none: the wall clock.
  std::function<uint64_t()> level_millis = {};
  // The clock the sample history's times count back from, in seconds since the epoch; none: the
  // wall clock.
  std::function<uint64_t()> wall_seconds = {};
};

class MockBackend final : public api::Backend {
 public:
  static std::shared_ptr<MockBackend> create(MockOptions options = {});
  explicit MockBackend(MockOptions options = {});

  api::SettingsState settings_state() const override;
  api::SettingsState refresh_settings_state() const override;
  api::EngineSnapshot engine_snapshot() const override;
  api::Result<api::SettingsState> save_settings(api::SettingsUpdate update) const override;
  api::Result<api::OnboardingStatus> onboarding_status() const override;
  api::Result<api::OnboardingStatus> probe_onboarding_status() const override;
  api::Result<api::OnboardingStatus> request_permissions() const override;
  api::Result<void> start_mic_meter() const override;
  api::Result<void> start_mic_meter_on(std::optional<std::string> device) const override;
  api::Result<void> stop_mic_meter() const override;
  api::Result<float> mic_meter_level() const override;
  void set_hotkeys_paused(bool paused) const override;
  api::Result<std::vector<api::HistoryEntry>> transcript_history(
      std::optional<size_t> count) const override;
  api::Result<api::HistoryStats> history_stats() const override;
  api::Result<api::AccountStatus> account_status() const override;
  bool local_stt_model_ready() const override;
  api::Result<void> prepare_local_stt_model() const override;
  api::Result<void> open_external_url(std::string_view url) const override;
  api::EventReceiver subscribe() const override;

  bool hotkeys_paused() const { return hotkeys_paused_.load(); }
  // Sends an event to every subscriber, as the engine side sends its snapshots and levels.
  void publish(const api::Event& event) const { subscribers_.broadcast(event); }

 private:
  MockOptions options_;
  mutable std::mutex onboarding_mutex_;
  mutable api::OnboardingStatus onboarding_;
  mutable std::mutex model_mutex_;
  mutable bool model_ready_ = false;
  mutable std::mutex state_mutex_;
  mutable api::SettingsState state_;
  mutable api::Subscribers subscribers_{0};
  mutable std::atomic<bool> hotkeys_paused_{false};
};

// The synthetic meter level at a time in milliseconds since the epoch.
float synthetic_level(uint64_t unix_millis);

}  // namespace vorlane::mock
