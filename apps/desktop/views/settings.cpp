// The settings dialog's model: loading, snapshots, saving, disconnecting, updates and the capture.
#include "apps/desktop/views/settings.h"

#include <fmt/format.h>

#include <utility>

#include "apps/desktop/shell/requests.h"
#include "apps/desktop/shell/updates.h"
#include "base/unicode.h"

namespace vorlane::views {

std::optional<std::string> update_status_text(const UpdateStatus& update) {
  using U = UpdateStatus;
  if (update.is<U::UpToDate>())
    return fmt::format("Você já está na versão mais recente ({}).", shell::kAppVersion);
  if (const auto* a = std::get_if<U::Available>(&update.value)) {
    std::string_view line = a->notes;
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim(line);
    if (line.empty()) return fmt::format("A versão {} está disponível.", a->version);
    return fmt::format("A versão {} está disponível. {}", a->version, line);
  }
  if (const auto* i = std::get_if<U::Installing>(&update.value)) {
    if (!i->total) return std::string("Baixando a atualização…");
    if (*i->total != 0 && *i->total > i->downloaded)
      return fmt::format("Baixando a atualização… {}%", i->downloaded * 100 / *i->total);
    return std::string("Instalando a atualização. O Vorlane vai reiniciar.");
  }
  if (const auto* f = std::get_if<U::Failed>(&update.value)) return f->message;
  return std::nullopt;
}

namespace settings {

std::vector<std::string> mic_choices(const std::vector<std::string>& devices) {
  std::vector<std::string> out;
  out.reserve(devices.size() + 1);
  out.emplace_back(kSystemDefault);
  out.insert(out.end(), devices.begin(), devices.end());
  return out;
}

}  // namespace settings

void Settings::open(const Services& services) {
  open_select = 2;
  section = SettingsSection::General;
  loading = true;
  load_error.reset();
  save_error.reset();
  message.reset();
  if (update.is<UpdateStatus::UpToDate>() || update.is<UpdateStatus::Failed>())
    update.value = UpdateStatus::Idle{};
  capture.cancel();
  shell::requests::load_settings(services, shell::SettingsTarget::Settings);
}

void Settings::apply_state(const api::SettingsState& state) {
  devices = state.input_devices;
  const api::EngineSnapshot& s = state.snapshot;
  mic_device = s.mic_device.value_or("");
  start_at_login = state.start_at_login;
  show_dictation_indicator = s.show_dictation_indicator;
  keep_in_dock_on_close = s.keep_in_dock_on_close;
  hotkey_mode = s.hotkey_mode;
  hotkey = s.hotkey;
  account_connected = s.has_api_token;
  loaded = true;
}

void Settings::on_loaded(const Result<api::SettingsState>& state) {
  loading = false;
  if (!state) {
    load_error = state.error();
    return;
  }
  apply_state(*state);
}

void Settings::on_snapshot(const api::EngineSnapshot& s) {
  if (saving || capturing()) return;
  mic_device = s.mic_device.value_or("");
  hotkey_mode = s.hotkey_mode;
  hotkey = s.hotkey;
  show_dictation_indicator = s.show_dictation_indicator;
  keep_in_dock_on_close = s.keep_in_dock_on_close;
  account_connected = s.has_api_token;
}

void Settings::save(const Services& services) {
  if (!loaded || saving || loading || load_error) return;
  saving = true;
  save_error.reset();
  shell::SettingsPatch patch;
  // An empty microphone is the explicit choice of the system default, never "unchanged".
  patch.mic_device = mic_device.empty() ? std::optional<std::string>() : mic_device;
  patch.hotkey_mode = hotkey_mode;
  patch.hotkey = hotkey;
  patch.show_dictation_indicator = show_dictation_indicator;
  patch.keep_in_dock_on_close = keep_in_dock_on_close;
  patch.start_at_login = start_at_login;
  services.save(shell::SaveOrigin{shell::SaveOrigin::Settings{}}, std::move(patch));
}

bool Settings::on_saved(const Result<api::SettingsState>& result) {
  saving = false;
  if (!result) {
    save_error = result.error();
    return false;
  }
  apply_state(*result);
  return true;
}

void Settings::disconnect(const Services& services) {
  if (!loaded || disconnecting) return;
  disconnecting = true;
  load_error.reset();
  save_error.reset();
  shell::SettingsPatch patch;
  patch.prompt_mode = "fast";
  patch.api_token = "";
  services.save(shell::SaveOrigin{shell::SaveOrigin::Disconnect{}}, std::move(patch));
}

bool Settings::on_disconnected(const Result<api::SettingsState>& result) {
  disconnecting = false;
  if (!result) {
    load_error = result.error();
    return false;
  }
  apply_state(*result);
  account_connected = false;
  message = std::string(settings::kDisconnected);
  return true;
}

bool Settings::on_update(const shell::UpdateEvent& event) {
  using E = shell::UpdateEvent;
  using U = UpdateStatus;
  if (const auto* check = std::get_if<E::CheckResult>(&event.value)) {
    if (update.is<U::Installing>()) return false;
    if (!check->result) {
      if (check->manual)
        update.value = U::Failed{check->result.error()};
      else if (update.is<U::Checking>())
        update.value = U::Idle{};
    } else if (const auto& found = *check->result) {
      update.value = U::Available{found->version, found->notes};
    } else if (check->manual) {
      update.value = U::UpToDate{};
    } else if (update.is<U::Checking>()) {
      update.value = U::Idle{};
    }
  } else if (const auto* p = std::get_if<E::Progress>(&event.value)) {
    if (update.is<U::Installing>()) update.value = U::Installing{p->total, p->downloaded};
  } else if (const auto* failed = std::get_if<E::InstallFailed>(&event.value)) {
    update.value = U::Failed{failed->message};
  } else if (event.is<E::Installed>()) {
    return true;
  }
  return false;
}

void Settings::repair_permissions(const Services& services) {
  repairing = true;
  message.reset();
  shell::requests::repair_permissions(services);
}

bool Settings::capture_tick() {
  if (!capture.active) return false;
  const std::optional<std::string> before = capture.text();
  capture::CaptureOutcome outcome = capture.sample();
  switch (outcome.kind) {
    case capture::CaptureOutcome::Kind::Pending:
      return capture.text() != before;
    case capture::CaptureOutcome::Kind::Done:
      hotkey = std::move(outcome.text);
      return true;
    case capture::CaptureOutcome::Kind::Cancelled:
      return true;
  }
  return false;
}

void Settings::reset_transient() {
  open_select = 2;
  capture.cancel();
  save_error.reset();
}

bool Settings::busy() const {
  return capturing() || repairing || disconnecting || saving || (loading && !load_error) ||
         update.is<UpdateStatus::Checking>() || update.is<UpdateStatus::Installing>();
}

}  // namespace vorlane::views
