// The settings screen's reads and its save: one transaction over the settings file, the global
// hotkey, the start-at-login registration and the engine, undone in reverse order on failure.
#include <fmt/core.h>

#include "apps/desktop/backend/live/live_backend.h"
#include "base/log.h"
#include "base/unicode.h"

namespace vorlane::live {
namespace {

std::string combined(const std::string& error, const std::vector<std::string>& undo_failures) {
  if (undo_failures.empty()) return error;
  std::string joined;
  for (const auto& m : undo_failures) {
    if (!joined.empty()) joined += "; ";
    joined += m;
  }
  return fmt::format("{} Rollback also failed: {}.", error, joined);
}

std::optional<std::string> trimmed_device(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string trimmed(base::trim(*name));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// What a save changes, and so which of its steps run.
struct SettingsChanges {
  bool mic = false;
  bool hotkey = false;  // the binding or its mode: the hotkey runtime is told
  bool engine = false;  // anything the engine holds: the engine thread applies the settings
};

SettingsChanges compare_settings(const config::Config& before, const config::Config& after) {
  SettingsChanges changes;
  changes.mic = after.mic_device != before.mic_device;
  changes.hotkey = after.hotkey != before.hotkey || after.hotkey_mode != before.hotkey_mode;
  changes.engine = after.dictionary_terms != before.dictionary_terms ||
                   after.prompt_mode != before.prompt_mode ||
                   after.transcription_endpoint != before.transcription_endpoint ||
                   after.api_token != before.api_token ||
                   after.show_dictation_indicator != before.show_dictation_indicator ||
                   after.keep_in_dock_on_close != before.keep_in_dock_on_close ||
                   after.privacy_mode != before.privacy_mode ||
                   after.macos_onboarding_completed != before.macos_onboarding_completed ||
                   changes.mic || changes.hotkey;
  return changes;
}

// The sign-in gate: a style other than "fast" needs a connected account. A style the user did
// not ask for in this save falls back to "fast"; one asked for is refused. Clearing the token
// forgets the account and goes back to "fast".
api::Result<std::string> style_for_account(const AccountCache& account, std::string style,
                                           const std::string& token,
                                           const std::string& token_before, bool style_asked) {
  bool refresh = false;
  if (token != token_before) {
    if (token.empty()) {
      account.remember("", false);
      return std::string("fast");
    }
    refresh = true;
  }
  if (style == "fast") return style;
  bool connected = account.is_connected(token, refresh);
  if (config::mode_allowed_for_account(style, connected)) return style;
  if (style_asked) return std::unexpected(config::mode_account_block_reason(style, connected));
  return std::string("fast");
}

}  // namespace

bool LiveBackend::autostart_enabled(std::string_view context) const {
  auto enabled = autostart_->is_enabled();
  if (enabled) return *enabled;
  base::log("[vorlane] ", "Failed to read auto-start state {}: {}", context, enabled.error());
  return false;
}

std::vector<std::string> LiveBackend::input_devices(bool refresh) const {
  if (!refresh) {
    std::lock_guard lock(devices_.mutex);
    if (devices_.names) return *devices_.names;
  }
  std::vector<std::string> names = (*list_input_devices_)();
  std::lock_guard lock(devices_.mutex);
  devices_.names = names;
  return names;
}

api::SettingsState LiveBackend::settings_state() const {
  auto snapshot = shared_->load_snapshot();
  auto devices = input_devices(false);
  return {std::move(snapshot), std::move(devices), autostart_enabled("on settings load")};
}

api::SettingsState LiveBackend::refresh_settings_state() const {
  auto snapshot = shared_->load_snapshot();
  auto devices = input_devices(true);
  return {std::move(snapshot), std::move(devices), autostart_enabled("on settings load")};
}

api::Result<void> LiveBackend::apply_hotkey(const config::Config& c) const {
  auto binding = hotkey::parse_hotkey_binding(c.hotkey);
  if (!binding) return std::unexpected(binding.error());
  std::string mode = config::normalize_hotkey_mode(
      c.hotkey_mode == config::HotkeyMode::Toggle ? "toggle" : "hold");
  HotkeyRuntime runtime;
  {
    std::lock_guard lock(hotkey_.mutex);
    runtime = hotkey_.runtime;
  }
  // Called without the lock: the runtime may wait for the main thread.
  if (runtime) {
    if (auto done = (*runtime)(mode, *binding); !done) return std::unexpected(done.error());
  }
  std::lock_guard lock(hotkey_.mutex);
  hotkey_.config = {std::move(mode), std::move(*binding)};
  return {};
}

// One save in progress: the settings before and after it, and the steps done so far, which an
// undo reverses.
struct LiveBackend::SettingsSave {
  config::Config before;  // the settings in force
  config::Config file;    // the settings file as read; an undo writes it back
  config::Config after;
  bool start_at_login_before = false;
  bool start_at_login_after = false;
  SettingsChanges changes;

