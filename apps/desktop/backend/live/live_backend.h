// The real backend: the settings file, the engine thread "vorlane-engine" that owns the
// dictation engine, the microphone, permissions, the account and the speech model.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "apps/desktop/backend/api.h"
#include "apps/desktop/backend/live/account.h"
#include "apps/desktop/backend/live/autostart.h"
#include "apps/desktop/backend/live/engine_core.h"
#include "apps/desktop/backend/live/hotkey_runtime.h"
#include "apps/desktop/backend/live/mic_meter.h"
#include "apps/desktop/backend/live/state.h"
#include "base/channel.h"
#include "base/clock.h"
#include "core/config/config.h"
#include "core/hotkey.h"
#include "core/stt/parakeet_stt.h"

namespace vorlane::live {

inline constexpr std::chrono::milliseconds kApplyWait{8000};
inline constexpr std::chrono::milliseconds kJobWait{50};
inline constexpr std::chrono::milliseconds kIdleWait{250};

using ListInputDevices = std::function<std::vector<std::string>()>;

struct LiveBackendOptions {
  std::optional<std::filesystem::path> app_model_dir = {};
  std::optional<std::string> app_version = {};
  std::shared_ptr<const Autostart> autostart = {};  // required
  std::shared_ptr<const AccountApi> account_api = {};
  std::shared_ptr<const ListInputDevices> list_input_devices = {};

  // Seams for tests and tooling; the defaults are the real ones.
  EngineFactory engine = {};  // none: dictation_engine_factory()
  std::chrono::milliseconds apply_wait = kApplyWait;
  stt::SttOptions stt = {};
  std::shared_ptr<base::Clock> clock = {};                    // level poller and meter
  mic_meter::OpenCapture open_meter_capture = {};             // none: capture::start_capture
  std::function<void(std::chrono::milliseconds)> pause = {};  // permission waits
};

struct EngineCommand {
  struct Apply {
    config::Config config;
    base::OneshotSender<EngineCore::Outcome> reply;
  };
  struct Toggle {};
  struct Press {};
  struct Release {};
  std::variant<Apply, Toggle, Press, Release> value;
};

class LiveBackend final : public api::Backend {
  struct Private {};

 public:
  static std::shared_ptr<LiveBackend> with_options(LiveBackendOptions options);
  LiveBackend(Private, LiveBackendOptions options);
  ~LiveBackend() override;

  // api::Backend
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
  bool hotkeys_paused() const { return hotkeys_paused_.load(); }
  api::Result<std::vector<api::HistoryEntry>> transcript_history(
      std::optional<size_t> count) const override;
  api::Result<api::HistoryStats> history_stats() const override;
  api::Result<api::AccountStatus> account_status() const override;
  bool local_stt_model_ready() const override;
  api::Result<void> prepare_local_stt_model() const override;
  api::Result<void> open_external_url(std::string_view url) const override;
  api::EventReceiver subscribe() const override;

  // Called by the desktop directly.
  api::Result<void> press_hotkey() const;
  api::Result<void> release_hotkey() const;
  api::Result<void> toggle_hotkey() const;
  std::pair<std::string, hotkey::HotkeyBinding> hotkey_config() const;
  void set_hotkey_runtime(HotkeyRuntime runtime) const;
  void flush_telemetry() const;
  api::Result<void> set_prompt_mode(std::string_view mode) const;
  // The engine thread has published its first snapshot: the engine's, or why it failed.
  bool engine_started() const;

  const std::shared_ptr<stt::ParakeetStt>& stt() const { return stt_; }

 private:
  struct SettingsSave;  // one save in progress, defined with save_settings

  api::Result<void> send_command(EngineCommand command) const;
  EngineCore::Outcome apply_and_wait(config::Config config) const;
  bool autostart_enabled(std::string_view context) const;
  std::vector<std::string> input_devices(bool refresh) const;
  api::Result<void> apply_hotkey(const config::Config& c) const;
  api::Result<SettingsSave> build_save(const api::SettingsUpdate& update) const;
  api::Result<api::EngineSnapshot> apply_save(SettingsSave& save) const;
  std::vector<std::string> undo_save(const SettingsSave& save) const;
  bool probe_microphone() const;
  api::OnboardingStatus probed_status() const;
  void pause(std::chrono::milliseconds d) const;

  // The backend is shared by every screen and its operations are const; what they change sits
  // in the groups below, each under its own lock.
  struct EngineCommands {
    std::mutex mutex;
    base::Sender<EngineCommand> sender;
  };
  struct HotkeySetup {
    std::mutex mutex;
    std::pair<std::string, hotkey::HotkeyBinding> config;  // mode, binding
    HotkeyRuntime runtime;
  };
  // Held for a whole save or style change, so that they apply one after the other.
  struct SavedSettings {
    std::mutex mutex;
    bool onboarding_completed = false;
  };
  struct DeviceCache {
    std::mutex mutex;
    std::optional<std::vector<std::string>> names;
  };

  std::shared_ptr<state::Shared> shared_;
  std::shared_ptr<stt::ParakeetStt> stt_;
  AccountCache account_;
  std::shared_ptr<const ListInputDevices> list_input_devices_;
  std::shared_ptr<const Autostart> autostart_;
  std::chrono::milliseconds apply_wait_;
  std::function<void(std::chrono::milliseconds)> pause_;

  mutable EngineCommands commands_;
  mutable HotkeySetup hotkey_;
  mutable SavedSettings saved_;
  mutable DeviceCache devices_;
  mutable mic_meter::Meter meter_;
  mutable std::atomic<bool> hotkeys_paused_{false};
};

// The snapshot made without an engine.
api::EngineSnapshot snapshot_from_settings(const config::Config& settings,
                                           std::string_view status_text);
// The settings in force: the snapshot's values, the onboarding flag, the file's token and
// remembered translate style.
config::Config settings_from_snapshot(const api::EngineSnapshot& s, bool onboarding,
                                      const config::Config& file);
std::optional<std::string> newest_history_id();

}  // namespace vorlane::live
