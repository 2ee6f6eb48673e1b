// Reads the recording handed to the speech service: 16-bit integer or 32-bit float WAV files,
// through the one WAV reader of the audio layer, with the service's own failure texts.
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

// Failures are the runner's Audio errors: the reader's message for the file and its header,
// "Failed to read int samples: ..." or "Failed to read float samples: ..." for the samples.
std::expected<WavSamples, model_runner::Error> read_wav_file(const std::filesystem::path& path);

}  // namespace vorlane::stt
