// The interface between the user interface and everything below it: settings, the engine's
// state, permissions, the microphone meter, history, the account, the speech model, links and
// the event stream. Every operation may be called from any thread, concurrently.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/desktop/backend/account_status.h"
#include "apps/desktop/backend/engine_snapshot.h"
#include "base/channel.h"
#include "core/history.h"
#include "core/stt/model_download.h"

namespace vorlane::api {

using history::HistoryEntry;
using history::HistoryStats;
using stt::DownloadProgress;

struct SettingsState {
  EngineSnapshot snapshot;
  std::vector<std::string> input_devices;
  bool start_at_login = false;

  friend bool operator==(const SettingsState&, const SettingsState&) = default;
};

// The settings screen's changes; an absent field keeps the current value.
struct SettingsUpdate {
  std::optional<std::string> prompt_mode;
  std::optional<std::string> transcription_endpoint;
  std::optional<std::vector<std::string>> dictionary_terms;
  std::optional<std::string> hotkey_mode;
  std::optional<std::string> hotkey;
  std::optional<std::string> api_token;
  // Absent: keep. Present without a name (or a blank one): the default microphone.
  std::optional<std::optional<std::string>> mic_device;
  std::optional<bool> show_dictation_indicator;
  std::optional<bool> keep_in_dock_on_close;
  std::optional<bool> start_at_login;
  std::optional<bool> macos_onboarding_completed;
};

struct OnboardingStatus {
  bool supported = true;
  bool completed = false;
  bool accessibility_granted = false;
  bool microphone_granted = false;

  friend bool operator==(const OnboardingStatus&, const OnboardingStatus&) = default;
};

struct Event {
  struct Snapshot {
    EngineSnapshot snapshot;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  struct Level {
    float value = 0.0f;
    friend bool operator==(const Level&, const Level&) = default;
  };
  struct HistoryChanged {
    friend bool operator==(const HistoryChanged&, const HistoryChanged&) = default;
  };
  struct ModelDownload {
    DownloadProgress progress;
    friend bool operator==(const ModelDownload&, const ModelDownload&) = default;
  };

  std::variant<Snapshot, Level, HistoryChanged, ModelDownload> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
  friend bool operator==(const Event&, const Event&) = default;
};

// A subscriber's end: blocking reads; closed once the backend is gone.
using EventReceiver = base::Receiver<Event>;

template <typename T>
using Result = std::expected<T, std::string>;

inline constexpr size_t kDefaultHistoryCount = 50;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual SettingsState settings_state() const = 0;
  virtual SettingsState refresh_settings_state() const = 0;
  virtual EngineSnapshot engine_snapshot() const = 0;
  virtual Result<SettingsState> save_settings(SettingsUpdate update) const = 0;
  virtual Result<OnboardingStatus> onboarding_status() const = 0;
  virtual Result<OnboardingStatus> probe_onboarding_status() const = 0;
  virtual Result<OnboardingStatus> request_permissions() const = 0;
  virtual Result<void> start_mic_meter() const = 0;
  virtual Result<void> start_mic_meter_on(std::optional<std::string> device) const = 0;
  virtual Result<void> stop_mic_meter() const = 0;
  virtual Result<float> mic_meter_level() const = 0;
  virtual void set_hotkeys_paused(bool paused) const = 0;
  virtual Result<std::vector<HistoryEntry>> transcript_history(
      std::optional<size_t> count) const = 0;
  virtual Result<HistoryStats> history_stats() const = 0;
  virtual Result<AccountStatus> account_status() const = 0;
  virtual bool local_stt_model_ready() const = 0;
  virtual Result<void> prepare_local_stt_model() const = 0;
  virtual Result<void> open_external_url(std::string_view url) const = 0;
  virtual EventReceiver subscribe() const = 0;
};

}  // namespace vorlane::api
