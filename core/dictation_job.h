// The dictation job: turns one finished recording into pasted text (gate, clean-up, WAV,
// transcription, dictionary, style, history, paste, statistics) and gives the status text.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "core/config.h"
#include "core/stt/speech_to_text.h"

namespace vorlane {

// What the engine hands to one job; all of it owned by the job.
struct DictationJobInput {
  std::vector<int16_t> samples;  // mono, 16000 Hz
  bool truncated = false;        // the recording reached the 120 s cap
  config::Config config;
  std::shared_ptr<const stt::SpeechToText> stt;
  std::optional<base::Sender<std::string>> progress;  // progress texts; a closed channel is fine
  double wall = 0.0;  // seconds from the start to the stop of the recording
};

inline constexpr double kDictionaryThreshold = 0.18;
inline constexpr std::string_view kTruncatedSuffix = " (gravação limitada a 2 min)";

// The success text ("Colado {} caracteres", a note, the cap suffix) or the failure's
// Portuguese text; both become the engine's status text.
std::expected<std::string, std::string> run_dictation_job(DictationJobInput job);

}  // namespace vorlane
