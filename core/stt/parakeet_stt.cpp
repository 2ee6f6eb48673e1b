#include "core/stt/parakeet_stt.h"

#include <cerrno>
#include <exception>

#include "base/file.h"
#include "base/log.h"
#include "base/unicode.h"
#include "core/stt/model_folder.h"
#include "core/stt/model_source.h"
#include "core/stt/wav_reader.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using model_runner::Error;
using model_runner::Transcriber;

constexpr const char* kPoisoned = "Local STT lock poisoned.";

std::expected<std::unique_ptr<Transcriber>, Error> load_parakeet(const fs::path& folder) {
  auto runner = model_runner::ParakeetTDT::from_pretrained(folder);
  if (!runner) return std::unexpected(runner.error());
  return std::make_unique<model_runner::ParakeetTDT>(std::move(*runner));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

ParakeetStt::ParakeetStt(Private, SttOptions options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = base::system_clock();
  if (!options_.load_runner) options_.load_runner = load_parakeet;
  state_.last_used = options_.clock->now();
}

std::shared_ptr<ParakeetStt> ParakeetStt::create(SttOptions options) {
  return std::make_shared<ParakeetStt>(Private{}, std::move(options));
}

bool ParakeetStt::is_ready() const {
  if (auto dir = override_model_dir(); dir && is_complete_model_dir(*dir)) return true;
  std::optional<fs::path> bundled;
  {
    std::lock_guard lock(folder_mutex_);
    bundled = bundled_dir_;
  }
  for (const fs::path& dir : bundled_candidates(bundled)) {
    if (is_complete_model_dir(dir)) return true;
  }
  auto user = user_model_dir();
  return user && is_complete_model_dir(user->path);
}

std::expected<fs::path, std::string> ParakeetStt::resolve_model_dir(
    const ProgressCallback& progress) const {
  if (auto dir = override_model_dir(); dir && is_complete_model_dir(*dir)) {
    base::log_line(kLog, "using VORLANE_PARAKEET_MODEL_DIR");
    return *dir;
  }
  std::optional<fs::path> bundled;
  {
    std::lock_guard lock(folder_mutex_);
    bundled = bundled_dir_;
  }
  for (const fs::path& dir : bundled_candidates(bundled)) {
    if (is_complete_model_dir(dir)) {
      base::log(kLog, "using bundled model at {}", dir.string());
      return dir;
    }
  }
  auto user = user_model_dir();
  if (!user) return std::unexpected("Não foi possível resolver o diretório de dados do app.");
  std::error_code ec;
  fs::create_directories(user->path, ec);
  if (ec) return std::unexpected("Não foi possível criar a pasta do modelo: " + ec.message());
  if (is_complete_model_dir(user->path)) {
    base::log(kLog, "using cache at {}", user->path.string());
    return user->path;
  }
  // The old cache sits next to the default folder only; a folder the user named keeps its
  // neighbours.
  auto ok = download_model(user->path, progress, options_.download, user->is_default);
  if (!ok) return std::unexpected(ok.error());
  return user->path;
}

std::expected<void, std::string> ParakeetStt::ensure_model_downloaded_with(
    const ProgressCallback& progress) const {
  auto dir = resolve_model_dir(progress);
  if (!dir) return std::unexpected(dir.error());
  if (!is_complete_model_dir(*dir)) {
    return std::unexpected("O modelo ficou incompleto após o download. Tente de novo.");
  }
  return {};
}

std::expected<void, std::string> ParakeetStt::ensure_model_downloaded() const {
  return ensure_model_downloaded_with([](const DownloadProgress&) {});
}

std::expected<void, std::string> ParakeetStt::ensure_model_downloaded_again() const {
  return ensure_model_downloaded();
}

std::expected<std::unique_ptr<Transcriber>, std::string> ParakeetStt::load() const {
  auto dir = resolve_model_dir([](const DownloadProgress&) {});
  if (!dir) return std::unexpected(dir.error());
  base::log(kLog, "loading Parakeet TDT ({} @ {}) from {}", MODEL_REPOSITORY,
            MODEL_REVISION.substr(0, 8), dir->string());
  Clock::time_point start = Clock::now();
  auto runner = options_.load_runner(*dir);
  if (!runner)
    return std::unexpected("Falha ao carregar Parakeet local: " + runner.error().message());
  base::log(kLog, "model ready in {:.2f}s", seconds_since(start));
  return std::move(*runner);
}

std::expected<std::string, std::string> ParakeetStt::transcribe_wav(std::string_view wav) const {
  auto dir = base::private_temp_dir("vorlane-local-stt");
  if (!dir) return std::unexpected("temp dir: " + dir.error());
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long ms = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  fs::path file = *dir / fmt::format("dictation-{}.wav", ms);
  auto written = base::write_new_file(file, wav);
  // Two recordings in the same millisecond get distinct files.
  for (int n = 1; !written && written.error() == base::errno_text(EEXIST) && n < 100; ++n) {
    file = *dir / fmt::format("dictation-{}-{}.wav", ms, n);
    written = base::write_new_file(file, wav);
  }
  if (!written) return std::unexpected("write temp wav: " + written.error());
  auto result = transcribe_wav_file(file);
  std::error_code ec;
  fs::remove(file, ec);
  return result;
}

std::expected<std::string, std::string> ParakeetStt::transcribe_wav_file(
    const fs::path& path) const {
  uint64_t noted = 0;
  std::string text;
  {
    std::lock_guard lock(model_mutex_);
    if (state_.broken) return std::unexpected(kPoisoned);
    try {
      if (!state_.model) {
        auto model = load();
        if (!model) return std::unexpected(model.error());
        state_.model = std::move(*model);
      }
      Clock::time_point start = Clock::now();
      auto wav = read_wav_file(path);
      if (!wav) return std::unexpected("STT local falhou: " + wav.error().message());
      auto result = state_.model->transcribe_samples(std::move(wav->samples), wav->sample_rate,
                                                     wav->channels, std::nullopt);
      if (!result) return std::unexpected("STT local falhou: " + result.error().message());
      text = std::string(base::trim(result->text));
      base::log(
          kLog, "ok chars={} stt_ms={}", base::scalar_count(text),
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    } catch (const std::exception& e) {
      state_.broken = true;
      return std::unexpected(std::string("STT local falhou: ") + e.what());
    }
    state_.last_used = options_.clock->now();
    noted = ++state_.generation;
  }
  schedule_idle_unload(noted);
  if (text.empty()) return std::unexpected("STT local retornou texto vazio.");
  return text;
}

void ParakeetStt::schedule_idle_unload(uint64_t noted) const {
  std::weak_ptr<const ParakeetStt> weak = weak_from_this();
  std::shared_ptr<base::Clock> clock = options_.clock;
  std::function<void()> done = options_.on_idle_check;
  auto started = clock->spawn({}, [weak, clock, done, noted] {
    clock->sleep_for(kIdleUnloadAfter);
    if (auto self = weak.lock()) {
      std::unique_ptr<Transcriber> dropped;
      {
        std::lock_guard lock(self->model_mutex_);
        if (!self->state_.broken && self->state_.generation == noted && self->state_.model &&
            clock->now() - self->state_.last_used >= kIdleUnloadAfter) {
          dropped = std::move(self->state_.model);
          base::log(kLog, "model unloaded after {}s idle (RAM released)", kIdleUnloadAfter.count());
        }
      }
    }
    if (done) done();
  });
  if (!started) base::log(kLog, "could not start the idle unload timer: {}", started.error());
}

void ParakeetStt::preload() const {
  std::weak_ptr<const ParakeetStt> weak = weak_from_this();
  auto started = options_.clock->spawn({}, [weak] {
    auto self = weak.lock();
    if (!self) return;
    uint64_t noted = 0;  // the generation this preload leaves in place
    {
      std::lock_guard lock(self->model_mutex_);
      if (self->state_.broken) return;
      ++self->state_.generation;
      self->state_.last_used = self->options_.clock->now();
      if (self->state_.model) {
        base::log_line(kLog, "preload: already warm");
      } else {
        try {
          auto model = self->load();
          if (!model) {
            base::log(kLog, "preload failed: {}", model.error());
            return;
          }
          self->state_.model = std::move(*model);
          self->state_.last_used = self->options_.clock->now();
          base::log_line(kLog, "preload: model ready while recording");
        } catch (const std::exception& e) {
          self->state_.broken = true;
          base::log(kLog, "preload failed: {}", e.what());
          return;
        }
      }
      noted = self->state_.generation;
    }
    // A recording that never reaches a transcription (too short, silent) must not keep the
    // model loaded for good: the preload starts its own idle period, which any later use
    // makes stale.
    self->schedule_idle_unload(noted);
  });
  if (!started) base::log(kLog, "preload failed: {}", started.error());
}

void ParakeetStt::unload() const {
  std::unique_ptr<Transcriber> dropped;
  std::lock_guard lock(model_mutex_);
  if (state_.broken || !state_.model) return;
  dropped = std::move(state_.model);
  ++state_.generation;
  base::log_line(kLog, "model unloaded (manual)");
}

void ParakeetStt::set_bundled_model_dir(fs::path dir) const {
  base::log(kLog, "bundled model dir candidate: {}", dir.string());
  std::lock_guard lock(folder_mutex_);
  bundled_dir_ = std::move(dir);
}

void ParakeetStt::warm_up() const {
  base::log(kLog, "idle: model unloaded until hold-to-talk (unload after {}s)",
            kIdleUnloadAfter.count());
}

bool ParakeetStt::is_model_loaded() const {
  std::lock_guard lock(model_mutex_);
  return state_.model != nullptr;
}

uint64_t ParakeetStt::generation() const {
  std::lock_guard lock(model_mutex_);
  return state_.generation;
}

}  // namespace vorlane::stt
