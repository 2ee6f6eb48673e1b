// Log-mel feature extraction: pre-emphasis, STFT power, mel filterbank, log, per-band
// normalisation. All f32 except the filterbank's construction (f64).
#include "model_runner/features.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace model_runner {
namespace {

// Slaney mel scale.
constexpr double kFSp = 200.0 / 3.0;
constexpr double kMinLogHz = 1000.0;
const double kMinLogMel = kMinLogHz / kFSp;
const double kLogStep = std::log(6.4) / 27.0;

constexpr float kLogGuard = 5.9604645e-8f;  // 2^-24
constexpr float kStdGuard = 0.00001f;
constexpr float kTwoPi = 6.2831855f;

double hz_to_mel(double f) {
  return f < kMinLogHz ? f / kFSp : kMinLogMel + std::log(f / kMinLogHz) / kLogStep;
}

double mel_to_hz(double m) {
  return m < kMinLogMel ? m * kFSp : kMinLogHz * std::exp((m - kMinLogMel) * kLogStep);
}

// out (B x F) = filterbank (B x K) x spectrogram (K x F). Each output sums over k in order;
// zero weights are skipped, which leaves the sums unchanged for finite non-negative power.
Matrix mel_energies(const Matrix& filterbank, const Matrix& spectrogram) {
  Matrix out(filterbank.rows, spectrogram.cols);
  for (size_t b = 0; b < filterbank.rows; ++b) {
    auto dst = out.row(b);
    const auto weights = filterbank.row(b);
    for (size_t k = 0; k < filterbank.cols; ++k) {
      const float w = weights[k];
      if (w == 0.0f) continue;
      const auto src = spectrogram.row(k);
      for (size_t t = 0; t < dst.size(); ++t)
        dst[t] = dst[t] + w * src[t];
    }
  }
  return out;
}

}  // namespace

std::vector<double> mel_points_hz(double mel_min, double mel_max, size_t mel_bands) {
  std::vector<double> hz(mel_bands + 2);
  for (size_t i = 0; i < hz.size(); ++i) {
    const double m =
        mel_min + (mel_max - mel_min) * static_cast<double>(i) / static_cast<double>(mel_bands + 1);
    hz[i] = mel_to_hz(m);
  }
  return hz;
}

Matrix create_mel_filterbank(size_t fft_size, size_t mel_bands, size_t sample_rate) {
  const size_t bins = fft_size / 2 + 1;
  Matrix fb(mel_bands, bins);
  const double sr = static_cast<double>(sample_rate);
  const auto hz = mel_points_hz(0.0, hz_to_mel(sr / 2.0), mel_bands);
  std::vector<double> freq(bins);
  for (size_t k = 0; k < bins; ++k)
    freq[k] = sr * static_cast<double>(k) / static_cast<double>(fft_size);
  std::vector<double> fdiff(mel_bands + 1);
  for (size_t i = 0; i <= mel_bands; ++i)
    fdiff[i] = hz[i + 1] - hz[i];
  for (size_t b = 0; b < mel_bands; ++b) {
    const auto norm = static_cast<float>(2.0 / (hz[b + 2] - hz[b]));
    for (size_t k = 0; k < bins; ++k) {
      const double lower = (freq[k] - hz[b]) / fdiff[b];
      const double upper = (hz[b + 2] - freq[k]) / fdiff[b + 1];
      const auto weight = static_cast<float>(std::max(0.0, std::min(lower, upper)));
      fb.at(b, k) = weight * norm;
    }
  }
  return fb;
}

FeatureCache FeatureCache::from_config(const PreprocessorConfig& config) {
  return FeatureCache{create_mel_filterbank(config.fft_size, config.mel_bands, config.sample_rate),
                      std::make_shared<const RealFft>(config.fft_size)};
}

std::vector<float> downmix_to_mono(std::span<const float> samples, uint16_t channels) {
  if (channels <= 1) return {samples.begin(), samples.end()};
  const float c = static_cast<float>(channels);
  std::vector<float> out;
  out.reserve((samples.size() + channels - 1) / channels);
  for (size_t i = 0; i < samples.size(); i += channels) {
    const size_t end = std::min(samples.size(), i + channels);
    float sum = 0.0f;
    for (size_t j = i; j < end; ++j)
      sum += samples[j];
    out.push_back(sum / c);
  }
  return out;
}

