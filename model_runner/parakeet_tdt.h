// The loaded speech model: two sessions, the vocabulary and the feature settings, and the
// Transcriber interface that turns a recording into text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "model_runner/error.h"
#include "model_runner/features.h"
#include "model_runner/greedy_decode.h"
#include "model_runner/model_config.h"
#include "model_runner/timestamps.h"
#include "model_runner/vocabulary.h"

namespace vorlane::model_runner {

class Transcriber {
 public:
  virtual ~Transcriber() = default;
  // Interleaved samples at 16000 Hz; no mode means Tokens.
  virtual std::expected<TranscriptionResult, Error> transcribe_samples(
      std::vector<float> samples, uint32_t sample_rate, uint16_t channels,
      std::optional<TimestampMode> mode) = 0;
};

class ParakeetTDT final : public Transcriber {
 public:
  static std::expected<ParakeetTDT, Error> from_pretrained(
      const std::filesystem::path& folder, std::optional<ModelConfig> config = std::nullopt);

  // A runner over sessions made elsewhere (tests give it C++ sessions).
  ParakeetTDT(ParakeetTDTModel model, Vocabulary vocab, std::filesystem::path model_dir);

  std::expected<TranscriptionResult, Error> transcribe_samples(
      std::vector<float> samples, uint32_t sample_rate, uint16_t channels,
      std::optional<TimestampMode> mode) override;

  ParakeetTDTModel model;
  Vocabulary vocab;
  PreprocessorConfig preprocessor;
  FeatureCache feature_cache;
  std::filesystem::path model_dir;
};

}  // namespace vorlane::model_runner
