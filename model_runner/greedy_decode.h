// The token-and-duration transducer: encoder run, then the greedy decode loop over its frames.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "model_runner/error.h"
#include "model_runner/session.h"

namespace vorlane::model_runner {

struct ParakeetTDTModel {
  std::unique_ptr<Session> encoder;
  std::unique_ptr<Session> decoder_joint;  // prediction and joint network in one graph
  size_t vocab_len = 0;                    // the last id is the blank

  static std::expected<std::filesystem::path, Error> find_encoder(
      const std::filesystem::path& folder);
  static std::expected<std::filesystem::path, Error> find_decoder_joint(
      const std::filesystem::path& folder);
};

// Row-major features: `frames` rows of `bands` values, of which the first `valid_frames` hold
// the recording and the rest padding.
struct FeaturesView {
  std::span<const float> data;
  size_t frames = 0;
  size_t bands = 0;
  size_t valid_frames = 0;
};

struct GreedyOutput {
  std::vector<size_t> tokens;
  std::vector<size_t> frames;     // encoder frame of each token
  std::vector<size_t> durations;  // duration index of each token
};

inline constexpr unsigned kMaxSymbolsPerFrame = 10;
inline constexpr int64_t kStateLayers = 2;
inline constexpr int64_t kStateSize = 640;

// The encoder is given the valid length, and the loop walks only the encoder frames that the
// encoder reports as valid ("encoded_lengths"); the frames after them come from padding.
std::expected<GreedyOutput, Error> greedy_decode_tdt(ParakeetTDTModel& model,
                                                     FeaturesView features);

}  // namespace vorlane::model_runner