std::vector<float> apply_preemphasis(std::span<const float> samples, float coefficient) {
  std::vector<float> out(samples.size());
  if (samples.empty()) return out;
  out[0] = samples[0];
  for (size_t i = 1; i < samples.size(); ++i)
    out[i] = samples[i] - coefficient * samples[i - 1];
  return out;
}

std::expected<Matrix, Error> compute_power_spectrogram(std::span<const float> samples,
                                                       const RealFft& fft, size_t fft_size,
                                                       size_t hop_length, size_t window_length) {
  if (hop_length == 0 || window_length == 0 || window_length > fft_size || fft.len() != fft_size) {
    return std::unexpected(
        Error::audio(fmt::format("unsupported STFT settings: fft {}, hop {}, window {}", fft_size,
                                 hop_length, window_length)));
  }
  const size_t pad = fft_size / 2;
  const size_t padded_len = samples.size() + pad + (fft_size > 1 ? pad : 0);
  if (padded_len < fft_size) {
    return std::unexpected(Error::audio(fmt::format(
        "recording of {} samples is shorter than the FFT length {}", samples.size(), fft_size)));
  }
  std::vector<float> padded(padded_len, 0.0f);
  std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(pad));

  std::vector<float> window(window_length);
  const float denom = static_cast<float>(window_length > 1 ? window_length - 1 : 1);
  for (size_t j = 0; j < window_length; ++j) {
    window[j] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(j) / denom);
  }

  const size_t frames = (padded_len - fft_size) / hop_length + 1;
  const size_t bins = fft_size / 2 + 1;
  Matrix power(bins, frames);
  std::vector<float> buffer(fft_size);
  std::vector<std::complex<float>> spectrum(bins);
  for (size_t t = 0; t < frames; ++t) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    const float* frame = padded.data() + t * hop_length;
    for (size_t j = 0; j < window_length; ++j)
      buffer[j] = frame[j] * window[j];
    if (auto ok = fft.process(buffer, spectrum); !ok) {
      return std::unexpected(Error::audio("FFT failed: " + ok.error()));
    }
    for (size_t k = 0; k < bins; ++k) {
      const float re = spectrum[k].real();
      const float im = spectrum[k].imag();
      power.at(k, t) = re * re + im * im;
    }
  }
  return power;
}

std::expected<Matrix, Error> extract_features(std::vector<float> samples, uint32_t sample_rate,
                                              uint16_t channels, const PreprocessorConfig& config,
                                              const FeatureCache& cache) {
  if (sample_rate != config.sample_rate) {
    return std::unexpected(Error::audio(fmt::format(
        "Audio sample rate {} doesn't match expected {}. Please resample your audio first.",
        sample_rate, config.sample_rate)));
  }
  if (channels > 1) samples = downmix_to_mono(samples, channels);
  samples = apply_preemphasis(samples, config.preemphasis);
  auto power = compute_power_spectrogram(samples, *cache.fft, config.fft_size, config.hop_length,
                                         config.window_length);
  if (!power) return std::unexpected(power.error());

  const Matrix mel = mel_energies(cache.mel_filterbank, *power);
  const size_t bands = mel.rows;
  const size_t frames = mel.cols;
  Matrix features(frames, bands);
  for (size_t b = 0; b < bands; ++b) {
    for (size_t t = 0; t < frames; ++t)
      features.at(t, b) = std::log(mel.at(b, t) + kLogGuard);
  }
  if (frames > 1) {
    const float f = static_cast<float>(frames);
    for (size_t b = 0; b < bands; ++b) {
      float sum = 0.0f;
      for (size_t t = 0; t < frames; ++t)
        sum += features.at(t, b);
      const float mean = sum / f;
      float sq = 0.0f;
      for (size_t t = 0; t < frames; ++t) {
        const float d = features.at(t, b) - mean;
        sq += d * d;
      }
      const float scale = std::sqrt(sq / (f - 1.0f)) + kStdGuard;
      for (size_t t = 0; t < frames; ++t)
        features.at(t, b) = (features.at(t, b) - mean) / scale;
    }
  }
  return features;
}

}  // namespace model_runner
