// A backend double for the shell's tests: every call is journalled with its thread's name,
// results can be made to fail, and one call can be held until the test lets it go.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/backend/api.h"
#include "apps/desktop/shell/services.h"
#include "base/thread.h"

namespace vorlane::shell::testing {

using namespace std::chrono_literals;

inline api::EngineSnapshot styled(std::string style) {
  api::EngineSnapshot s;
  s.prompt_mode = std::move(style);
  return s;
}

class FakeBackend final : public api::Backend {
 public:
  struct Call {
    std::string name;
    std::string thread;
    std::thread::id id;
  };

  // What the calls answer.
  std::optional<std::string> fail_history, fail_stats, fail_onboarding, fail_save, fail_open,
      fail_prepare;
  bool model_ready = false;
  api::EngineSnapshot snapshot = styled("formal");
  // When set, opening a link goes through it (the live link check and "open", say).
  std::function<api::Result<void>(std::string_view)> open_with;

  // The named call waits until release() (bounded, so that a broken test fails).
  void hold(std::string name) {
    std::lock_guard lock(mutex_);
    held_ = std::move(name);
    released_ = false;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
      out.push_back(c.name);
    return out;
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<api::SettingsUpdate> saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
  }

  api::SettingsState settings_state() const override {
    note("settings_state");
    return {snapshot, {"Mic"}, false};
  }
  api::SettingsState refresh_settings_state() const override {
    note("refresh_settings_state");
    return {snapshot, {"Mic", "Other"}, false};
  }
  api::EngineSnapshot engine_snapshot() const override {
    note("engine_snapshot");
    return snapshot;
  }
  api::Result<api::SettingsState> save_settings(api::SettingsUpdate update) const override {
    note("save_settings");
    {
      std::lock_guard lock(mutex_);
      saves_.push_back(update);
    }
    if (fail_save) return std::unexpected(*fail_save);
    api::SettingsState state{snapshot, {}, false};
    if (update.api_token) state.snapshot.has_api_token = !update.api_token->empty();
    return state;
  }
  api::Result<api::OnboardingStatus> onboarding_status() const override {
    note("onboarding_status");
    if (fail_onboarding) return std::unexpected(*fail_onboarding);
    return api::OnboardingStatus{.completed = true};
  }
  api::Result<api::OnboardingStatus> probe_onboarding_status() const override {
    note("probe_onboarding_status");
    return api::OnboardingStatus{.microphone_granted = true};
  }
  api::Result<api::OnboardingStatus> request_permissions() const override {
    note("request_permissions");
    return api::OnboardingStatus{.accessibility_granted = true};
  }
  api::Result<void> start_mic_meter() const override {
    note("start_mic_meter");
    return {};
  }
  api::Result<void> start_mic_meter_on(std::optional<std::string> device) const override {
    note("start_mic_meter_on " + device.value_or("<default>"));
    if (device == "Broken") return std::unexpected(std::string("no such microphone"));
    return {};
  }
  api::Result<void> stop_mic_meter() const override {
    note("stop_mic_meter");
    return std::unexpected(std::string("not running"));  // ignored by its callers
  }
  api::Result<float> mic_meter_level() const override {
    note("mic_meter_level");
    return 0.25f;
  }
  void set_hotkeys_paused(bool paused) const override {
    note(paused ? "set_hotkeys_paused true" : "set_hotkeys_paused false");
  }
  api::Result<std::vector<api::HistoryEntry>> transcript_history(
      std::optional<size_t> count) const override {
    note("transcript_history " + (count ? std::to_string(*count) : std::string("none")));
    if (fail_history) return std::unexpected(*fail_history);
    std::vector<api::HistoryEntry> entries(count.value_or(50));
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i].text = "entry " + std::to_string(i);
    return entries;
  }
  api::Result<api::HistoryStats> history_stats() const override {
    note("history_stats");
    if (fail_stats) return std::unexpected(*fail_stats);
    return api::HistoryStats{};
  }
  api::Result<api::AccountStatus> account_status() const override {
    note("account_status");
    return api::AccountStatus{"a@b.c", "A", true};
  }
  bool local_stt_model_ready() const override {
    note("local_stt_model_ready");
    return model_ready;
  }
  api::Result<void> prepare_local_stt_model() const override {
    note("prepare_local_stt_model");
    if (fail_prepare) return std::unexpected(*fail_prepare);
    return {};
  }
  api::Result<void> open_external_url(std::string_view url) const override {
    note("open_external_url");
    {
      std::lock_guard lock(mutex_);
      opened_.emplace_back(url);
    }
    if (fail_open) return std::unexpected(*fail_open);
    if (open_with) return open_with(url);
    return {};
  }
  api::EventReceiver subscribe() const override {
    note("subscribe");
    auto [sender, receiver] = base::channel<api::Event>();
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(sender));
    return std::move(receiver);
  }

  // Sends to every subscriber; closes their channels.
  void publish(api::Event event) {
    std::lock_guard lock(mutex_);
    for (auto& s : subscribers_)
      (void)s.send(event);
  }
  void close_subscriptions() {
    std::lock_guard lock(mutex_);
    subscribers_.clear();
  }

 private:
  void note(std::string name) const {
    std::unique_lock lock(mutex_);
    calls_.push_back({name, base::current_thread_name(), std::this_thread::get_id()});
    if (held_ && name == *held_) {
      changed_.wait_for(lock, 10s, [&] { return released_; });
    }
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<Call> calls_;
  mutable std::vector<std::string> opened_;
  mutable std::vector<api::SettingsUpdate> saves_;
  mutable std::vector<base::Sender<api::Event>> subscribers_;
  std::optional<std::string> held_;
  bool released_ = false;
};

// Waits (bounded) for the next event.
inline std::optional<AppEvent> next_event(AppEventReceiver& events,
                                          std::chrono::seconds limit = 10s) {
  auto got = events.recv_timeout(limit);
  if (!got) return std::nullopt;
  return std::move(*got.value);
}

// Every event now in the channel.
inline std::vector<AppEvent> drain(AppEventReceiver& events) {
  std::vector<AppEvent> out;
  while (auto got = events.try_recv())
    out.push_back(std::move(*got.value));
  return out;
}

}  // namespace vorlane::shell::testing
