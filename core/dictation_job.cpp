// One dictation from the finished recording to the pasted text. Each step's failure ends the
// job with a DictationError, which is logged, counted in the statistics and shown to the user.
#include "core/dictation_job.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "base/log.h"
#include "base/unicode.h"
#include "base/word_count.h"
#include "core/audio/speech_gate.h"
#include "core/audio/wav_wrap.h"
#include "core/config/prompt_mode.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "core/history.h"
#include "core/paste.h"
#include "core/telemetry.h"
#include "core/transform.h"

namespace vorlane {
namespace {

constexpr const char* kLog = "[dictation] ";
constexpr uint32_t kSampleRate = 16000;
constexpr size_t kFrameSamples = 320;  // 20 ms
constexpr float kActiveLevel = 0.004f;
constexpr std::string_view kNoteNotConnected = "sem estilo (conta não conectada)";
constexpr std::string_view kNoteStyleFailed = "sem estilo (ajuste falhou)";

struct LevelMetrics {
  float peak = 0;
  float rms = 0;
  float active = 0;  // share of active 20 ms frames, 0 to 1
};

LevelMetrics level_metrics(std::span<const int16_t> samples) {
  LevelMetrics m;
  if (samples.empty()) return m;
  float sum = 0;
  for (int16_t s : samples) {
    const float x = static_cast<float>(s) / 32767.0f;
    m.peak = std::max(m.peak, std::fabs(x));
    sum += x * x;
  }
  m.rms = std::sqrt(sum / static_cast<float>(samples.size()));
  size_t frames = 0, active = 0;
  for (size_t at = 0; at < samples.size(); at += kFrameSamples) {
    auto frame = samples.subspan(at, std::min(kFrameSamples, samples.size() - at));
    float frame_sum = 0;
    for (int16_t s : frame) {
      const float x = static_cast<float>(s) / 32767.0f;
      frame_sum += x * x;
    }
    const float level = std::min(std::sqrt(frame_sum / static_cast<float>(frame.size())), 1.0f);
    ++frames;
    if (level >= kActiveLevel) ++active;
  }
  m.active = static_cast<float>(active) / static_cast<float>(frames);
  return m;
}

uint32_t words_of(std::string_view text) {
  return static_cast<uint32_t>(
      std::min<size_t>(base::count_words(text), std::numeric_limits<uint32_t>::max()));
}

void send_progress(std::optional<base::Sender<StatusKey>>& progress, StatusKey key) {
  // A closed channel only means nobody is watching.
  if (progress) progress->send(key);
}

// The steps up to the paste; the success, or the failure that ends the job.
DictationOutcome run_steps(DictationJobInput& job) {
  const auto& samples = job.samples;
  const size_t n = samples.size();
  const std::string style(job.config.prompt_mode.id());

  if (n == 0) {
    base::log(kLog, "attempt: samples=0 wall={:.2f}s stt=local", job.wall);
    base::log_line(kLog, "attempt rejected: empty_pcm");
    return std::unexpected(DictationError::empty_audio());
  }

  const double sample_seconds = static_cast<double>(n) / 16000.0;
  const double duration = sample_seconds > 0.05 ? sample_seconds : job.wall;
  const LevelMetrics m = level_metrics(samples);
  base::log(kLog,
            "attempt: samples={} wall={:.2f}s sample={:.2f}s peak={:.4f} rms={:.4f} "
            "active={:.1f}% stt=local parakeet{}",
            n, job.wall, sample_seconds, m.peak, m.rms, m.active * 100.0f,
            job.truncated ? " truncated" : "");

  auto gate = dsp::speech_gate_reason(samples, kSampleRate);
  if (!gate) {
    const auto key = speech_gate_reason_key(gate.error());
    base::log(kLog,
              "attempt rejected: speech_gate reason={} code={} duration={:.2f}s peak={:.4f} "
              "rms={:.4f} active={:.1f}%",
              key, key, sample_seconds, m.peak, m.rms, m.active * 100.0f);
    return std::unexpected(DictationError::speech_gate(gate.error()));
  }
  base::log(kLog, "speech_gate pass: {:.2f}s peak={:.4f} rms={:.4f} active={:.1f}%",
            gate->duration_secs, gate->peak, gate->rms, gate->voiced_ratio * 100.0f);

  auto wav = wav::wrap_in_wav(samples);
  if (!wav) {
    base::log(kLog, "attempt rejected: wav_encode error={}", wav.error());
    return std::unexpected(DictationError::encode(wav.error()));
  }

  base::log(kLog, "local STT (Parakeet ONNX): wav_bytes={} duration={:.2f}s prompt_mode={}",
            wav->size(), gate->duration_secs, style);
  send_progress(job.progress, StatusKey::transcribing());

  auto transcript = job.stt->transcribe_wav(
      std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size()));
  if (!transcript) {
    base::log(kLog, "attempt failed: local_stt error={}", transcript.error());
    return std::unexpected(DictationError::stt(classify_stt_error(transcript.error())));
  }
  const std::string_view text = base::trim(*transcript);
  if (text.empty()) {
    base::log_line(kLog, "attempt failed: empty_transcript");
    return std::unexpected(DictationError::stt(SttError::empty_transcript()));
  }

