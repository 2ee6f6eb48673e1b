// The speech recogniser the dictation engine and the backend use.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlane::stt {

// The prefix of the local transcriber's log lines.
inline constexpr const char* kLog = "[local-stt] ";

class SpeechToText {
 public:
  virtual ~SpeechToText() = default;
  // Whether a complete model folder exists now; no download, no loading.
  virtual bool is_ready() const = 0;
  virtual std::expected<void, std::string> ensure_model_downloaded() const = 0;
  // The second entry of the interface; answers exactly like ensure_model_downloaded.
  virtual std::expected<void, std::string> ensure_model_downloaded_again() const = 0;
  // Starts loading the model in the background and returns at once.
  virtual void preload() const = 0;
  // Blocks until the text of the WAV file's recording is ready.
  virtual std::expected<std::string, std::string> transcribe_wav(std::string_view wav) const = 0;
  virtual void unload() const = 0;
  virtual void set_bundled_model_dir(std::filesystem::path dir) const = 0;
  // Writes the idle notice to the log; loads nothing.
  virtual void warm_up() const = 0;
};

}  // namespace vorlane::stt
