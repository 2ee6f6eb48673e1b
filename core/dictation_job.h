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
#include "core/config/config.h"
#include "core/error.h"
#include "core/stt/speech_to_text.h"

namespace vorlane {

// What the engine hands to one job; all of it owned by the job.
struct DictationJobInput {
  std::vector<int16_t> samples;  // mono, 16000 Hz
  bool truncated = false;        // the recording reached the 120 s cap
  config::Config config;
  std::shared_ptr<const stt::SpeechToText> stt;
  std::optional<base::Sender<StatusKey>> progress;  // progress statuses; a closed channel is fine
  double wall = 0.0;  // seconds from the start to the stop of the recording
};

inline constexpr double kDictionaryThreshold = 0.18;
inline constexpr std::string_view kTruncatedSuffix = " (gravação limitada a 2 min)";

// A dictation that ended with the paste.
struct DictationSuccess {
  uint64_t chars = 0;     // Unicode scalar values pasted
  std::string note = {};  // why the text went unstyled; empty when it did not
  bool truncated = false;

  // "Colado {} caracteres", then " — " and the note, then the cap suffix.
  std::string status_text() const;

  friend bool operator==(const DictationSuccess&, const DictationSuccess&) = default;
};

using DictationOutcome = std::expected<DictationSuccess, DictationError>;

// One job as values; a failure has recorded its statistics event.
DictationOutcome run_dictation(DictationJobInput job);

// The same as the texts that become the engine's status: the success text or the failure's
// Portuguese text.
std::expected<std::string, std::string> run_dictation_job(DictationJobInput job);

}  // namespace vorlane