  const std::string corrected = dictionary::apply_dictionary_terms_with_threshold(
      text, job.config.dictionary_terms, kDictionaryThreshold);
  const uint32_t words = words_of(corrected);
  base::log(kLog, "local STT ok: chars={} words≈{} duration={:.2f}s", base::scalar_count(corrected),
            words, duration);

  std::string final_text = corrected;
  std::string_view note;
  bool style_requested = false;
  if (config::mode_requires_cloud_transform(style)) {
    if (base::trim(job.config.api_token).empty()) {
      base::log_line(kLog, "transform skipped: no api_token; pasting raw");
      note = kNoteNotConnected;
    } else {
      style_requested = true;
      send_progress(job.progress, StatusKey::adjusting());
      auto payload = telemetry::transform_payload(words, duration);
      auto styled = transform::transform_text(corrected, job.config.transcription_endpoint, style,
                                              {}, job.config.api_token, payload);
      if (styled) {
        base::log(kLog, "transform ok: in_chars={} out_chars={}", base::scalar_count(corrected),
                  base::scalar_count(*styled));
        final_text = std::move(*styled);
      } else {
        base::log(kLog, "transform failed; pasting raw: {}", styled.error().user_message());
        note = styled.error().kind() == transform::TransformError::NotConnected ? kNoteNotConnected
                                                                                : kNoteStyleFailed;
      }
    }
  }

  if (auto saved = history::append_transcript(final_text, style, duration); !saved) {
    base::log(kLog, "Failed to save history: {}", saved.error());
  }

  if (auto pasted = paste::paste_text(final_text); !pasted) {
    // The text itself stays out of the log: it is the user's dictation (it is in the history).
    base::log(kLog, "Text was not pasted: chars={} error={}", base::scalar_count(final_text),
              pasted.error());
    return std::unexpected(DictationError::paste(pasted.error()));
  }

  if (!style_requested) {
    telemetry::record_local(
        job.config, telemetry::TelemetryEvent::now(style, true, words, std::nullopt, duration));
  }

  return DictationSuccess{base::scalar_count(final_text), std::string(note), job.truncated};
}

}  // namespace

std::string DictationSuccess::status_text() const {
  std::string status = StatusKey::pasted(chars).legacy_progress_pt();
  if (!note.empty()) {
    status += " \u2014 ";
    status += note;
  }
  if (truncated) status += kTruncatedSuffix;
  return status;
}

DictationOutcome run_dictation(DictationJobInput job) {
  auto result = run_steps(job);
  if (result) return result;
  const DictationError& error = result.error();
  telemetry::record_local(job.config,
                          telemetry::TelemetryEvent::now(job.config.prompt_mode.id(), false, 0,
                                                         error.code(), job.wall));
  return result;
}

std::expected<std::string, std::string> run_dictation_job(DictationJobInput job) {
  auto result = run_dictation(std::move(job));
  if (!result) return std::unexpected(result.error().to_user_string());
  return result->status_text();
}

}  // namespace vorlane
