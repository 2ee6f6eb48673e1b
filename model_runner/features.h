// The speech model's input features: log-mel energies, one 128-value row per 10 ms frame,
// normalised per band over the frames the recording fills.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model_runner/error.h"
#include "model_runner/fft.h"
#include "model_runner/matrix.h"

namespace vorlane::model_runner {

struct PreprocessorConfig {
  std::string feature_extractor_type = "ParakeetFeatureExtractor";
  size_t sample_rate = 16000;
  size_t mel_bands = 128;
  size_t fft_size = 512;
  size_t hop_length = 160;
  size_t window_length = 400;
  float preemphasis = 0.97f;
  std::string padding_side = "right";
  float padding_value = 0.0f;
  std::string processor_class = "ParakeetProcessor";
  size_t feature_size_factor = 1;
};

// What does not depend on the recording: built once per loaded model.
struct FeatureCache {
  Matrix mel_filterbank;  // mel_bands x (fft_size / 2 + 1)
  std::shared_ptr<const RealFft> fft;

  static FeatureCache from_config(const PreprocessorConfig& config);
};

// Slaney-scale, area-normalised triangular filters from 0 Hz to sample_rate / 2.
Matrix create_mel_filterbank(size_t fft_size, size_t mel_bands, size_t sample_rate);

// mel_bands + 2 frequencies in Hz, evenly spaced on the mel scale from mel_min to mel_max.
std::vector<double> mel_points_hz(double mel_min, double mel_max, size_t mel_bands);

// Features of a recording: n / hop + 1 rows (frames) by mel_bands columns, of which the first
// n / hop are valid; the last frame, centred past the recording's end, is padding and holds 0.
struct Features {
  Matrix values;
  size_t valid_frames = 0;
};

// Only the config's sample rate is accepted; channels are interleaved.
std::expected<Features, Error> extract_features(std::vector<float> samples, uint32_t sample_rate,
                                                uint16_t channels, const PreprocessorConfig& config,
                                                const FeatureCache& cache);

// Each group of `channels` samples becomes its mean; a trailing short group is still divided
// by the full channel count.
std::vector<float> downmix_to_mono(std::span<const float> samples, uint16_t channels);

// y[0] = x[0]; y[i] = x[i] - coefficient x[i-1].
std::vector<float> apply_preemphasis(std::span<const float> samples, float coefficient);

// Centre-padded power spectrogram under a Hann window centred in each FFT buffer: fft_size / 2 + 1
// rows, one column per frame.
std::expected<Matrix, Error> compute_power_spectrogram(std::span<const float> samples,
                                                       const RealFft& fft, size_t fft_size,
                                                       size_t hop_length, size_t window_length);

}  // namespace vorlane::model_runner
