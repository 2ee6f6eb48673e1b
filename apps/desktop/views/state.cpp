// The application state's event drain, commands, actions and hooks.
#include "apps/desktop/views/state.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "apps/desktop/shell/pairing.h"
#include "apps/desktop/shell/requests.h"
#include "base/unicode.h"

namespace vorlane::views {

namespace {

using shell::AppEvent;
using shell::ShellEvent;
constexpr double kConnectCooldown = 8;
constexpr double kAccountPageCooldown = 2.5;
constexpr double kCopiedFor = 2;
constexpr uint32_t kSpinnerNanos = 16'000'000;

std::string_view granted(bool ok) {
  return ok ? "ok" : "pendente";
}

// What a snapshot writes of the state the main window shows.
auto shown_from_snapshot(const State& s) {
  const Settings& t = s.settings;
  return std::make_tuple(s.home.hotkey_label, s.home.toggle, t.mic_device, t.hotkey_mode, t.hotkey,
                         t.show_dictation_indicator, t.keep_in_dock_on_close, t.account_connected,
                         s.onboarding.practice_status);
}

}  // namespace

bool onboarding_forced() {
  const char* value = std::getenv("VORLANE_FORCE_ONBOARDING");
  if (!value) return false;
  const std::string_view text(value);
  if (!base::is_valid_utf8(text)) return false;
  return !text.empty() && text != "0";
}

State::State(Services services_in, shell::AppEventReceiver events_in)
    : services(std::move(services_in)), events(std::move(events_in)) {}

bool State::drain() {
  bool changed = false;
  while (true) {
    auto next = events.try_recv();
    if (next.status != base::RecvStatus::Value) return changed;
    changed |= apply(std::move(*next.value));
  }
}

bool State::apply(AppEvent event) {
  using OR = shell::SaveOrigin;
  if (const auto* e = std::get_if<AppEvent::HomeLoaded>(&event.value)) {
    home.on_loaded(e->data);
  } else if (const auto* e = std::get_if<AppEvent::SettingsLoaded>(&event.value)) {
    switch (e->target) {
      case shell::SettingsTarget::Settings:
        settings.on_loaded(e->state);
        break;
      case shell::SettingsTarget::Dictionary:
        dictionary.on_loaded(e->state);
        break;
      case shell::SettingsTarget::Rules:
        rules.on_loaded(e->state);
        break;
    }
  } else if (const auto* e = std::get_if<AppEvent::Saved>(&event.value)) {
    if (const auto* d = std::get_if<OR::Dictionary>(&e->origin.value)) {
      dictionary.on_saved(d->seq, e->result);
    } else if (const auto* r = std::get_if<OR::Rules>(&e->origin.value)) {
      rules.on_saved(r->seq, r->mode, e->result);
    } else if (e->origin.is<OR::Settings>()) {
      if (settings.on_saved(e->result) && settings_open) close_settings();
    } else if (e->origin.is<OR::Disconnect>()) {
      if (settings.on_disconnected(e->result)) {
        account = AccountState::SignedOut;
        toast.reset();
        rules.mode = "fast";
      }
    } else if (e->origin.is<OR::Pairing>()) {
      if (!e->result) toast = e->result.error();
    }
  } else if (const auto* e = std::get_if<AppEvent::AccountLoaded>(&event.value)) {
    if (!e->status) {
      if (account == AccountState::Unknown) account = AccountState::SignedOut;
    } else {
      account = e->status->connected ? AccountState::SignedIn : AccountState::SignedOut;
    }
  } else if (const auto* e = std::get_if<AppEvent::Booted>(&event.value)) {
    on_booted(*e);
  } else if (const auto* e = std::get_if<AppEvent::PermissionsRepaired>(&event.value)) {
    settings.repairing = false;
    settings.message = e->status ? fmt::format("Microfone: {}. Acessibilidade: {}.",
                                               granted(e->status->microphone_granted),
                                               granted(e->status->accessibility_granted))
                                 : e->status.error();
  } else if (const auto* e = std::get_if<shell::OnboardingReply>(&event.value)) {
    if (onboarding.on_reply(*e, services)) finish_onboarding();
  } else if (const auto* e = std::get_if<shell::PairingEvent>(&event.value)) {
    if (const auto* failed = std::get_if<shell::PairingEvent::Failed>(&e->value)) {
      pairing = false;
      toast = failed->message;
    } else if (e->is<shell::PairingEvent::Connected>()) {
      pairing = false;
      refresh_account();
    }
  } else if (const auto* e = std::get_if<shell::UpdateEvent>(&event.value)) {
    if (settings.on_update(*e)) on_shell(ShellEvent{ShellEvent::Kind::Quit, {}});
  } else if (const auto* e = std::get_if<AppEvent::ExternalOpened>(&event.value)) {
    if (!e->result) toast = e->result.error();
  } else if (const auto* e = std::get_if<api::Event>(&event.value)) {
    if (const auto* s = std::get_if<api::Event::Snapshot>(&e->value)) {
      return on_snapshot(s->snapshot);
    } else if (const auto* level = std::get_if<api::Event::Level>(&e->value)) {
      // Only the heads-up display shows the level.
      if (shell.hud) shell.hud->set_level(level->value);
      return false;
    } else if (e->is<api::Event::HistoryChanged>()) {
      home.load(services);
    } else if (const auto* p = std::get_if<api::Event::ModelDownload>(&e->value)) {
      onboarding.on_progress(p->progress);
    }
  } else if (const auto* e = std::get_if<ShellEvent>(&event.value)) {
    on_shell(*e);
  }
  return true;
}

void State::snapshot_to_home(const api::EngineSnapshot& s) {
  home.hotkey_label = s.hotkey;
  home.toggle = s.hotkey_mode == "toggle";
}

bool State::on_snapshot(const api::EngineSnapshot& s) {
  const auto before = shown_from_snapshot(*this);
  snapshot_to_home(s);
  settings.on_snapshot(s);
  if (onboarding_visible == Visibility::Shown) onboarding.on_snapshot(s, services);
  shell.on_snapshot(s);
  const bool reload = busy_seen && !s.is_processing && !s.is_recording;
  if (reload) home.load(services);
  busy_seen = s.is_processing;
  return reload || shown_from_snapshot(*this) != before;
}

void State::on_booted(const AppEvent::Booted& booted) {
  if (!booted.boot) {
    if (onboarding_forced()) {
      onboarding_visible = Visibility::Shown;
      onboarding.open(services);
    } else {
      onboarding_visible = Visibility::Hidden;
    }
    if (account == AccountState::Unknown) account = AccountState::SignedOut;
    return;
  }
  const auto& [status, snapshot] = *booted.boot;
  snapshot_to_home(snapshot);
  shell.on_snapshot(snapshot);
  busy_seen = snapshot.is_processing;
  if (account == AccountState::Unknown)
    account = snapshot.has_api_token ? AccountState::SignedIn : AccountState::SignedOut;
  if (onboarding_forced() || !status.completed) {
    onboarding_visible = Visibility::Shown;
    onboarding.open(services);
  } else {
    onboarding_visible = Visibility::Hidden;
  }
}

void State::finish_onboarding() {
  if (onboarding.meter_running) {
    onboarding.meter_running = false;
    onboarding.stop_meter(services);
  }
  onboarding.meter_failed = false;
  onboarding.level_request_pending = false;
  onboarding.latest_level = 0;
  onboarding.history.fill(Onboarding::kFloorBar);
  onboarding.cancel_capture();
  onboarding::pause_hotkeys(services, false);
  view = View::Home;
  onboarding_visible = Visibility::Hidden;
  home.load(services);
}

void State::on_shell(const ShellEvent& event) {
  switch (event.kind) {
    case ShellEvent::Kind::Open:
    case ShellEvent::Kind::Settings:
      if (shell.window) {
        if (shell.dock_hidden) {
          shell.window->set_dock_icon(true);
          shell.dock_hidden = false;
        }
        shell.window->open();
      }
      if (event.kind == ShellEvent::Kind::Settings && !settings_open) open_settings();
      break;
    case ShellEvent::Kind::SetStyle:
      if (shell.set_style)
        shell::requests::apply_tray_style(services, shell.set_style, shell.tray, event.style);
      break;
    case ShellEvent::Kind::Quit:
      if (shell.window) shell.window->quit();
      break;
  }
}

void State::select_view(View next) {
  view = next;
  switch (next) {
    case View::Home:
      home.load(services);
      break;
    case View::Styles:
      rules.open(services);
      break;
    case View::Dictionary:
      if (!dictionary.terms) dictionary.loading = true;
      dictionary.load_error.reset();
      dictionary.close_dialog();
      dictionary.open(services);
      break;
  }
}

void State::close_settings() {
  settings.capture.cancel();
  settings.open_select = 2;
  settings_open = false;
  services.backend()->set_hotkeys_paused(false);
}

void State::open_settings() {
  if (settings_open) {
    close_settings();
    return;
  }
  settings_open = true;
  services.backend()->set_hotkeys_paused(true);
  settings.open(services);
}

void State::connect_account() {
  if (pairing) {
    toast = std::string(kWaitingPairing);
    return;
  }
  if (now < connect_retry_at) {
    toast = fmt::format("Aguarde {}s para tentar conectar de novo.",
                        int64_t(std::ceil(connect_retry_at - now)));
    return;
  }
  pairing = true;
  toast.reset();
  connect_retry_at = now + kConnectCooldown;
  shell::pairing::connect_account(services);
}

void State::account_pressed() {
  switch (account) {
    case AccountState::SignedIn:
      if (pairing || now < connect_retry_at) return;
      connect_retry_at = now + kAccountPageCooldown;
      toast.reset();
      open_external("/app");
      break;
    case AccountState::SignedOut:
      if (pairing) return;
      toast.reset();
      connect_account();
      break;
    case AccountState::Unknown:
      break;
  }
}

void State::open_external(std::string_view target) {
  std::string address;
  if (target.starts_with("http")) {
    address = std::string(target);
  } else {
    while (target.starts_with('/'))
      target.remove_prefix(1);
    address = fmt::format("{}/{}", shell::kProductSite, target);
  }
  shell::requests::open_external(services, std::move(address));
}

void State::refresh_account() {
  shell::requests::refresh_account(services);
}

void State::boot() {
  shell::requests::boot(services);
}

// Hooks.

bool poll(State& s, quon::element::Tx& tx, double now) {
  s.now = now;
  bool changed = s.drain();
  (void)tx;  // the sink carries no change flag of its own; the result reports the change
  if (s.home.copied && now - s.home.copied_at >= kCopiedFor) {
    s.home.copied.reset();
    changed = true;
  }
  const bool onboarding_shown = s.onboarding_visible == Visibility::Shown;
  if (onboarding_shown) changed |= s.onboarding.poll(s.services, tx, now);
  if (s.settings_open && s.settings.capturing()) {
    changed |= s.settings.capture_tick();
    tx.wake_after(0, kSpinnerNanos);
  }
  const bool spinning =
      s.account == AccountState::Unknown || s.pairing || (s.settings_open && s.settings.busy()) ||
      (s.view == View::Styles && s.rules.loading && !s.rules.load_error) ||
      (s.view == View::Dictionary && s.dictionary.loading && !s.dictionary.load_error);
  if (spinning) {
    tx.wake_after(0, kSpinnerNanos);
    return true;
  }
  return changed;
}

namespace {

bool feed_capture(State& s, const quon::element::KeyEvent& key) {
  const bool escape = key.is(quon::element::Key::Kind::Escape);
  if (s.onboarding_visible == Visibility::Shown) {
    if (!s.onboarding.at_hotkey_step()) return false;
    const Services services = s.services;
    return s.onboarding.on_key(key, services);
  }
  if (s.settings_open && s.settings.capturing()) {
    // Escape cancels without a sample; any other key samples the held keys at once.
    if (escape) {
      s.settings.capture.cancel();
    } else if (auto outcome = s.settings.capture.sample();
               outcome.kind == capture::CaptureOutcome::Kind::Done) {
      s.settings.hotkey = std::move(outcome.text);
    }
    return true;
  }
  return false;
}

}  // namespace

bool capture_key(State& s, const quon::element::KeyEvent& key) {
  return feed_capture(s, key);
}

bool capture_key_up(State& s, const quon::element::KeyEvent& key) {
  return feed_capture(s, key);
}

void close_hook(State& s, quon::element::Tx& tx) {
  if (s.settings_open) s.open_settings();
  if (s.shell.keep_in_dock) return;
  if (s.shell.tray) {
    if (s.shell.window) {
      s.shell.window->set_dock_icon(false);
      s.shell.dock_hidden = true;
    }
    return;
  }
  tx.window_request = quon::element::el::tx::WindowRequest::Stronger;
}

bool reopen_hook(State& s, bool, quon::element::Tx&) {
  if (!s.shell.window) return false;
  if (s.shell.dock_hidden) {
    s.shell.window->set_dock_icon(true);
    s.shell.dock_hidden = false;
  }
  s.shell.window->open();
  return true;
}

}  // namespace vorlane::views
