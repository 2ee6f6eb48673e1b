// The engine's state as the user interface sees it: a plain value copied out of the engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlane::api {

struct EngineSnapshot {
  std::string privacy_mode;  // "high" or "low"
  std::string prompt_mode;   // the style's identifier
  std::string transcription_endpoint;
  std::vector<std::string> dictionary_terms;
  std::string hotkey_mode;  // "hold" or "toggle"
  std::string hotkey;
  std::string status_text;
  std::optional<std::string> mic_device;  // none: the system default
  bool is_recording = false;
  bool is_processing = false;
  bool has_api_token = false;
  bool show_dictation_indicator = true;
  bool keep_in_dock_on_close = true;

  friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

}  // namespace vorlane::api
