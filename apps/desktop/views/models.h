// The page and dialog models the application state holds (the home page's is in home.h, the
// first-run flow's in onboarding.h): the settings dialog, the dictionary page and the styles page.
// Each keeps what its view shows and starts its own background requests; results come back through
// State::drain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/views/dictionary.h"
#include "apps/desktop/views/home.h"
#include "apps/desktop/views/styles.h"
#include "quon/edit/text_edit.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

using shell::Result;
using shell::Services;

// The keys of a hotkey being recorded, by their labels, in the order pressed.
struct Capture {
  std::vector<std::string> keys;

  // Records a pressed key once (modifiers included).
  void press(const quon::element::KeyEvent& key);
  void clear() { keys.clear(); }
  // The binding recorded so far, the labels joined by " + "; none before the first key.
  std::optional<std::string> sample() const;
};

// A key's label as hotkey texts write it ("Right Ctrl", "Space", "A", "F5").
std::string key_label(const quon::element::KeyEvent& key);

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
    std::optional<uint64_t> total;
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

struct Settings {
  std::vector<std::string> devices;
  std::string mic_device;  // empty: the system default
  std::string hotkey_mode = "hold";
  std::string hotkey = "Right Ctrl";
  Capture capture;
  bool capturing = false;
  std::optional<std::string> load_error;
  std::optional<std::string> save_error;
  std::optional<std::string> message;
  UpdateStatus update;
  bool loaded = false;  // loaded once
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

  // Loads the settings state read again from its sources.
  void open(const Services& services);
  void on_loaded(const Result<api::SettingsState>& state);
  // True when the dialog should close.
  bool on_saved(const Result<api::SettingsState>& result);
  // True when the save succeeded.
  bool on_disconnected(const Result<api::SettingsState>& result);
  void on_snapshot(const api::EngineSnapshot& snapshot);
  // True when the update was installed.
  bool on_update(const shell::UpdateEvent& event);
  bool capture_tick();
  void save(const Services& services);
  void disconnect(const Services& services);
  void repair_permissions(const Services& services);
  // The press of "btn-disconnect".
  void disconnect_account(const Services& services) { disconnect(services); }
  // What every settings handler resets before its own change.
  void reset_transient();
  bool busy() const;
};

}  // namespace vorlane::views
