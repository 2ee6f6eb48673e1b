// The page and dialog models: what each request's result changes, and the requests they start.
#include "apps/desktop/views/models.h"

#include <algorithm>

#include "apps/desktop/shell/requests.h"

namespace vorlane::views {

namespace {

using quon::element::Key;
using quon::element::KeyEvent;
using quon::element::Modifier;

std::string_view modifier_label(Modifier m) {
  switch (m) {
    case Modifier::ShiftLeft:
      return "Left Shift";
    case Modifier::ShiftRight:
      return "Right Shift";
    case Modifier::ControlLeft:
      return "Left Ctrl";
    case Modifier::ControlRight:
      return "Right Ctrl";
    case Modifier::AltLeft:
      return "Left Alt";
    case Modifier::AltRight:
      return "Right Alt";
    case Modifier::SuperLeft:
      return "Left Win";
    case Modifier::SuperRight:
      return "Right Win";
    case Modifier::Fn:
      return "Fn";
  }
  return "";
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string key_label(const KeyEvent& key) {
  switch (key.key.kind) {
    case Key::Kind::Text:
      return key.key.view() == " " ? "Space" : upper_ascii(key.key.view());
    case Key::Kind::Enter:
      return "Enter";
    case Key::Kind::Backspace:
      return "Backspace";
    case Key::Kind::Delete:
      return "Delete";
    case Key::Kind::Left:
      return "Left";
    case Key::Kind::Right:
      return "Right";
    case Key::Kind::Up:
      return "Up";
    case Key::Kind::Down:
      return "Down";
    case Key::Kind::Home:
      return "Home";
    case Key::Kind::End:
      return "End";
    case Key::Kind::PageUp:
      return "Page Up";
    case Key::Kind::PageDown:
      return "Page Down";
    case Key::Kind::Insert:
      return "Insert";
    case Key::Kind::Escape:
      return "Esc";
    case Key::Kind::Tab:
      return "Tab";
    case Key::Kind::Command:
      return key.key.character < 0x80 ? upper_ascii(std::string(1, char(key.key.character))) : "";
    case Key::Kind::Function:
      return "F" + std::to_string(key.key.number);
    case Key::Kind::Modifier:
      return std::string(modifier_label(key.key.modifier));
    case Key::Kind::PrintScreen:
    case Key::Kind::ScrollLock:
    case Key::Kind::Pause:
    case Key::Kind::ContextMenu:
      return "";
  }
  return "";
}

void Capture::press(const KeyEvent& key) {
  if (key.is(Key::Kind::Modifier) && !key.key.pressed) return;
  std::string label = key_label(key);
  if (label.empty() || std::ranges::find(keys, label) != keys.end()) return;
  keys.push_back(std::move(label));
}

std::optional<std::string> Capture::sample() const {
  if (keys.empty()) return std::nullopt;
  std::string out = keys.front();
  for (size_t i = 1; i < keys.size(); ++i)
    out += " + " + keys[i];
  return out;
}

// Settings.

void Settings::open(const Services& services) {
  loading = true;
  load_error.reset();
  shell::requests::load_settings(services, shell::SettingsTarget::Settings);
}

void Settings::on_loaded(const Result<api::SettingsState>& state) {
  loading = false;
  if (!state) {
    load_error = state.error();
    return;
  }
  loaded = true;
  load_error.reset();
  devices = state->input_devices;
  start_at_login = state->start_at_login;
  const api::EngineSnapshot& s = state->snapshot;
  mic_device = s.mic_device.value_or("");
  hotkey_mode = s.hotkey_mode;
  hotkey = s.hotkey;
  show_dictation_indicator = s.show_dictation_indicator;
  keep_in_dock_on_close = s.keep_in_dock_on_close;
  account_connected = s.has_api_token;
}

bool Settings::on_saved(const Result<api::SettingsState>& result) {
  saving = false;
  if (!result) {
    save_error = result.error();
    return false;
  }
  save_error.reset();
  return true;
}

bool Settings::on_disconnected(const Result<api::SettingsState>& result) {
  disconnecting = false;
  if (!result) {
    load_error = result.error();
    return false;
  }
  message = "Conta desconectada neste computador.";
  account_connected = false;
  return true;
}

void Settings::on_snapshot(const api::EngineSnapshot& s) {
  if (saving || capturing) return;
  mic_device = s.mic_device.value_or("");
  hotkey_mode = s.hotkey_mode;
  hotkey = s.hotkey;
  show_dictation_indicator = s.show_dictation_indicator;
  keep_in_dock_on_close = s.keep_in_dock_on_close;
  account_connected = s.has_api_token;
}

bool Settings::on_update(const shell::UpdateEvent& event) {
  using E = shell::UpdateEvent;
  if (const auto* check = std::get_if<E::CheckResult>(&event.value)) {
    if (!check->result)
      update.value = UpdateStatus::Failed{check->result.error()};
    else if (*check->result)
      update.value = UpdateStatus::Available{(*check->result)->version, (*check->result)->notes};
    else
      update.value = UpdateStatus::UpToDate{};
  } else if (const auto* p = std::get_if<E::Progress>(&event.value)) {
    update.value = UpdateStatus::Installing{p->total, p->downloaded};
  } else if (const auto* failed = std::get_if<E::InstallFailed>(&event.value)) {
    update.value = UpdateStatus::Failed{failed->message};
  } else if (event.is<E::Installed>()) {
    return true;
  }
  return false;
}

bool Settings::capture_tick() {
  return false;
}

void Settings::save(const Services& services) {
  if (!loaded || saving || loading || load_error) return;
  saving = true;
  save_error.reset();
  shell::SettingsPatch patch;
  patch.mic_device = mic_device.empty() ? std::optional<std::string>() : mic_device;
  patch.hotkey_mode = hotkey_mode;
  patch.hotkey = hotkey;
  patch.show_dictation_indicator = show_dictation_indicator;
  patch.keep_in_dock_on_close = keep_in_dock_on_close;
  patch.start_at_login = start_at_login;
  services.save(shell::SaveOrigin{shell::SaveOrigin::Settings{}}, std::move(patch));
}

void Settings::disconnect(const Services& services) {
  if (disconnecting || !loaded) return;
  disconnecting = true;
  load_error.reset();
  save_error.reset();
  shell::SettingsPatch patch;
  patch.prompt_mode = "fast";
  patch.api_token = "";
  services.save(shell::SaveOrigin{shell::SaveOrigin::Disconnect{}}, std::move(patch));
}

void Settings::repair_permissions(const Services& services) {
  repairing = true;
  message.reset();
  shell::requests::repair_permissions(services);
}

void Settings::reset_transient() {
  open_select = 2;
  capturing = false;
  capture.clear();
  save_error.reset();
}

bool Settings::busy() const {
  return repairing || update.is<UpdateStatus::Checking>() ||
         update.is<UpdateStatus::Installing>() || disconnecting || saving ||
         (loading && !load_error);
}

}  // namespace vorlane::views