  bool hotkey_applied = false;
  bool start_at_login_applied = false;
};

api::Result<LiveBackend::SettingsSave> LiveBackend::build_save(
    const api::SettingsUpdate& update) const {
  const api::EngineSnapshot stored = shared_->load_snapshot();
  SettingsSave save;
  save.file = config::load_config();
  save.before = settings_from_snapshot(stored, saved_.onboarding_completed, save.file);
  save.start_at_login_before = autostart_enabled("before save");
  save.start_at_login_after = update.start_at_login.value_or(save.start_at_login_before);

  std::string hotkey = stored.hotkey;
  if (update.hotkey) {
    auto normalized = hotkey::normalize_hotkey_input(*update.hotkey);
    if (!normalized) return std::unexpected(normalized.error());
    hotkey = std::move(*normalized);
  }
  std::string token =
      update.api_token ? std::string(base::trim(*update.api_token)) : save.file.api_token;
  auto endpoint = config::validate_transcription_endpoint(
      update.transcription_endpoint.value_or(stored.transcription_endpoint));
  if (!endpoint) return std::unexpected(endpoint.error());
  std::string style =
      config::normalize_prompt_mode(update.prompt_mode.value_or(stored.prompt_mode));

  auto gated = style_for_account(account_, std::move(style), token, save.before.api_token,
                                 update.prompt_mode.has_value());
  if (!gated) return std::unexpected(gated.error());
  style = std::move(*gated);
  std::string last_translate =
      config::remember_translate_mode(style, save.before.last_translate_mode.id());

  config::Config& after = save.after;
  after.transcription_endpoint = *endpoint;
  after.dictionary_terms = update.dictionary_terms.value_or(stored.dictionary_terms);
  after.hotkey = hotkey;
  after.api_token = token;
  after.mic_device = update.mic_device ? trimmed_device(*update.mic_device) : stored.mic_device;
  after.privacy_mode = config::PrivacyMode::parse_lenient(stored.privacy_mode);
  after.hotkey_mode = config::HotkeyMode::parse_lenient(
      update.hotkey_mode ? config::normalize_hotkey_mode(*update.hotkey_mode) : stored.hotkey_mode);
  after.macos_onboarding_completed =
      update.macos_onboarding_completed.value_or(saved_.onboarding_completed);
  after.show_dictation_indicator =
      update.show_dictation_indicator.value_or(stored.show_dictation_indicator);
  after.keep_in_dock_on_close = update.keep_in_dock_on_close.value_or(stored.keep_in_dock_on_close);
  after.prompt_mode = config::PromptMode::parse_lenient(style);
  after.last_translate_mode = config::PromptMode::parse_lenient(last_translate);

  save.changes = compare_settings(save.before, save.after);
  return save;
}

std::vector<std::string> LiveBackend::undo_save(const SettingsSave& save) const {
  std::vector<std::string> failures;
  if (save.start_at_login_applied) {
    if (auto r = autostart_->set_enabled(save.start_at_login_before); !r) {
      failures.push_back(fmt::format("failed to restore auto-start: {}", r.error()));
    }
  }
  if (save.hotkey_applied) {
    if (auto r = apply_hotkey(save.before); !r) {
      failures.push_back(fmt::format("failed to restore hotkey runtime: {}", r.error()));
    }
  }
  if (auto r = config::save_config(save.file); !r) {
    failures.push_back(fmt::format("failed to restore config file: {}", r.error()));
  }
  return failures;
}

// The file, the hotkey, start at login, then the engine; the first failure undoes the steps
// before it.
api::Result<api::EngineSnapshot> LiveBackend::apply_save(SettingsSave& save) const {
  if (auto saved = config::save_config(save.after); !saved) return std::unexpected(saved.error());

  if (save.changes.hotkey) {
    if (auto r = apply_hotkey(save.after); !r)
      return std::unexpected(combined(r.error(), undo_save(save)));
    save.hotkey_applied = true;
  }
  if (save.start_at_login_after != save.start_at_login_before) {
    if (auto r = autostart_->set_enabled(save.start_at_login_after); !r) {
      return std::unexpected(combined(r.error(), undo_save(save)));
    }
    save.start_at_login_applied = true;
  }

  if (save.changes.engine) {
    auto applied = apply_and_wait(save.after);
    if (!applied) return std::unexpected(combined(applied.error(), undo_save(save)));
    return std::move(*applied);
  }
  // The engine's own state as stored now, not as read at the start: a hotkey handled while
  // the save ran must not be overwritten by an older status.
  return shared_->publish_from_stored([&](const api::EngineSnapshot& now) {
    api::EngineSnapshot made = snapshot_from_settings(save.after, now.status_text);
    made.is_recording = now.is_recording;
    made.is_processing = now.is_processing;
    return made;
  });
}

api::Result<api::SettingsState> LiveBackend::save_settings(api::SettingsUpdate update) const {
  std::lock_guard lock(saved_.mutex);
  auto save = build_save(update);
  if (!save) return std::unexpected(save.error());
  auto snapshot = apply_save(*save);
  if (!snapshot) return std::unexpected(snapshot.error());

  saved_.onboarding_completed = save->after.macos_onboarding_completed;
  auto devices = input_devices(save->changes.mic);
  bool start_at_login = autostart_->is_enabled().value_or(save->start_at_login_after);
  return api::SettingsState{std::move(*snapshot), std::move(devices), start_at_login};
}

}  // namespace vorlane::live
