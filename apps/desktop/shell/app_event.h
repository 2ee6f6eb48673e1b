// What background threads send to the main thread: one AppEvent per finished request or
// forwarded item, with the payloads of the update and pairing services that travel in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "apps/desktop/backend/api.h"

namespace vorlane::shell {

template <typename T>
using Result = std::expected<T, std::string>;

using api::HistoryEntry;
using api::HistoryStats;
using api::OnboardingStatus;
using api::SettingsState;
using SettingsPatch = api::SettingsUpdate;

struct HomeData {
  std::vector<HistoryEntry> recent;  // the five newest
  HistoryStats stats;
};

enum class SettingsTarget : uint8_t { Settings = 0, Dictionary = 1, Rules = 2 };

struct SaveOrigin {
  struct Dictionary {
    uint64_t seq = 0;  // the save's number; replies of older saves are dropped
  };
  struct Rules {
    std::string mode;
    uint64_t seq = 0;
  };
  struct Settings {};
  struct Disconnect {};
  struct Pairing {};
  std::variant<Dictionary, Rules, Settings, Disconnect, Pairing> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

struct OnboardingReply {
  struct Settings {
    Result<SettingsState> state;
  };
  struct Permissions {  // the probe when the flow opens
    Result<OnboardingStatus> status;
  };
  struct PermissionRequest {  // after the system prompts
    Result<OnboardingStatus> status;
  };
  struct Model {
    Result<void> result;
  };
  struct Saved {
    Result<SettingsState> result;
    bool completing = false;  // the save marked the onboarding completed
  };
  struct MeterStarted {
    Result<void> result;
  };
  struct MeterLevel {
    Result<float> level;
  };
  struct LastTranscript {
    Result<std::vector<HistoryEntry>> entries;  // at most the newest one
  };
  std::variant<Settings, Permissions, PermissionRequest, Model, Saved, MeterStarted, MeterLevel,
               LastTranscript>
      value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
};

// Updates: what a check found and what an install reports.
struct UpdateInfo {
  std::string version;
  std::string notes;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

struct UpdateEvent {
  struct CheckResult {
    Result<std::optional<UpdateInfo>> result;
    bool manual = false;
  };
  struct Progress {
    std::optional<uint64_t> total;
    uint64_t downloaded = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  struct Installed {};
  struct InstallFailed {
    std::string message;
  };
  std::variant<CheckResult, Progress, Installed, InstallFailed> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
};

// Bytes downloaded so far and the total when it is known.
using InstallProgress = std::function<void(uint64_t downloaded, std::optional<uint64_t> total)>;

// The update service; callable from any thread, several calls at a time.
class Updates {
 public:
  virtual ~Updates() = default;
  // None: this version is current.
  virtual Result<std::optional<UpdateInfo>> check() const = 0;
  virtual Result<void> install(const InstallProgress& progress) const = 0;
};

// Pairing: the device code the service issued and what a poll tells.
struct DeviceStart {
  std::string device_code;
  std::string verification_url;
  std::chrono::nanoseconds interval{};
  std::chrono::nanoseconds expires_in{};  // counted from the browser's opening
  friend bool operator==(const DeviceStart&, const DeviceStart&) = default;
};

struct PollState {
  struct Pending {};
  struct Expired {};
  struct Token {
    std::string token;
  };
  std::variant<Pending, Expired, Token> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

struct PairingEvent {
  struct Waiting {};
  struct Failed {
    std::string message;
  };
  struct Connected {};
  std::variant<Waiting, Failed, Connected> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
};

// The account pairing client; callable from any thread.
class Pairing {
 public:
  virtual ~Pairing() = default;
  virtual Result<DeviceStart> start() const = 0;
  virtual Result<PollState> poll(const std::string& device_code) const = 0;
};

// The menu-bar item's commands, in the tray's order.
struct ShellEvent {
  enum class Kind : uint8_t { Open = 0, Settings = 1, SetStyle = 2, Quit = 3 };
  Kind kind = Kind::Open;
  std::string style;  // SetStyle's identifier
  friend bool operator==(const ShellEvent&, const ShellEvent&) = default;
};

struct AppEvent {
  struct HomeLoaded {
    Result<HomeData> data;
  };
  struct SettingsLoaded {
    Result<SettingsState> state;
    SettingsTarget target = SettingsTarget::Settings;
  };
  struct Saved {
    Result<SettingsState> result;
    SaveOrigin origin;
  };
  struct AccountLoaded {
    Result<api::AccountStatus> status;
  };
  struct Booted {
    Result<std::pair<OnboardingStatus, api::EngineSnapshot>> boot;
  };
  struct PermissionsRepaired {
    Result<OnboardingStatus> status;
  };
  struct ExternalOpened {
    Result<void> result;
  };
  std::variant<HomeLoaded, SettingsLoaded, Saved, AccountLoaded, Booted, PermissionsRepaired,
               OnboardingReply, PairingEvent, UpdateEvent, ExternalOpened, api::Event, ShellEvent>
      value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <typename T>
  const T& as() const {
    return std::get<T>(value);
  }
};

}  // namespace vorlane::shell
