// The mock backend behind a journal: every call is counted by name (and the addresses opened
// and the pause flags kept), so a test sees which requests the state started.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/backend/mock.h"
#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/updates.h"
#include "apps/desktop/views/state.h"

namespace vorlane::views::testing {

class CountingBackend final : public api::Backend {
 public:
  // The simulated download does not wait between its steps.
  std::shared_ptr<mock::MockBackend> inner =
      mock::MockBackend::create({.sleep = [](std::chrono::milliseconds) {}});
  // Failures of the meter start and of the model preparation, when set.
  mutable std::optional<std::string> meter_failure;
  mutable std::optional<std::string> model_failure;

  // The outcomes of the next saves, in order: a message fails that save, an empty string lets
  // it through; past the end every save goes through.
  mutable std::deque<std::string> save_failures;
  // Called with each save's patch before it is applied.
  std::function<void(const api::SettingsUpdate&)> before_save;

  // Waits (bounded) until the given number of saves have been applied.
  bool wait_saved(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return saved_changed_.wait_for(lock, limit, [&] { return saved_ >= count; });
  }

  int count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(name);
    return it == calls_.end() ? 0 : it->second;
  }
  std::vector<bool> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  // The devices the meter was started on ("<default>" for none), in order.
  std::vector<std::string> meter_devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The patch of the last save asked for, whatever its outcome.
  std::optional<api::SettingsUpdate> last_save() const {
    std::lock_guard lock(mutex_);
    return last_save_;
  }

  api::SettingsState settings_state() const override {
    note("settings_state");
    return inner->settings_state();
  }
  api::SettingsState refresh_settings_state() const override {
    note("refresh_settings_state");
    return inner->refresh_settings_state();
  }
  api::EngineSnapshot engine_snapshot() const override {
    note("engine_snapshot");
    return inner->engine_snapshot();
  }
  api::Result<api::SettingsState> save_settings(api::SettingsUpdate u) const override {
    note("save_settings");
    if (before_save) before_save(u);
    auto result = [&]() -> api::Result<api::SettingsState> {
      {
        std::lock_guard lock(mutex_);
        last_save_ = u;
        if (!save_failures.empty()) {
          std::string failure = std::move(save_failures.front());
          save_failures.pop_front();
          if (!failure.empty()) return std::unexpected(std::move(failure));
        }
      }
      return inner->save_settings(std::move(u));
    }();
    std::lock_guard lock(mutex_);
    ++saved_;
    saved_changed_.notify_all();
    return result;
  }
  api::Result<api::OnboardingStatus> onboarding_status() const override {
    note("onboarding_status");
    return inner->onboarding_status();
  }
  api::Result<api::OnboardingStatus> probe_onboarding_status() const override {
    note("probe_onboarding_status");
    return inner->probe_onboarding_status();
  }
  api::Result<api::OnboardingStatus> request_permissions() const override {
    note("request_permissions");
    return inner->request_permissions();
  }
  api::Result<void> start_mic_meter() const override {
    note("start_mic_meter");
    return inner->start_mic_meter();
  }
  api::Result<void> start_mic_meter_on(std::optional<std::string> d) const override {
    note("start_mic_meter_on");
    {
      std::lock_guard lock(mutex_);
      devices_.push_back(d.value_or("<default>"));
      if (meter_failure) return std::unexpected(*meter_failure);
    }
    return inner->start_mic_meter_on(std::move(d));
  }
  api::Result<void> stop_mic_meter() const override {
    note("stop_mic_meter");
    return inner->stop_mic_meter();
  }
  api::Result<float> mic_meter_level() const override {
    note("mic_meter_level");
    return inner->mic_meter_level();
  }
  void set_hotkeys_paused(bool paused) const override {
    note("set_hotkeys_paused");
    std::lock_guard lock(mutex_);
    pauses_.push_back(paused);
  }
  api::Result<std::vector<api::HistoryEntry>> transcript_history(
      std::optional<size_t> n) const override {
    note("transcript_history");
    return inner->transcript_history(n);
  }
  api::Result<api::HistoryStats> history_stats() const override {
    note("history_stats");
    return inner->history_stats();
  }
  api::Result<api::AccountStatus> account_status() const override {
    note("account_status");
    return inner->account_status();
  }
  bool local_stt_model_ready() const override {
    note("local_stt_model_ready");
    return inner->local_stt_model_ready();
  }
  api::Result<void> prepare_local_stt_model() const override {
    note("prepare_local_stt_model");
    {
      std::lock_guard lock(mutex_);
      if (model_failure) return std::unexpected(*model_failure);
    }
    return inner->prepare_local_stt_model();
  }
  api::Result<void> open_external_url(std::string_view url) const override {
    note("open_external_url");
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
  }
  api::EventReceiver subscribe() const override { return inner->subscribe(); }

 private:
  void note(const std::string& name) const {
    std::lock_guard lock(mutex_);
    ++calls_[name];
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable saved_changed_;
  mutable size_t saved_ = 0;
  mutable std::map<std::string, int> calls_;
  mutable std::vector<bool> pauses_;
  mutable std::vector<std::string> opened_;
  mutable std::vector<std::string> devices_;
  mutable std::optional<api::SettingsUpdate> last_save_;
};

// A state over inline services (requests run at once on the calling thread), or over worker
// threads as in a normal run when inline_mode is false.
struct Rig {
  std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();
  std::shared_ptr<shell::MockUpdates> updates = std::make_shared<shell::MockUpdates>();
  bool inline_mode = true;
  State state = make();

  State make() {
    auto [services, events] = shell::Services::with_mode(
        backend, std::make_shared<shell::MockPairing>(), updates, inline_mode);
    return State(std::move(services), std::move(events));
  }
  void send(shell::AppEvent event) { (void)state.services.send(std::move(event)); }
};

}  // namespace vorlane::views::testing
