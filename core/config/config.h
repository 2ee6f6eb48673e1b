// The settings record and its file "config.toml": loading with first run, repair and
// quarantine of unparsable files, normalisation, saving, and the service address check.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/prompt_mode.h"

namespace vorlane::config {

class PrivacyMode {
 public:
  enum Value : uint8_t { High, Low };
  constexpr PrivacyMode(Value v = High) : value_(v) {}
  // "low" (trimmed, any ASCII case) is Low; any other text is High.
  static PrivacyMode parse_lenient(std::string_view text);
  constexpr Value value() const { return value_; }
  std::string_view id() const { return value_ == Low ? "low" : "high"; }
  friend constexpr bool operator==(PrivacyMode, PrivacyMode) = default;

 private:
  Value value_;
};

class HotkeyMode {
 public:
  enum Value : uint8_t { Hold, Toggle };
  constexpr HotkeyMode(Value v = Hold) : value_(v) {}
  // "toggle" (trimmed, any ASCII case) is Toggle; any other text is Hold.
  static HotkeyMode parse_lenient(std::string_view text);
  constexpr Value value() const { return value_; }
  std::string_view id() const { return value_ == Toggle ? "toggle" : "hold"; }
  friend constexpr bool operator==(HotkeyMode, HotkeyMode) = default;

 private:
  Value value_;
};

// The fields in the order of the keys in a saved file.
struct Config {
  std::optional<std::string> mic_device;
  PrivacyMode privacy_mode = PrivacyMode::High;
  PromptMode prompt_mode = PromptMode::Fast;
  PromptMode last_translate_mode = PromptMode::TranslateEn;
  std::string transcription_endpoint;
  std::vector<std::string> dictionary_terms;
  HotkeyMode hotkey_mode = HotkeyMode::Hold;
  std::string hotkey = "Right Alt";
  std::string api_token;
  bool macos_onboarding_completed = false;
  bool show_dictation_indicator = true;
  bool keep_in_dock_on_close = true;

  // The values of a file without keys, with the default service base address.
  static Config default_config();

  friend bool operator==(const Config&, const Config&) = default;
};

// The folder of the settings, history and statistics queue: <user config folder>/vorlane,
// or ./vorlane when the platform reports no configuration folder.
std::filesystem::path config_dir();
std::filesystem::path config_path();

// The folder holds every transcript and the settings: only the user may read it. Files written
// there get kPrivateFileMode, folders created for it kPrivateDirMode.
inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates config_dir() and any missing parents with kPrivateDirMode; an existing folder is left
// as it is. The error is the system's text.
std::expected<void, std::string> create_config_dir();

// Takes group and other access away from config_dir() and every regular file in it (symbolic
// links are not followed), for folders and files made by earlier, laxer versions. Failures are
// logged; nothing is created.
void tighten_config_dir();

// Never fails: every failure falls back to the defaults and is logged.
Config load_config();

std::expected<void, std::string> save_config(const Config& config);

// The trimmed address without trailing "/", or the refusal message.
std::expected<std::string, std::string> validate_transcription_endpoint(std::string_view endpoint);

std::string normalize_hotkey_mode(std::string_view mode);

// "Right Alt": the hotkey of a settings file that names none or an invalid one.
std::string default_hotkey();

// The display string of the binding, or default_hotkey() after logging why it was refused.
std::string normalize_hotkey(std::string_view hotkey);

}  // namespace vorlane::config
