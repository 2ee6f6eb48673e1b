// The settings dialog's model: the values being edited (microphone, hotkey mode and hotkey, the
// three switches), the hotkey capture, the load, save and disconnect replies, the update status
// and the texts it shows. It runs on the main thread; its requests answer through State::drain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/views/capture.h"
#include "apps/desktop/views/models.h"

namespace vorlane::views {

enum class SettingsSection : uint8_t { General = 0, Audio = 1, Shortcuts = 2, Account = 3 };

struct UpdateStatus {
  struct Idle {};
  struct Checking {};
  struct UpToDate {};
  struct Available {
    std::string version;
    std::string notes;
  };
  struct Installing {
    std::optional<uint64_t> total;  // none until a report knows it
    uint64_t downloaded = 0;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Idle, Checking, UpToDate, Available, Installing, Failed> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

// The line under the update buttons; none while idle or checking.
std::optional<std::string> update_status_text(const UpdateStatus& update);

namespace settings {
inline constexpr std::string_view kSystemDefault = "Padrão do Sistema";
inline constexpr std::string_view kDisconnected = "Conta desconectada neste computador.";
// "Padrão do Sistema" followed by the device names.
std::vector<std::string> mic_choices(const std::vector<std::string>& devices);
}  // namespace settings

struct Settings {
  std::vector<std::string> devices;
  std::string mic_device;  // empty: the system default
  std::string hotkey_mode = "hold";
  std::string hotkey = "Right Ctrl";
  capture::Capture capture;
  std::optional<std::string> load_error;  // a failed load or disconnect; refuses saving
  std::optional<std::string> save_error;
  std::optional<std::string> message;  // the permission summary or the disconnect notice
  UpdateStatus update;
  bool loaded = false;  // a settings state was applied at least once
  bool loading = true;
  bool saving = false;
  bool repairing = false;
  bool disconnecting = false;
  bool account_connected = false;
  bool start_at_login = false;
  bool show_dictation_indicator = true;
  bool keep_in_dock_on_close = true;
  uint8_t open_select = 2;  // 0 microphone list, 1 mode list, 2 none
  SettingsSection section = SettingsSection::General;

  bool capturing() const { return capture.active; }
  const std::vector<hotkey::HotkeyToken>& captured() const { return capture.captured; }

  // Each time the dialog opens: back to the first section, notices cleared, a finished update
  // result forgotten, the capture cancelled, and the settings read again.
  void open(const Services& services);
  void apply_state(const api::SettingsState& state);
  void on_loaded(const Result<api::SettingsState>& state);
  // Replaces the edited values unless a save or a capture runs; start at login stays.
  void on_snapshot(const api::EngineSnapshot& snapshot);
  // Only once loaded, without a load error and with no save or load running.
  void save(const Services& services);
  // True when the dialog should close.
  bool on_saved(const Result<api::SettingsState>& result);
  // The press of "btn-disconnect": the style back to "fast" and the token emptied.
  void disconnect(const Services& services);
  // True when the save succeeded.
  bool on_disconnected(const Result<api::SettingsState>& result);
  // True when the update was installed.
  bool on_update(const shell::UpdateEvent& event);
  void repair_permissions(const Services& services);
  // One sample of a running capture; true when the dialog must be drawn again.
  bool capture_tick();
  // The section change's reset: the capture stopped, the lists closed, the save error cleared.
  void reset_transient();
  // Something runs that a spinner or the capture shows.
  bool busy() const;
};

}  // namespace vorlane::views
