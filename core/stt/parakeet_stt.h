// The local speech-to-text service: finds, downloads and loads the speech model on demand,
// transcribes recordings one at a time under the model lock and unloads the model after 300 s
// without use.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "core/stt/model_download.h"
#include "core/stt/speech_to_text.h"
#include "model_runner/error.h"
#include "model_runner/parakeet_tdt.h"

namespace vorlane::stt {

inline constexpr std::chrono::seconds kIdleUnloadAfter{300};

using RunnerLoader =
    std::function<std::expected<std::unique_ptr<model_runner::Transcriber>, model_runner::Error>(
        const std::filesystem::path& folder)>;

struct SttOptions {
  std::shared_ptr<base::Clock> clock;  // idle bookkeeping and its threads; none: the system's
  RunnerLoader load_runner;            // none: ParakeetTDT::from_pretrained with no configuration
  DownloadOptions download;
  std::function<void()> on_idle_check;  // called by each idle-unload thread when it is done
};

class ParakeetStt final : public SpeechToText, public std::enable_shared_from_this<ParakeetStt> {
  struct Private {};

 public:
  // The service lives behind a shared handle: background threads hold weak references to it.
  static std::shared_ptr<ParakeetStt> create(SttOptions options = {});
  ParakeetStt(Private, SttOptions options);

  bool is_ready() const override;
  std::expected<void, std::string> ensure_model_downloaded() const override;
  std::expected<void, std::string> ensure_model_downloaded_again() const override;
  void preload() const override;
  std::expected<std::string, std::string> transcribe_wav(std::string_view wav) const override;
  void unload() const override;
  void set_bundled_model_dir(std::filesystem::path dir) const override;
  void warm_up() const override;

  std::expected<void, std::string> ensure_model_downloaded_with(
      const ProgressCallback& progress) const;
  std::expected<std::string, std::string> transcribe_wav_file(
      const std::filesystem::path& path) const;

  // For tests and diagnostics.
  bool is_model_loaded() const;
  uint64_t generation() const;

 private:
  struct ModelState {
    std::unique_ptr<model_runner::Transcriber> model;
    std::chrono::steady_clock::time_point last_used;
    uint64_t generation = 0;
    bool broken = false;  // an earlier holder failed while holding the lock
  };

  std::expected<std::filesystem::path, std::string> resolve_model_dir(
      const ProgressCallback& progress) const;
  std::expected<std::unique_ptr<model_runner::Transcriber>, std::string> load() const;
  void schedule_idle_unload(uint64_t generation) const;

  SttOptions options_;
  mutable std::mutex model_mutex_;
  mutable ModelState state_;
  mutable std::mutex folder_mutex_;
  mutable std::optional<std::filesystem::path> bundled_dir_;
};

}  // namespace vorlane::stt
