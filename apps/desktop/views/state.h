// The main window's application state: the pages' models, the background services and the
// receiving end of their events, the platform controls, and the window's own fields (the page
// shown, the account, the one-line message, the pairing cool-down). Everything here runs on
// the main thread; other threads reach it only through the event channel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/shell/shell.h"
#include "apps/desktop/views/models.h"
#include "apps/desktop/views/onboarding.h"
#include "apps/desktop/views/settings.h"
#include "quon/element/key_event.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

enum class View : uint8_t { Home = 0, Styles = 1, Dictionary = 2 };
// Undecided until the boot result; counts as not shown everywhere.
enum class Visibility : uint8_t { Hidden = 0, Shown = 1, Undecided = 2 };

inline constexpr std::string_view kWaitingPairing =
    "Já estamos aguardando a conexão no navegador. Conclua lá ou espere alguns segundos.";

// VORLANE_FORCE_ONBOARDING: set to valid text that is neither empty nor exactly "0".
bool onboarding_forced();

class State {
 public:
  State(Services services, shell::AppEventReceiver events);

  // Applies every event now waiting; true when one changed what the main window shows (the
  // heads-up display's levels and snapshots that leave the window's fields as they were do not).
  bool drain();
  void on_shell(const shell::ShellEvent& event);
  void select_view(View view);
  // A toggle: opening pauses the dictation hotkey, closing resumes it.
  void open_settings();
  void connect_account();
  // The sidebar's account button.
  void account_pressed();
  // A path of the product's web site, or a full address.
  void open_external(std::string_view target);
  void refresh_account();
  void boot();

  Home home;
  Onboarding onboarding;
  Services services;
  shell::AppEventReceiver events;
  Dictionary dictionary;
  std::shared_ptr<quon::media::ImageCache> images;
  Settings settings;
  Rules rules;
  shell::Shell shell;
  std::optional<std::string> toast;
  double now = 0;
  double connect_retry_at = 0;
  std::shared_ptr<live::LiveBackend> live;
  std::optional<quon::media::Image> logo;
  bool settings_open = false;
  bool pairing = false;
  bool busy_seen = false;
  View view = View::Home;
  Visibility onboarding_visible = Visibility::Undecided;
  AccountState account = AccountState::Unknown;

 private:
  // Whether the event changed the main window's state.
  bool apply(shell::AppEvent event);
  void on_booted(const shell::AppEvent::Booted& booted);
  bool on_snapshot(const api::EngineSnapshot& snapshot);
  void snapshot_to_home(const api::EngineSnapshot& snapshot);
  void close_settings();
  void finish_onboarding();
};

// The hooks of the application description.

// Every frame turn: the time, the events, the spinners' 16 ms wake-ups.
bool poll(State& state, quon::element::Tx& tx, double now);
// True when the key was consumed (the onboarding's or the settings dialog's hotkey capture).
bool capture_key(State& state, const quon::element::KeyEvent& key);
bool capture_key_up(State& state, const quon::element::KeyEvent& key);
// A close request of the main window: the settings dialog closes; with keep-in-Dock off the
// Dock icon goes, or the application quits when it has no menu-bar item.
void close_hook(State& state, quon::element::Tx& tx);
// The Dock icon clicked with no window visible; true when it had a window control.
bool reopen_hook(State& state, bool any_visible, quon::element::Tx& tx);

}  // namespace vorlane::views
