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
  std::string t(base::trim(*name));
  if (t.empty()) return std::nullopt;
  return t;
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
    std::lock_guard lock(device_cache_mutex_);
    if (device_cache_) return *device_cache_;
  }
  std::vector<std::string> devices = (*list_input_devices_)();
  std::lock_guard lock(device_cache_mutex_);
  device_cache_ = devices;
  return devices;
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
    std::lock_guard lock(hotkey_runtime_mutex_);
    runtime = hotkey_runtime_;
  }
  if (runtime) {
    if (auto done = (*runtime)(mode, *binding); !done) return std::unexpected(done.error());
  }
  std::lock_guard lock(hotkey_mutex_);
  hotkey_ = {std::move(mode), std::move(*binding)};
  return {};
}

std::vector<std::string> LiveBackend::rollback(bool start_at_login_changed, bool hotkey_applied,
                                               const config::Config& prev,
                                               const config::Config& file, bool a0) const {
  std::vector<std::string> failures;
  if (start_at_login_changed) {
    if (auto r = autostart_->set_enabled(a0); !r) {
      failures.push_back(fmt::format("failed to restore auto-start: {}", r.error()));
    }
  }
  if (hotkey_applied) {
    if (auto r = apply_hotkey(prev); !r) {
      failures.push_back(fmt::format("failed to restore hotkey runtime: {}", r.error()));
    }
  }
  if (auto r = config::save_config(file); !r) {
    failures.push_back(fmt::format("failed to restore config file: {}", r.error()));
  }
  return failures;
}

api::Result<api::SettingsState> LiveBackend::save_settings(api::SettingsUpdate u) const {
  std::lock_guard save(save_lock_);
  const api::EngineSnapshot s = shared_->load_snapshot();
  const bool o = [&] {
    std::lock_guard lock(onboarding_mutex_);
    return onboarding_completed_;
  }();
  const config::Config f = config::load_config();
  const config::Config prev = settings_from_snapshot(s, o, f);
  const bool a0 = autostart_enabled("before save");

  const bool onboarding = u.macos_onboarding_completed.value_or(o);
  std::string hotkey = s.hotkey;
  if (u.hotkey) {
    auto normalized = hotkey::normalize_hotkey_input(*u.hotkey);
    if (!normalized) return std::unexpected(normalized.error());
    hotkey = std::move(*normalized);
  }
  std::string token = u.api_token ? std::string(base::trim(*u.api_token)) : f.api_token;
  auto endpoint = config::validate_transcription_endpoint(
      u.transcription_endpoint.value_or(s.transcription_endpoint));
  if (!endpoint) return std::unexpected(endpoint.error());
  std::string mode = config::normalize_prompt_mode(u.prompt_mode.value_or(s.prompt_mode));

  // Sign-in gate: a style other than "fast" needs a connected account.
  bool check_account = true;
  bool refresh = false;
  if (token == prev.api_token) {
    refresh = false;
  } else if (token.empty()) {
    account_.remember("", false);
    mode = "fast";
    check_account = false;
  } else {
    refresh = true;
  }
  if (check_account && mode != "fast") {
    bool connected = account_.is_connected(token, refresh);
    if (!config::mode_allowed_for_account(mode, connected)) {
      if (!u.prompt_mode) {
        mode = "fast";
      } else {
        return std::unexpected(config::mode_account_block_reason(mode, connected));
      }
    }
  }
  std::string last_translate = config::remember_translate_mode(mode, prev.last_translate_mode.id());
  std::optional<std::string> mic = u.mic_device ? trimmed_device(*u.mic_device) : s.mic_device;

  config::Config c;
  c.transcription_endpoint = *endpoint;
  c.dictionary_terms = u.dictionary_terms.value_or(s.dictionary_terms);
  c.hotkey = hotkey;
  c.api_token = token;
  c.mic_device = mic;
  c.privacy_mode = config::PrivacyMode::parse_lenient(s.privacy_mode);
  c.hotkey_mode =
      u.hotkey_mode
          ? config::HotkeyMode::parse_lenient(config::normalize_hotkey_mode(*u.hotkey_mode))
          : config::HotkeyMode::parse_lenient(s.hotkey_mode);
  c.macos_onboarding_completed = onboarding;
  c.show_dictation_indicator = u.show_dictation_indicator.value_or(s.show_dictation_indicator);
  c.keep_in_dock_on_close = u.keep_in_dock_on_close.value_or(s.keep_in_dock_on_close);
  c.prompt_mode = config::PromptMode::parse_lenient(mode);
  c.last_translate_mode = config::PromptMode::parse_lenient(last_translate);

  const bool mic_unchanged = c.mic_device == prev.mic_device;
  const bool hotkey_changed = c.hotkey != prev.hotkey || c.hotkey_mode != prev.hotkey_mode;
  const bool engine_unchanged =
      c.dictionary_terms == prev.dictionary_terms && c.prompt_mode == prev.prompt_mode &&
      c.transcription_endpoint == prev.transcription_endpoint && c.api_token == prev.api_token &&
      c.show_dictation_indicator == prev.show_dictation_indicator &&
      c.keep_in_dock_on_close == prev.keep_in_dock_on_close &&
      c.privacy_mode == prev.privacy_mode &&
      c.macos_onboarding_completed == prev.macos_onboarding_completed && mic_unchanged &&
      !hotkey_changed;
  const bool start = u.start_at_login.value_or(a0);

  if (auto saved = config::save_config(c); !saved) return std::unexpected(saved.error());

  bool hotkey_applied = false;
  bool start_at_login_changed = false;
  if (hotkey_changed) {
    if (auto r = apply_hotkey(c); !r) {
      return std::unexpected(combined(r.error(), rollback(false, false, prev, f, a0)));
    }
    hotkey_applied = true;
  }
  if (start != a0) {
    if (auto r = autostart_->set_enabled(start); !r) {
      return std::unexpected(combined(r.error(), rollback(false, hotkey_applied, prev, f, a0)));
    }
    start_at_login_changed = true;
  }

  api::EngineSnapshot snapshot;
  if (engine_unchanged) {
    // The engine's own state as stored now, not as read at the start: a hotkey handled while
    // the save ran must not be overwritten by an older status.
    snapshot = shared_->publish_from_stored([&](const api::EngineSnapshot& now) {
      api::EngineSnapshot made = snapshot_from_settings(c, now.status_text);
      made.is_recording = now.is_recording;
      made.is_processing = now.is_processing;
      return made;
    });
  } else {
    auto applied = apply_and_wait(c);
    if (!applied) {
      return std::unexpected(
          combined(applied.error(), rollback(start_at_login_changed, hotkey_applied, prev, f, a0)));
    }
    snapshot = std::move(*applied);
  }

  {
    std::lock_guard lock(onboarding_mutex_);
    onboarding_completed_ = onboarding;
  }
  auto devices = input_devices(!mic_unchanged);
  bool start_now = autostart_->is_enabled().value_or(start);
  return api::SettingsState{std::move(snapshot), std::move(devices), start_now};
}

}  // namespace vorlane::live
