// Reads a recording from a RIFF/WAVE file: 16-bit integer or 32-bit float samples.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "model_runner/error.h"

namespace vorlane::stt {

struct WavSamples {
  std::vector<float> samples;  // interleaved; integers divided by 32768
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
};

// Failures are the runner's Audio errors.
std::expected<WavSamples, model_runner::Error> read_wav_file(const std::filesystem::path& path);

}  // namespace vorlane::stt
